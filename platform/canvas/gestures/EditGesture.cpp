/*
 * Turns a press, its moves and its release into a vertex drag, an erasure, a region selection or a
 * transform of the selected marks. `beginEditAt` clears the previous gesture, decides on one kind
 * and records it in the shared `EditGestureState`; `extendEditAt` and `endEdit` then choose their
 * branch from what is recorded there. Originals are kept beside previews, so the marks in the
 * store can stay as they are while a preview is dragged. The drawing revision is noted at the
 * start and compared later, which stops a vertex or region gesture whose drawings have changed
 * meanwhile. Exceptions during a step or at the end become the error text of `DrawingState`, and
 * the gesture is over.
 */
#include "platform/canvas/gestures/EditGesture.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/DirectManipulation.h"
#include "core/drawing/PageSpace.h"
#include "core/drawing/SelectionTransform.h"
#include "core/drawing/hit/HitTest.h"
#include "platform/canvas/gestures/UnitPoints.h"
#include "platform/canvas/render/MarkRenderer.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::Mark;
using drawing::MarkId;
using drawing::Tool;

/// Room around previews for the selection chrome: handles and the rotation knob on its stem.
constexpr double kChromeMargin = 40;

}  // namespace

EditGesture::EditGesture(DrawingState& drawing, SelectionState& selection, EditGestureState& gesture,
                         CanvasSelection& geometry, const CanvasViewport& viewport, CanvasServices& canvas)
    : drawing_(drawing),
      selection_(selection),
      gesture_(gesture),
      geometry_(geometry),
      viewport_(viewport),
      canvas_(canvas) {}

// The release counts as one last move, so its position is used even if no move came before it. If
// that step fails, the state has been cleared and `endEdit` has no gesture to finish.
void EditGesture::end(Point point, bool shift) {
  extendEditAt(point, shift);
  endEdit();
}

// Forgets the gesture without redrawing or publishing. `shown_` is lost here too, so the area of
// the last preview must be redrawn by the caller, as `fail` and `finish` do with `redrawAll`.
void EditGesture::cancel() {
  gesture_.clear();
  eraseIndex_.reset();
  shown_.reset();
}

// ---- Helpers ----------------------------------------------------------------------------------------------------

void EditGesture::fail(const std::exception& error) {
  // The text is set first and published last, so whoever reads the published state finds the
  // message and no gesture.
  drawing_.setError(std::string(error.what()));
  redrawAll();
  canvas_.cancelDrawing();
  cancel();
  canvas_.publishDrawing();
}

void EditGesture::showMessage(const std::string& message) {
  // A drag sends many moves; returning on an unchanged text means one notification for a run of
  // invalid positions.
  if (drawing_.error() == message) return;
  drawing_.setError(message);
  canvas_.notifyStatus();
}

void EditGesture::clearShownError() {
  // With no error showing there is nothing to report, so ordinary moves do not notify.
  if (!drawing_.error()) return;
  drawing_.setError(std::nullopt);
  canvas_.notifyStatus();
}

// One unit spans the full width in x but the full height in y, so distances are measured only
// after this step. On a page of 600 by 800, (0.5, 0.5) becomes (300, 400).
Point EditGesture::toPagePoints(std::int32_t page, Point unit) const {
  const PageSize size = geometry_.pageSize(page);
  return {unit.x * size.width, unit.y * size.height};
}

viewer::Box EditGesture::paintRect(const Mark& mark) const {
  if (mark.tool == Tool::note) return growBox(geometry_.selectionRect(mark), kHitTolerance);
  const viewer::Box r =
      viewer::textBoxToView(geometry_.pageBox(mark.page), geometry_.pageRotation(mark.page), mark.bounds);
  // Paint reaches beyond the bounds of a mark, so the box is widened by that reach; a smaller one
  // would leave traces behind as the preview moves.
  return growBox(r, 3 + markPaintReach(mark, geometry_.zoom()) + kDotGrowth);
}

