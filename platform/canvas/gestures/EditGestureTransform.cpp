/*
 * Turns pointer positions into previews of the moved, resized or rotated drawings, and writes the
 * previews that differ to the store at the release. Each step computes its preview from the
 * originals taken at the start, not from the last preview, so rounding does not build up and a
 * rejected step leaves the last good preview standing. A selection goes through the group path,
 * which splits into rotation, framed and upright editing; one drawing goes through the single
 * path. Marks are held in page units from 0 to 1, while angles and lengths are worked out in page
 * points or view points.
 */
#include "platform/canvas/gestures/EditGesture.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/DirectManipulation.h"
#include "core/drawing/PageSpace.h"
#include "core/drawing/SelectionTransform.h"
#include "platform/canvas/gestures/UnitPoints.h"

// The transforming part of the edit gesture: moving, resizing and rotating the selection or a single drawing,
// previewed at every step and stored as one edit at the release.

namespace tolvo_pdf::macos {

namespace {

using drawing::Mark;
using drawing::Tool;

constexpr double kTwoPi = 6.283185307179586;

/// Whether a preview differs from its original enough to be stored.
bool changed(const Mark& original, const Mark& preview, bool widthCounts) {
  // A different point count or smoothing settles the matter, and it also guarantees that the loop
  // below can index both point lists alike.
  if (original.points.size() != preview.points.size() || original.smoothing != preview.smoothing) return true;
  // Width counts for a single drawing, where resizing a one-point mark changes its stroke width;
  // endGroup leaves it out.
  if (widthCounts && original.style.width != preview.style.width) return true;
  for (std::size_t i = 0; i < original.points.size(); ++i) {
    if (std::abs(original.points[i].x - preview.points[i].x) > kPreviewMoveTolerance ||
        std::abs(original.points[i].y - preview.points[i].y) > kPreviewMoveTolerance) {
      return true;
    }
  }
  return false;
}

/// The bounds spanned by corners `a` and `b`, but flat where `original` is: a level or upright line keeps its
/// one coordinate.
TextBox resizedBounds(Point a, Point b, const TextBox& original) {
  // A level line at height 0.5 dragged to corners (0.2, 0.4) and (0.6, 0.7) gets left 0.2 and
  // right 0.6, but keeps 0.5 as both top and bottom.
  TextBox box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  if (original.right - original.left == 0) {
    box.left = original.left;
    box.right = original.right;
  }
  if (original.bottom - original.top == 0) {
    box.top = original.top;
    box.bottom = original.bottom;
  }
  return box;
}

}  // namespace

// Fixes everything the rotation steps measure against: pivot, pointer angle, overlay and
// originals. The list must not be empty, and its first mark decides the page whose size is used
// for all of them.
void EditGesture::beginRotation(const std::vector<Mark>& marks, Point p) {
  const std::int32_t page = marks.front().page;
  const PageSize size = geometry_.pageSize(page);
  gesture_.frameOriginal = gesture_.framePreview = geometry_.baseFrameForSelection(marks);
  Point pivot;
  if (gesture_.frameOriginal) {
    const auto& c = gesture_.frameOriginal->corners;
    // Opposite corners of the frame share its centre at whatever angle the frame stands: (0.2,
    // 0.2) and (0.6, 0.4) give (0.4, 0.3).
    pivot = {(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
  } else {
    const TextBox bounds = drawing::selectionBounds(marks);
    pivot = {(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
  }
  // Angles are taken in page points, because page units are stretched differently along the two
  // sides of a page that is not square.
  rotationCenter_ = {pivot.x * size.width, pivot.y * size.height};
  const Point pointer = toPagePoints(page, geometry_.toUnit(page, p));
  // Rotation is counted from where the knob was grabbed, so the selection does not jump on the
  // first move.
  rotationPointerAngle_ = std::atan2(pointer.y - rotationCenter_.y, pointer.x - rotationCenter_.x);
  rotationAccumulatedAngle_ = 0;

  RotationOverlay overlay;
  if (gesture_.frameOriginal) {
    overlay = geometry_.overlayForFrame(*gesture_.frameOriginal, page);
  } else {
    // Without a frame the overlay starts as the upright selection rectangle, with its stem at the
    // middle of the top edge. If there is no rotation handle, the knob falls back to the stem
    // point.
    const viewer::Box r = geometry_.groupSelectionRect(marks);
    const std::vector<Point> corners = boxCorners(r);
    std::copy(corners.begin(), corners.end(), overlay.corners.begin());
    overlay.stem = {r.x + r.width / 2, r.y};
    overlay.handle = geometry_.rotationHandle(marks).value_or(overlay.stem);
  }
  // The overlay's starting points are kept in page points, so each step can apply the whole
  // transform to them and convert the result to the view as it is then.
  for (std::size_t i = 0; i < 4; ++i)
    rotationFrame_[i] = toPagePoints(page, geometry_.toUnit(page, overlay.corners[i]));
  rotationStem_ = toPagePoints(page, geometry_.toUnit(page, overlay.stem));
  rotationKnob_ = toPagePoints(page, geometry_.toUnit(page, overlay.handle));
  gesture_.rotationOverlay = overlay;
  gesture_.rotating = true;
  gesture_.revision = drawing_.revision();
  gesture_.groupOriginal = marks;
  gesture_.groupPreview = marks;
  redrawPreview();
  canvas_.publishDrawing();
}

// Chooses the path by what the start of the gesture recorded: rotation comes first, then a
// selection with a frame, then an upright one. The pointer is not clamped to the page here.
void EditGesture::stepGroup(Point p, bool snapping) {
  require(gesture_.revision == drawing_.revision(), "Drawings changed during selection edit");
  const Point q = geometry_.toUnit(gesture_.groupOriginal.front().page, p);
  if (gesture_.rotating) {
    require(finitePoint(q), "Invalid rotation position");
    stepRotation(q, snapping);
    return;
  }
  if (gesture_.frameOriginal) {
    require(finitePoint(q), "Invalid oriented edit position");
    stepFramedGroup(q);
    return;
  }
  stepUprightGroup(q);
}

void EditGesture::stepRotation(Point q, bool snapping) {
  const std::int32_t page = gesture_.groupOriginal.front().page;
  const PageSize size = geometry_.pageSize(page);
  const Point v{q.x * size.width - rotationCenter_.x, q.y * size.height - rotationCenter_.y};
  // The dead zone is measured in view points: at zoom 2 a pointer 1.5 page points from the pivot
  // is 3 away and is ignored. The stored angle stays as it was, so the next step outside the zone
  // counts from the last usable one.
  if (std::hypot(v.x, v.y) * geometry_.zoom() < kRotationDeadZone) return;
  const double angle = std::atan2(v.y, v.x);
  // Each step adds the remainder of the change, so passing through ±180° does not jump.
  rotationAccumulatedAngle_ += std::remainder(angle - rotationPointerAngle_, kTwoPi);
  rotationPointerAngle_ = angle;
  double applied = rotationAccumulatedAngle_;
  const double increment = selection_.rotationSnapIncrement;
  // Only the applied angle snaps, while the running sum stays exact so that small moves still add
  // up. With an increment of 15°, a sum of 37° gives 30° and a sum of 38° gives 45°.
  if (snapping && increment > 0) applied = applied - std::remainder(applied, increment);
  drawing::SelectionRotationResult result;
  try {
    result = drawing::rotateSelection(gesture_.groupOriginal, size, applied, rotationCenter_);
  } catch (const drawing::RotationFitError& error) {
    // The preview stays at the last angle that fitted. The sum has already taken in this move, so
    // turning further or back can fit again.
    showMessage(error.what());
    return;
  }
  auto toView = [&](Point pagePoint) {
    return geometry_.toView(page, {pagePoint.x / size.width, pagePoint.y / size.height});
  };
  RotationOverlay overlay;
  // The overlay uses the transform returned with the marks, so both show the same turn.
  for (std::size_t i = 0; i < 4; ++i) overlay.corners[i] = toView(result.transform.apply(rotationFrame_[i]));
  overlay.stem = toView(result.transform.apply(rotationStem_));
  overlay.handle = toView(result.transform.apply(rotationKnob_));
  overlay.radians = result.transform.radians;
  gesture_.rotationOverlay = overlay;
  gesture_.groupPreview = std::move(result.marks);
  // The turned frame goes back to page units, the form in which endGroup hands it on.
  if (gesture_.frameOriginal) {
    drawing::SelectionFrame frame;
    for (std::size_t i = 0; i < 4; ++i) {
      const Point c = result.transform.apply(rotationFrame_[i]);
      frame.corners[i] = {c.x / size.width, c.y / size.height};
    }
    gesture_.framePreview = frame;
  }
  clearShownError();
}

void EditGesture::stepFramedGroup(Point q) {
  const std::int32_t page = gesture_.groupOriginal.front().page;
  const PageSize size = geometry_.pageSize(page);
  // A negative handle means the selection is moved, not resized.
  if (gesture_.resizeHandle < 0) {
    gesture_.groupPreview =
        drawing::translatedSelection(gesture_.groupOriginal, {q.x - gesture_.start.x, q.y - gesture_.start.y});
    // The frame follows the shift the first mark really got, not the one asked for. If the pointer
    // asks for 0.3 and the marks move by 0.2, the frame moves by 0.2 as well.
    const Point before = gesture_.groupOriginal.front().points.front();
    const Point after = gesture_.groupPreview.front().points.front();
    drawing::SelectionFrame frame = *gesture_.frameOriginal;
    for (Point& c : frame.corners) c = {c.x + after.x - before.x, c.y + after.y - before.y};
    gesture_.framePreview = frame;
    return;
  }
  try {
    drawing::SelectionFrameResizeResult result = drawing::resizedSelectionInFrame(
        gesture_.groupOriginal, *gesture_.frameOriginal, static_cast<std::uint64_t>(gesture_.resizeHandle), q);
    const auto& c = result.frame.corners;
    auto edge = [&](Point a, Point b) {
      return std::hypot((b.x - a.x) * size.width, (b.y - a.y) * size.height) * geometry_.zoom();
    };
    // The two sides meeting at corner 0 are measured in view points. If either is too short, marks
    // and frame both keep their last preview, so they stay in step.
    if (edge(c[0], c[1]) < kMinEditExtent || edge(c[0], c[3]) < kMinEditExtent) return;
    gesture_.groupPreview = std::move(result.marks);
    gesture_.framePreview = result.frame;
    clearShownError();
  } catch (const drawing::SelectionFrameSizeError&) {
    // The frame would turn inside out: the drag waits where it was, without a word.
  } catch (const drawing::SelectionFrameFitError& error) {
    showMessage(error.what());
  }
}

void EditGesture::stepUprightGroup(Point q) {
  if (gesture_.resizeHandle < 0) {
    gesture_.groupPreview =
        drawing::translatedSelection(gesture_.groupOriginal, {q.x - gesture_.start.x, q.y - gesture_.start.y});
    return;
  }
  const std::int32_t page = gesture_.groupOriginal.front().page;
  const PageSize size = geometry_.pageSize(page);
  const std::vector<Point> handles = geometry_.groupHandles(gesture_.groupOriginal);
  if (handles.size() != 4) return;
  // The anchor is the corner opposite the dragged one, handle 1 being paired with 3. It comes from
  // the originals, so it stays put during the drag.
  const Point anchor = geometry_.toUnit(page, handles[static_cast<std::size_t>(gesture_.resizeHandle + 2) % 4]);
  const Point c = clampUnit(q);
  const TextBox original = drawing::selectionBounds(gesture_.groupOriginal);
  const TextBox box = resizedBounds(anchor, c, original);
  const double zoom = geometry_.zoom();
  // An axis that was flat from the start is not tested, since its extent of zero would block every
  // resize. On a page 600 points wide at zoom 0.5, a box 0.005 wide measures 1.5 and is refused.
  if (original.right > original.left && (box.right - box.left) * size.width * zoom < kMinEditExtent) return;
  if (original.bottom > original.top && (box.bottom - box.top) * size.height * zoom < kMinEditExtent) return;
  gesture_.groupPreview = drawing::resizedSelection(gesture_.groupOriginal, box);
}

void EditGesture::stepSingle(Point p, bool snapping) {
  // A changed revision only makes the step do nothing; the error comes from endSingle.
  if (gesture_.revision != drawing_.revision()) return;
  const Mark& original = *gesture_.editOriginal;
  const Point q = clampUnit(geometry_.toUnit(original.page, p));
  if (gesture_.resizeHandle < 0) {
    gesture_.editPreview = drawing::translated(original, {q.x - gesture_.start.x, q.y - gesture_.start.y});
    return;
  }
  if (original.tool == Tool::line || original.tool == Tool::arrow) {
    // A step of zero is passed when snapping is off. If no moved line comes back, the last preview
    // stays.
    const double step = snapping ? selection_.rotationSnapIncrement : 0;
    if (std::optional<Mark> moved = drawing::movedLineEndpoint(
            original, static_cast<std::uint64_t>(gesture_.resizeHandle), q, geometry_.pageSize(original.page), step)) {
      gesture_.editPreview = std::move(moved);
    }
    return;
  }
  stepSingleResize(original, p);
}

void EditGesture::stepSingleResize(const Mark& original, Point p) {
  const std::vector<Point> handles = geometry_.editHandles(original);
  if (handles.size() != 4) return;
  const Point fixed = handles[static_cast<std::size_t>(gesture_.resizeHandle + 2) % 4];
  const viewer::Box rect = spanBox(fixed, p);
  const double zoom = geometry_.zoom();
  const std::int32_t page = original.page;
  const PageSize size = geometry_.pageSize(page);
  // A single point has no extent to scale, so the drag sets its stroke width instead. A rectangle
  // of 30 by 20 at zoom 2 gives a width of 10, and the dot moves to the rectangle's centre.
  if (original.points.size() == 1) {
    Mark dot = original;
    dot.style.width = std::clamp(std::min(rect.width, rect.height) / zoom, 0.25, 40.0);
    const Point centre = clampUnit(geometry_.toUnit(page, {rect.x + rect.width / 2, rect.y + rect.height / 2}));
    dot.points = {centre};
    dot.bounds = {centre.x, centre.y, centre.x, centre.y};
    gesture_.editPreview = std::move(dot);
    return;
  }
  if (original.tool == Tool::note) {
    if (rect.width < kMinEditExtent || rect.height < kMinEditExtent) return;
    const double w = std::min(rect.width / zoom / size.width, 1.0);
    const double h = std::min(rect.height / zoom / size.height, 1.0);
    const Point origin = geometry_.toUnit(page, {rect.x, rect.y});
    // A note is pushed back onto the page rather than cut off: with a width of 0.4 and a left edge
    // at 0.8, it is placed at 0.6.
    const double left = origin.x < 0 ? 0 : std::min(origin.x, 1 - w);
    const double top = origin.y < 0 ? 0 : std::min(origin.y, 1 - h);
    gesture_.editPreview = drawing::resized(original, {left, top, left + w, top + h});
    return;
  }
  const Point a = geometry_.toUnit(page, {rect.x, rect.y});
  const Point b = geometry_.toUnit(page, {rect.x + rect.width, rect.y + rect.height});
  const TextBox& bounds = original.bounds;
  TextBox box = resizedBounds(a, b, bounds);
  if (bounds.right > bounds.left && (box.right - box.left) * size.width * zoom < kMinEditExtent) return;
  if (bounds.bottom > bounds.top && (box.bottom - box.top) * size.height * zoom < kMinEditExtent) return;
  // Clamping comes after the size test, so the test sees the extent that was dragged, including
  // what lies beyond the page.
  box = {std::clamp(box.left, 0.0, 1.0), std::clamp(box.top, 0.0, 1.0), std::clamp(box.right, 0.0, 1.0),
         std::clamp(box.bottom, 0.0, 1.0)};
  gesture_.editPreview = drawing::resized(original, box);
}

void EditGesture::endGroup() {
  require(gesture_.revision == drawing_.revision(), "Drawings changed during selection edit");
  std::vector<drawing::Edit> edits;
  // Originals and previews are matched by position, so a preview must keep the order of the
  // originals.
  for (std::size_t i = 0; i < gesture_.groupOriginal.size() && i < gesture_.groupPreview.size(); ++i) {
    if (changed(gesture_.groupOriginal[i], gesture_.groupPreview[i], false)) {
      edits.push_back({gesture_.groupOriginal[i].id, gesture_.groupPreview[i]});
    }
  }
  if (drawing_.store().applyEdits(edits)) drawing_.advanceRevision();
  // The frame is handed on after the revision has advanced, and also when no mark had changed
  // enough to be stored.
  if (gesture_.framePreview) {
    geometry_.retainSelectionFrame(*gesture_.framePreview, gesture_.groupOriginal.front().page,
                                   selection_.selection.ids());
  }
  drawing_.setError(std::nullopt);
  finish();
}

void EditGesture::endSingle() {
  require(gesture_.revision == drawing_.revision(), "Drawings changed during edit");
  // This refers into the gesture state, so the store must be updated before finish() is called.
  const Mark& original = *gesture_.editOriginal;
  if (changed(original, *gesture_.editPreview, true)) {
    drawing_.store().updateById(original.id, *gesture_.editPreview);
    drawing_.advanceRevision();
  }
  finish();
}

}  // namespace tolvo_pdf::macos
