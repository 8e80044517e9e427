/*
 * Turns view points into unit page coordinates and feeds them to the drawing store as one active
 * mark, asking for repaints as it goes. `begin` finds the page and either holds a tap on a Tape
 * strip or starts a mark through `beginStroke`. `extend` adds points, or turns the held tap into a
 * stroke once it moves far enough. `end` commits the mark or toggles the strip. Exceptions inside
 * these steps are caught and become the drawing error.
 */
#include "platform/canvas/input/DrawingInput.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/base/Error.h"
#include "core/drawing/DirectManipulation.h"
#include "core/drawing/StickyNote.h"
#include "core/drawing/TapeReview.h"
#include "core/drawing/geometry/PencilTexture.h"
#include "platform/canvas/gestures/UnitPoints.h"
#include "platform/canvas/render/MarkRenderer.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::Mark;
using drawing::Tool;

bool isConstrainable(Tool tool) {
  return tool == Tool::rectangle || tool == Tool::ellipse || tool == Tool::line || tool == Tool::arrow ||
         tool == Tool::polygon;
}

bool inside(const viewer::Box& box, Point p) {
  return p.x >= box.x && p.x <= box.x + box.width && p.y >= box.y && p.y <= box.y + box.height;
}

viewer::Box span(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

viewer::Box unite(const viewer::Box& a, const viewer::Box& b) {
  const double left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const double right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

viewer::Box grow(const viewer::Box& box, double by) {
  return {box.x - by, box.y - by, box.width + 2 * by, box.height + 2 * by};
}

// Gives a single point an area, so that uniting it with another box or growing it yields a
// rectangle worth repainting.
viewer::Box pixelAt(Point p) { return {p.x - 0.5, p.y - 0.5, 1, 1}; }

// Unit coordinates run 0..1 on both axes whatever the page's shape; page points make lengths
// comparable. (0.5, 0.5) on a 600 by 800 page is (300, 400).
Point pagePoints(Point unit, PageSize size) { return {unit.x * size.width, unit.y * size.height}; }

}  // namespace

DrawingInput::DrawingInput(DrawingState& drawing, CanvasViewport& viewport, const FeatureSwitches& switches,
                           CanvasServices& canvas)
    : drawing_(drawing), viewport_(viewport), switches_(switches), canvas_(canvas) {}

void DrawingInput::resetStroke() {
  inkDynamics_.reset();
  shapePreviewActive = false;
  tapeLine = false;
  inputScale_ = 1;
}

bool DrawingInput::dropTapeTap() {
  const bool pending = tapeTap_.has_value();
  tapeTap_.reset();
  return pending;
}

bool DrawingInput::setTapePattern(std::uint8_t pattern) {
  require(pattern <= kMaxTapePattern, "Invalid Tape pattern");
  // Choosing the pattern already in use returns before the cancel, so it does not disturb a
  // drawing in progress.
  if (pattern == tapePattern_) return false;
  canvas_.cancelNonTextDrawing();
  tapePattern_ = pattern;
  return true;
}

void DrawingInput::begin(Point point, double inputScale, double timestamp, std::optional<double> pressure,
                         bool allowTapeTap) {
  // `extend` divides by this scale, so zero, negative and non-finite values must be stopped here.
  require(std::isfinite(inputScale) && inputScale >= kMinDrawingInputScale && inputScale <= kMaxDrawingInputScale,
          "Invalid drawing input scale");
  const Tool tool = drawing_.tool();
  if (canvas_.editingRichText() || tool == Tool::none || tool == Tool::textBox || !canvas_.documentShown()) return;
  canvas_.cancelDrawing();
  // Stored after the cancel, so that a reset of the per-stroke state there cannot overwrite it.
  inputScale_ = inputScale;
  drawing_.setError(std::nullopt);

  const viewer::Layout& layout = viewport_.layout();
  const int page = viewer::pageAt(layout, point.y);
  // The page was chosen by y alone, so a press beside the page has to be ruled out here.
  if (page < 0 || !inside(layout.pages[static_cast<std::size_t>(page)], point)) return;
  try {
    const Point unit =
        viewer::viewToPageUnit(layout.pages[static_cast<std::size_t>(page)], viewport_.rotationForPage(page), point);
    if (allowTapeTap && tool == Tool::tape) {
      const PageSize size = viewport_.sizes()[static_cast<std::size_t>(page)];
      // A press on a strip starts no mark yet: it may be a click. The revision is kept so that
      // `extend` and `end` can tell whether the drawings changed in the meantime.
      if (auto strip = drawing::tapeAt(drawing_.store().marks(), page, unit, size, 0)) {
        tapeTap_ = *strip;
        tapeTapStart_ = point;
        tapeTapRevision_ = drawing_.revision();
        canvas_.publishDrawing();
        return;
      }
    }
    beginStroke(page, unit, timestamp, pressure);
  } catch (const std::exception& error) {
    // The store may already hold the new mark when a later step of `beginStroke` throws, so both
    // it and the ink dynamics are dropped.
    drawing_.store().cancel();
    inkDynamics_.reset();
    drawing_.setError(error.what());
    canvas_.strokeRefused(error.what());
    canvas_.publishDrawing();
    return;
  }
  canvas_.setNeedsDisplayInRect(grow(pixelAt(point), drawing_.style().width * viewport_.zoom() + 3));
  canvas_.publishDrawing();
}

void DrawingInput::beginStroke(std::int32_t page, Point unit, double timestamp, std::optional<double> pressure) {
  drawing::Store& store = drawing_.store();
  const Tool tool = drawing_.tool();
  const StrokeStyle& style = drawing_.style();
  const PageSize size = viewport_.sizes()[static_cast<std::size_t>(page)];
  constexpr InkSmoothing smoothing = InkSmoothing::smoothed;
  inkDynamics_.reset();
  switch (tool) {
    case Tool::pen:
      if (drawing_.penInput().variable) {
        // Built as a local and moved into the member only after the store accepted the mark,
        // because a set `inkDynamics_` is what makes `extend` send width factors.
        InkWidthDynamics dynamics(drawing_.penInput().widths);
        const double width = dynamics.begin(pagePoints(unit, size), timestamp, pressure);
        store.beginVariablePen(page, style, unit, width, smoothing);
        inkDynamics_ = std::move(dynamics);
      } else {
        store.begin(tool, page, style, unit, smoothing, TapePattern::none, std::nullopt);
      }
      break;
    case Tool::rectangle:
    case Tool::ellipse: store.begin(tool, page, style, unit, smoothing, TapePattern::none, drawing_.shapeFill()); break;
    case Tool::tape:
      store.begin(tool, page, style, unit, smoothing, static_cast<TapePattern>(tapePattern_), std::nullopt);
      break;
    case Tool::pencil:
      store.beginPencil(page, style, unit,
                        drawing::PencilStrokeData{drawing_.pencilInput(), pencilTextureFrame(size, unit)}, smoothing);
      break;
    case Tool::polygon: store.beginPolygon(page, style, unit, drawing_.polygonSides(), drawing_.shapeFill()); break;
    default: store.begin(tool, page, style, unit, smoothing, TapePattern::none, std::nullopt); break;
  }
  const std::optional<Mark>& active = store.activeMark();
  // Attachment is judged on the active mark, so it can only follow the start above; the first
  // point decides which sticky note is used.
  if (active && drawing::canAttachToSticky(*active)) {
    if (auto sticky = drawing::stickyNoteAt(store.marks(), page, unit)) store.attachActiveToSticky(*sticky);
  }
}

Point DrawingInput::toPage(const Mark& active, Point view) const {
  // Measured on the page the mark began on, even when the pointer has moved over another one.
  const viewer::Box& box = viewport_.layout().pages[static_cast<std::size_t>(active.page)];
  return clampUnit(viewer::viewToPageUnit(box, viewport_.rotationForPage(active.page), view));
}

// Must run before the store takes the new point, while `points.back()` is still the old end. A
// smoothed freehand stroke also includes the point before that, since the curve there can still
// change. Other marks are redrawn from their first point, so the box spans that point and both
// ends.
viewer::Box DrawingInput::segmentDirty(const Mark& active, Point unit) const {
  const viewer::Box& box = viewport_.layout().pages[static_cast<std::size_t>(active.page)];
  const int rotation = viewport_.rotationForPage(active.page);
  auto view = [&](Point u) { return viewer::pageUnitToView(box, rotation, u); };
  viewer::Box dirty = span(view(active.points.back()), view(unit));
  const bool freehand = drawing::isFreehandTool(active.tool) && !(active.tool == Tool::marker && shapePreviewActive);
  if (freehand && active.smoothing != InkSmoothing::straight && active.points.size() >= 2) {
    dirty = unite(grow(dirty, 1), pixelAt(view(active.points[active.points.size() - 2])));
  } else {
    dirty = unite(grow(dirty, 1), pixelAt(view(active.points.front())));
    // A polygon's vertices can lie outside the box from start to end, so its current bounds are
    // added.
    if (active.tool == Tool::polygon) dirty = unite(dirty, viewer::textBoxToView(box, rotation, active.bounds));
  }
  return dirty;
}

void DrawingInput::extend(Point point, double timestamp, std::optional<double> pressure) {
  if (drawing_.tool() == Tool::laser) return;
  drawing::Store& store = drawing_.store();
  if (tapeTap_) {
    if (drawing_.revision() != tapeTapRevision_) {
      canvas_.cancelDrawing();
      return;
    }
    // The slop shrinks as the input scale grows: at scale 2 a move of 1.5 view points already ends
    // the tap.
    if (distance(point, tapeTapStart_) < kTapeTapSlop / inputScale_) return;
    tapeTap_.reset();
    // Restarts from the original press so the stroke loses nothing of its path. The false keeps
    // `begin` from finding the same strip and holding the tap again; the code below then adds the
    // current point.
    begin(tapeTapStart_, inputScale_, timestamp, pressure, false);
  }
  if (!store.activeMark()) return;
  try {
    const Mark& active = *store.activeMark();
    const PageSize size = viewport_.sizes()[static_cast<std::size_t>(active.page)];
    Point unit = toPage(active, point);
    // A recognised shape follows the pointer by its moving corner; constraining it as well would make it jump to
    // another shape on release, so the constraint waits until no preview is shown.
    if (switches_.constrainDrawnShapes && isConstrainable(active.tool) && !shapePreviewActive) {
      unit = drawing::constrainedShapePoint(active.tool, active.points.front(), unit, size);
    }
    if (shapePreviewActive) {
      // Moves the snapped corner by as much as the pointer has left the hold point: with the hold
      // at x 0.50 and the corner at 0.52, a pointer at 0.60 puts the corner at 0.62.
      unit = clampUnit({unit.x + shapeSnapCorner.x - shapeHoldEnd.x, unit.y + shapeSnapCorner.y - shapeHoldEnd.y});
    }
    // Without pressure a repeated position is skipped; with pressure it still counts, because the
    // width can change while the pointer rests.
    if (inkDynamics_ && !pressure && unit.x == active.points.back().x && unit.y == active.points.back().y) return;

    // The repaint box and the three values are taken before the store changes, since `active`
    // refers to the store's own mark.
    viewer::Box dirty = segmentDirty(active, unit);
    const Tool tool = active.tool;
    const double width = active.style.width;
    const std::int32_t page = active.page;
    if (tapeLine) {
      store.extendTapeLine(unit);
      canvas_.setNeedsDisplay();
    } else if (inkDynamics_) {
      const double factor = inkDynamics_->sample(pagePoints(unit, size), timestamp, pressure);
      store.extend(unit, factor);
    } else if (shapePreviewActive && tool == Tool::marker) {
      store.extendStraightenedStroke(unit);
    } else {
      store.extend(unit);
    }
    // The polygon's bounds differ after the new point; uniting them with the earlier ones repaints
    // the old outline as well as the new.
    if (tool == Tool::polygon && store.activeMark()) {
      const viewer::Box& box = viewport_.layout().pages[static_cast<std::size_t>(page)];
      dirty = unite(dirty, viewer::textBoxToView(box, viewport_.rotationForPage(page), store.activeMark()->bounds));
    }
    canvas_.setNeedsDisplayInRect(grow(dirty, markPaintReach(tool, width, viewport_.zoom()) + 3));
  } catch (const std::exception& error) {
    drawing_.setError(error.what());
    canvas_.strokeRefused(error.what());
    canvas_.cancelDrawing();
  }
}

viewer::Box DrawingInput::markDirty(const Mark& mark) const {
  // A page outside the layout gives an empty box instead of an index past the end.
  if (mark.page < 0 || mark.page >= static_cast<std::int32_t>(viewport_.layout().pages.size())) return {};
  const viewer::Box& box = viewport_.layout().pages[static_cast<std::size_t>(mark.page)];
  return grow(viewer::textBoxToView(box, viewport_.rotationForPage(mark.page), mark.bounds),
              markPaintReach(mark, viewport_.zoom()) + 3);
}

void DrawingInput::end() {
  if (drawing_.tool() == Tool::laser) return;
  drawing::Store& store = drawing_.store();
  // Only the finished mark's rectangle is repainted: a whole-view repaint of a full page would make every
  // release lag.
  std::optional<viewer::Box> dirty;
  const bool stroke = store.activeMark().has_value();
  // Read before the commit, while the mark is still the active one.
  if (stroke) dirty = markDirty(*store.activeMark());
  tapeLine = false;
  shapePreviewActive = false;
  try {
    if (!tapeTap_) {
      if (store.commit()) {
        drawing_.advanceRevision();
        drawing_.setError(std::nullopt);
      }
    } else {
      // The id is copied and the tap cleared first, so a failed check below cannot leave a tap
      // pending for the next gesture.
      const drawing::MarkId id = *tapeTap_;
      tapeTap_.reset();
      // A failed check throws into the catch below, so the strip stays as it is and the message
      // becomes the drawing error.
      require(drawing_.revision() == tapeTapRevision_, "Drawings changed during Tape tap");
      const std::optional<std::uint64_t> index = store.indexOf(id);
      require(index.has_value(), "Tape is no longer available");
      // Works on a copy that `updateById` writes back, so the strip in the store changes in one
      // step.
      Mark strip = store.marks()[*index];
      dirty = markDirty(strip);
      strip.tapeRevealed = !strip.tapeRevealed;
      store.updateById(id, strip);
      drawing_.advanceRevision();
      drawing_.setError(std::nullopt);
    }
  } catch (const std::exception& error) {
    drawing_.setError(error.what());
    // A failed tap only sets the error; the canvas is told of a refusal only when a stroke was
    // being drawn.
    if (stroke) canvas_.strokeRefused(error.what());
    store.cancel();
  }
  // Reached after success and failure alike, so a dropped stroke is also erased from the screen by
  // the repaint below.
  inkDynamics_.reset();
  inputScale_ = 1;
  if (dirty) canvas_.setNeedsDisplayInRect(*dirty);
  canvas_.publishDrawing();
}

}  // namespace tolvo_pdf::macos