// Collects all that the gesture currently shows, or nothing when it shows nothing. Corners, the
// knob and path points are added as boxes of zero size, because they can lie outside the bounds of
// the marks.
std::optional<viewer::Box> EditGesture::previewRect() const {
  std::optional<viewer::Box> rect;
  auto add = [&](const viewer::Box& r) { rect = rect ? uniteBoxes(*rect, r) : r; };
  auto addPoint = [&](Point p) { add({p.x, p.y, 0, 0}); };
  for (const Mark& mark : gesture_.groupPreview) add(paintRect(mark));
  if (gesture_.editPreview) add(paintRect(*gesture_.editPreview));
  // The frame carries no page of its own; it is taken from the first original, so the group must
  // not be empty.
  if (gesture_.framePreview && !gesture_.groupOriginal.empty()) {
    for (Point c : gesture_.framePreview->corners) addPoint(geometry_.toView(gesture_.groupOriginal.front().page, c));
  }
  if (gesture_.rotating) {
    for (Point c : gesture_.rotationOverlay.corners) addPoint(c);
    addPoint(gesture_.rotationOverlay.handle);
  }
  if (gesture_.regionSelecting && geometry_.validPage(gesture_.regionPage)) {
    for (Point p : gesture_.regionPath) addPoint(geometry_.toView(gesture_.regionPage, p));
  }
  // The margin of 40 also covers the knob, which sits 24 view points outside a frame.
  if (rect) rect = growBox(*rect, kChromeMargin);
  return rect;
}

void EditGesture::redrawPreview() {
  const std::optional<viewer::Box> now = previewRect();
  // The area drawn last time is redrawn along with the new one; otherwise the old preview would
  // stay visible where the two do not overlap.
  if (shown_) canvas_.setNeedsDisplayInRect(*shown_);
  if (now) canvas_.setNeedsDisplayInRect(*now);
  shown_ = now;
}

void EditGesture::redrawAll() {
  shown_.reset();
  canvas_.setNeedsDisplay();
}

// ---- Begin ------------------------------------------------------------------------------------------------------

void EditGesture::beginEditAt(Point point, bool additive, double inputScale) {
  // Stands outside the `try`, so a bad scale throws to the caller with nothing changed, and is not
  // shown as a drawing error.
  require(std::isfinite(inputScale) && inputScale >= kMinEditInputScale && inputScale <= kMaxEditInputScale,
          "Invalid edit input scale");
  const Tool tool = drawing_.tool();
  if (canvas_.editingRichText() || !canvas_.documentShown() || (tool != Tool::select && tool != Tool::eraser)) {
    return;
  }
  canvas_.cancelDrawing();
  cancel();
  // Has to follow `cancel`, which clears the gesture state.
  gesture_.inputScale = inputScale;
  drawing_.setError(std::nullopt);
  // −1 means that no handle is held; handle indices start at 0.
  gesture_.resizeHandle = -1;
  try {
    if (tool == Tool::eraser) {
      beginErase(point);
    } else {
      beginSelect(point, additive);
    }
  } catch (const std::exception& error) {
    fail(error);
  }
}

// The order of the tests decides what a press means: a vertex in vertex mode, the rotation knob, a
// toggle or added region when additive, a handle or the inside of the selection, another mark, and
// last the empty page. The knob comes before marks because it lies outside the selection and may
// cover one.
void EditGesture::beginSelect(Point p, bool additive) {
  redrawAll();
  if (additive) {
    selection_.polygonEditId = {};
  } else if (geometry_.editingPolygonVertices()) {
    if (beginVertexDrag(p)) return;
    // A press away from every vertex ends vertex mode and then goes on as an ordinary press.
    selection_.polygonEditId = {};
  }
  const std::vector<Mark>& all = drawing_.store().marks();
  std::vector<Mark> marks = geometry_.selectedDrawingSnapshot();
  if (const std::optional<Point> knob = geometry_.rotationHandle(marks);
      knob && distance(*knob, p) <= kRotationHandleReach) {
    beginRotation(marks, p);
    return;
  }
  const std::int64_t hit = geometry_.hitDrawingAt(p, true);
  if (additive && hit >= 0) {
    const Mark& target = all[static_cast<std::size_t>(hit)];
    // A selection stays on one page: adding a mark from another page starts a new selection with
    // that mark.
    if (!marks.empty() && marks.front().page != target.page) selection_.selection = {};
    selection_.selection.toggle(all, target.id);
    canvas_.publishDrawing();
    return;
  }
  if (additive) {
    beginRegion(p, true);
    return;
  }

  bool inside = false;
  if (!marks.empty()) {
    std::vector<Point> handles;
    if (const std::optional<drawing::SelectionFrame> frame = geometry_.selectedDrawingFrame()) {
      const RotationOverlay overlay = geometry_.overlayForFrame(*frame, marks.front().page);
      handles.assign(overlay.corners.begin(), overlay.corners.end());
      // Tested in page units against the frame itself, so a tilted selection is not entered
      // through the empty corners of its upright box.
      inside = drawing::selectionFrameContains(*frame, geometry_.toUnit(marks.front().page, p));
    } else {
      handles = marks.size() == 1 ? geometry_.editHandles(marks.front()) : geometry_.groupHandles(marks);
      // In a group the gaps between marks count as inside. A single mark without a frame is left
      // to the hit test, so its empty areas do not hold the press.
      inside = marks.size() >= 2 && boxContains(growBox(geometry_.groupSelectionRect(marks), kHitTolerance), p);
    }
    // The first handle in reach wins, so where the handles of a tiny selection overlap, the lowest
    // index is taken.
    for (std::size_t i = 0; i < handles.size(); ++i) {
      if (distance(handles[i], p) <= kResizeHandleReach) {
        gesture_.resizeHandle = static_cast<std::int64_t>(i);
        break;
      }
    }
  }
  if (gesture_.resizeHandle < 0 && !inside) {
    if (hit < 0) {
      beginRegion(p, false);
      return;
    }
    const MarkId id = all[static_cast<std::size_t>(hit)].id;
    // The mark under the pointer becomes the selection and the snapshot is read again, so the same
    // press can go on to drag it.
    selection_.selection.set(all, std::span<const MarkId>(&id, 1));
    marks = geometry_.selectedDrawingSnapshot();
  }
  // One locked mark holds back the whole selection: it is published as selected, but no drag
  // starts.
  if (marks.empty() || std::any_of(marks.begin(), marks.end(), [](const Mark& m) { return m.locked; })) {
    canvas_.publishDrawing();
    return;
  }
  gesture_.revision = drawing_.revision();
  gesture_.start = geometry_.toUnit(marks.front().page, p);
  // Read again at this point because the selection may have been replaced above.
  gesture_.frameOriginal = gesture_.framePreview = geometry_.selectedDrawingFrame();
  // Only a single mark without a frame takes the single path. A single mark with a frame, such as
  // a tilted rectangle, is handled as a group of one.
  if (marks.size() == 1 && !gesture_.frameOriginal) {
    gesture_.editOriginal = gesture_.editPreview = marks.front();
  } else {
    gesture_.groupOriginal = marks;
    gesture_.groupPreview = std::move(marks);
  }
  redrawPreview();
  canvas_.publishDrawing();
}

bool EditGesture::beginVertexDrag(Point p) {
  const std::int64_t index = geometry_.selectedDrawingIndex();
  if (index < 0) return false;
  const Mark& polygon = drawing_.store().marks()[static_cast<std::size_t>(index)];
  const std::vector<Point> handles = geometry_.editHandles(polygon);
  for (std::size_t i = 0; i < handles.size(); ++i) {
    // A larger input scale narrows the reach: at scale 2 a vertex is caught from half the
    // distance.
    if (distance(handles[i], p) > kVertexHandleReach / gesture_.inputScale) continue;
    gesture_.resizeHandle = static_cast<std::int64_t>(i);
    // Valid from the start, so releasing without a usable move is not taken for a bad position.
    gesture_.polygonVertexDragging = gesture_.polygonVertexValid = true;
    gesture_.revision = drawing_.revision();
    gesture_.editOriginal = gesture_.editPreview = polygon;
    redrawPreview();
    canvas_.publishDrawing();
    return true;
  }
  return false;
}

void EditGesture::beginRegion(Point p, bool additive) {
  const int page = viewer::pageAt(viewport_.layout(), p.y);
  gesture_.regionPage = page;
  if (page >= 0 && geometry_.validPage(page) && boxContains(geometry_.pageBox(page), p)) {
    const std::vector<Mark> selected = geometry_.selectedDrawingSnapshot();
    // Adding needs the same page. If the selection lies on another one, the region replaces it
    // even when the press was additive.
    gesture_.regionAdditive = additive && (selected.empty() || selected.front().page == page);
    gesture_.regionSelecting = true;
    gesture_.revision = drawing_.revision();
    // The path is never empty once a region runs; `stepRegion` relies on that when it reads
    // `path.back()`.
    gesture_.regionPath = {geometry_.toUnit(page, p)};
  } else if (!additive) {
    // A press outside the pages starts no region, so later moves have nothing to extend; a plain
    // press still clears the selection.
    selection_.selection = {};
  }
  redrawPreview();
  canvas_.publishDrawing();
}

// ---- Steps ------------------------------------------------------------------------------------------------------

void EditGesture::extendEditAt(Point p, bool snapping) {
  try {
    if (gesture_.polygonVertexDragging) {
      stepVertex(p);
    } else if (gesture_.erasing) {
      stepErase(p);
    } else if (gesture_.regionSelecting) {
      stepRegion(p);
      redrawPreview();
    } else if (!gesture_.groupOriginal.empty()) {
      stepGroup(p, snapping);
      redrawPreview();
    } else if (gesture_.editOriginal) {
      stepSingle(p, snapping);
      redrawPreview();
    }
  } catch (const std::exception& error) {
    fail(error);
  }
}

void EditGesture::stepVertex(Point p) {
  // The vertex index belongs to the polygon as it was at the press, so a changed revision drops
  // the drag without a message.
  if (!gesture_.editOriginal || gesture_.revision != drawing_.revision()) {
    redrawAll();
    canvas_.cancelDrawing();
    cancel();
    return;
  }
  try {
    const Mark& original = *gesture_.editOriginal;
    // Computed from the original and not from the last preview, so moves do not add up and a valid
    // position after an invalid one works normally.
    gesture_.editPreview = drawing::movedPolygonVertex(original, static_cast<std::size_t>(gesture_.resizeHandle),
                                                       geometry_.toUnit(original.page, p));
    gesture_.polygonVertexValid = true;
    clearShownError();
  } catch (const std::exception&) {
    // An invalid position does not end the gesture, which is why it is caught here and not in
    // `extendEditAt`. The preview returns to the original, the drag goes on, and a release at this
    // point discards it.
    gesture_.polygonVertexValid = false;
    gesture_.editPreview = gesture_.editOriginal;
    showMessage("Keep this point inside the page, without overlapping a corner or crossing an edge.");
  }
  redrawPreview();
}

void EditGesture::stepRegion(Point p) {
  require(geometry_.validPage(gesture_.regionPage), "Invalid selection position");
  const Point unit = geometry_.toUnit(gesture_.regionPage, p);
  // Checked before clamping, so a broken position is reported instead of being moved to the page
  // edge.
  require(finitePoint(unit), "Invalid selection position");
  const Point q = clampUnit(unit);
  std::vector<Point>& path = gesture_.regionPath;
  // A rectangle needs just the pressed point and the current one, so the second is overwritten on
  // each move.
  if (selection_.mode == SelectionMode::rectangle) {
    if (path.size() < 2) {
      path.push_back(q);
    } else {
      path.back() = q;
    }
    return;
  }
  const double apart = distance(toPagePoints(gesture_.regionPage, q), toPagePoints(gesture_.regionPage, path.back()));
  // Spacing is measured as seen on screen: page points times zoom. Moves closer than that are
  // skipped, which keeps a slow lasso from filling up with points.
  if (apart * geometry_.zoom() < kLassoSpacing) return;
  require(path.size() < kMaxLassoPoints, "Selection path limit reached — use a shorter outline");
  path.push_back(q);
}

// ---- End --------------------------------------------------------------------------------------------------------

void EditGesture::endEdit() {
  try {
    // Just the invalid vertex drag is discarded here. A valid one has set `editOriginal` and
    // `editPreview`, and so reaches `endSingle` below.
    if (gesture_.polygonVertexDragging && !gesture_.polygonVertexValid) {
      redrawAll();
      canvas_.cancelDrawing();
      cancel();
    } else if (gesture_.regionSelecting) {
      endRegion();
    } else if (!gesture_.groupOriginal.empty()) {
      endGroup();
    } else if (gesture_.erasing) {
      endErase();
    } else if (gesture_.editOriginal && gesture_.editPreview) {
      endSingle();
    }
  } catch (const std::exception& error) {
    // The store checks before it changes anything: the message is all that stays of the gesture.
    drawing_.setError(std::string(error.what()));
    finish();
  }
}

void EditGesture::finish() {
  redrawAll();
  cancel();
  canvas_.publishDrawing();
}

void EditGesture::endRegion() {
  require(gesture_.revision == drawing_.revision(), "Drawings changed during selection");
  std::vector<Point> path = gesture_.regionPath;
  const std::int32_t page = gesture_.regionPage;
  if (selection_.mode == SelectionMode::rectangle && path.size() == 2) {
    const PageSize size = geometry_.pageSize(page);
    const Point a = path[0], b = path[1];
    const double zoom = geometry_.zoom();
    // The sides are compared in view points: 0.1 of a page 600 wide is 60 at zoom 1 and 120 at
    // zoom 2. If either side is too short, the drag counts as a click and the path shrinks to one
    // point.
    if (std::abs(b.x - a.x) * size.width * zoom < kMinEditExtent ||
        std::abs(b.y - a.y) * size.height * zoom < kMinEditExtent) {
      path.resize(1);
    } else {
      // Goes round the rectangle in order so that the outline does not cross itself: (0.2, 0.3)
      // and (0.6, 0.7) give (0.2, 0.3), (0.6, 0.3), (0.6, 0.7), (0.2, 0.7).
      path = {a, {b.x, a.y}, b, {a.x, b.y}};
    }
  }
  // Two points enclose no area, so a click or a very short lasso clears the selection, unless the
  // gesture is additive.
  if (path.size() <= 2) {
    if (!gesture_.regionAdditive) selection_.selection = {};
  } else {
    const std::vector<Mark>& marks = drawing_.store().marks();
    // The marks are copied only if the page is turned and holds a note; otherwise the stored
    // bounds are used directly.
    if (geometry_.pageRotation(page) != 0 && std::any_of(marks.begin(), marks.end(), [&](const Mark& m) {
          return m.page == page && m.tool == Tool::note;
        })) {
      // A note stands upright on a turned page: it is enclosed as it is seen.
      std::vector<Mark> seen = marks;
      for (Mark& mark : seen) {
        if (mark.page != page || mark.tool != Tool::note) continue;
        const viewer::Box r = geometry_.selectionRect(mark);
        const Point a = geometry_.toUnit(page, {r.x, r.y});
        const Point b = geometry_.toUnit(page, {r.x + r.width, r.y + r.height});
        // On a turned page the top left as seen need not have the smaller unit values: at a half
        // turn it has the larger ones, so the bounds are sorted again. This alters the copy, not
        // the store.
        mark.bounds = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
      }
      selection_.selection.enclose(seen, page, geometry_.pageSize(page), path, gesture_.regionAdditive);
    } else {
      selection_.selection.enclose(marks, page, geometry_.pageSize(page), path, gesture_.regionAdditive);
    }
  }
  finish();
}

}  // namespace tolvo_pdf::macos
