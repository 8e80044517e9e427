/*
 * Keeps the rules for reading and replacing the drawing selection, and works out where its
 * handles, frame and hits lie. Marks hold their points in page units while the pointer and handles
 * are in view points, so most geometry passes through `toUnit` or `toView`, which use the page's
 * box and rotation. The selection is a set of ids that is looked up in the store again at each
 * query, so an index or mark found earlier should not be kept across an edit. A retained frame is
 * stored with the ids, page and drawing revision it was made for, and counts only while these
 * still match.
 */
#include "platform/canvas/gestures/CanvasSelection.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/TapeReview.h"
#include "core/drawing/geometry/Polygon.h"
#include "core/drawing/hit/HitTest.h"
#include "platform/canvas/render/NoteDrawing.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::Mark;
using drawing::MarkId;
using drawing::Tool;

Point midpoint(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// These two get a handle at each end instead of four corners, and `selectedDrawingFrame` gives
// them no frame.
bool lineLike(const Mark& mark) { return mark.tool == Tool::line || mark.tool == Tool::arrow; }

// For these tools, four stored points are read directly as the corners of the frame in
// `selectedDrawingFrame`.
bool cornerPlaced(const Mark& mark) {
  return mark.tool == Tool::image || mark.tool == Tool::textBox || mark.tool == Tool::stickyNote;
}

}  // namespace

// Handle indices and frame corners follow this order: `overlayForFrame` takes corners 0 and 1 as
// one edge and 0 and 2 as a diagonal.
std::vector<Point> boxCorners(const viewer::Box& b) {
  return {{b.x, b.y}, {b.x + b.width, b.y}, {b.x + b.width, b.y + b.height}, {b.x, b.y + b.height}};
}

// Compares edges, then turns them back into a size, so a box of zero size still counts as a point:
// {0, 0, 10, 10} and {20, 5, 0, 0} give {0, 0, 20, 10}. Callers therefore start a union from an
// empty optional, since a zero box would pull the result to the origin.
viewer::Box uniteBoxes(const viewer::Box& a, const viewer::Box& b) {
  const double left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const double right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

// The centre stays where it is: {10, 10, 4, 4} grown by 5 becomes {5, 5, 14, 14}.
viewer::Box growBox(const viewer::Box& box, double by) {
  return {box.x - by, box.y - by, box.width + 2 * by, box.height + 2 * by};
}

// The points may come in either order: (8, 2) and (3, 6) give {3, 2, 5, 4}.
viewer::Box spanBox(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

// All four edges count as inside, so a box of zero size still contains its own point.
bool boxContains(const viewer::Box& box, Point p) {
  return p.x >= box.x && p.x <= box.x + box.width && p.y >= box.y && p.y <= box.y + box.height;
}

CanvasSelection::CanvasSelection(DrawingState& drawing, SelectionState& selection, const EditGestureState& gesture,
                                 const CanvasViewport& viewport, CanvasServices& canvas)
    : drawing_(drawing), selection_(selection), gesture_(gesture), viewport_(viewport), canvas_(canvas) {}

// ---- Page mapping -----------------------------------------------------------------------------------------------

bool CanvasSelection::validPage(std::int32_t page) const {
  // Both lists are checked because `pageBox` indexes the layout and `pageSize` the sizes. The −1
  // that stands for no page is refused too.
  return page >= 0 && static_cast<std::size_t>(page) < viewport_.layout().pages.size() &&
         static_cast<std::size_t>(page) < viewport_.sizes().size();
}

const viewer::Box& CanvasSelection::pageBox(std::int32_t page) const {
  // `toUnit` and `toView` come through here, so they throw for a bad page as well. Code that must
  // not throw asks `validPage` first.
  require(validPage(page), "Selection page is unavailable");
  return viewport_.layout().pages[static_cast<std::size_t>(page)];
}

PageSize CanvasSelection::pageSize(std::int32_t page) const {
  require(validPage(page), "Selection page is unavailable");
  return viewport_.sizes()[static_cast<std::size_t>(page)];
}

int CanvasSelection::pageRotation(std::int32_t page) const { return viewport_.rotationForPage(page); }

Point CanvasSelection::toUnit(std::int32_t page, Point view) const {
  return viewer::viewToPageUnit(pageBox(page), pageRotation(page), view);
}

Point CanvasSelection::toView(std::int32_t page, Point unit) const {
  return viewer::pageUnitToView(pageBox(page), pageRotation(page), unit);
}

// ---- Queries ----------------------------------------------------------------------------------------------------

std::int64_t CanvasSelection::selectedDrawingIndex() const {
  const std::set<MarkId>& ids = selection_.selection.ids();
  if (ids.size() != 1) return -1;
  // An id that the store does not find gives −1, just like an empty selection.
  const std::optional<std::uint64_t> index = drawing_.store().indexOf(*ids.begin());
  return index ? static_cast<std::int64_t>(*index) : -1;
}

MarkId CanvasSelection::selectedDrawingId() const {
  const std::int64_t index = selectedDrawingIndex();
  return index < 0 ? MarkId{} : drawing_.store().marks()[static_cast<std::size_t>(index)].id;
}

std::vector<MarkId> CanvasSelection::selectedDrawingIds() const {
  std::vector<MarkId> ids;
  if (selection_.selection.ids().empty()) return ids;
  // Walks the store and not the id set, because the set is sorted by id and would lose the
  // stacking order.
  for (const Mark& mark : drawing_.store().marks()) {
    if (selection_.selection.contains(mark.id)) ids.push_back(mark.id);
  }
  return ids;
}

std::vector<Mark> CanvasSelection::selectedDrawingSnapshot() const {
  return selection_.selection.resolve(drawing_.store().marks());
}

viewer::Box CanvasSelection::selectedDrawingBounds() const {
  std::optional<viewer::Box> bounds;
  for (const Mark& mark : drawing_.store().marks()) {
    // A mark on an unavailable page is left out, since `selectionRect` would throw for it.
    if (!selection_.selection.contains(mark.id) || !validPage(mark.page)) continue;
    const viewer::Box r = selectionRect(mark);
    bounds = bounds ? uniteBoxes(*bounds, r) : r;
  }
  return bounds.value_or(viewer::Box{});
}

drawing::SelectionStyleSummary CanvasSelection::selectedDrawingStyle() const {
  if (selection_.selection.ids().empty()) return {};
  return drawing::selectionStyleSummary(selectedDrawingSnapshot());
}

std::optional<PageSize> CanvasSelection::selectedShapeSize() const {
  const std::int64_t index = selectedDrawingIndex();
  if (index < 0 || canvas_.hasActiveDrawing()) return std::nullopt;
  const Mark& mark = drawing_.store().marks()[static_cast<std::size_t>(index)];
  if (!validPage(mark.page)) return std::nullopt;
  return drawing::closedShapeSize(mark, pageSize(mark.page));
}

std::optional<RotationOverlay> CanvasSelection::selectionRotationOverlay() const {
  if (!gesture_.rotating) return std::nullopt;
  return gesture_.rotationOverlay;
}

bool CanvasSelection::singleSelected(Tool tool) const {
  const std::int64_t index = selectedDrawingIndex();
  return index >= 0 && drawing_.store().marks()[static_cast<std::size_t>(index)].tool == tool;
}

// `editingPolygonVertices` asks this again on every call, so a change of tool, navigation mode or
// a lock on the polygon suspends vertex mode at once, before `refreshForPublish` clears the id.
bool CanvasSelection::canEditSelectedPolygonVertices() const {
  if (drawing_.tool() != Tool::select || canvas_.navigationMode()) return false;
  const std::int64_t index = selectedDrawingIndex();
  if (index < 0) return false;
  const Mark& mark = drawing_.store().marks()[static_cast<std::size_t>(index)];
  return mark.tool == Tool::polygon && !mark.locked;
}

bool CanvasSelection::editingPolygonVertices() const {
  // The stored id alone does not mean the mode is on: it must still name the one selected polygon.
  return selection_.polygonEditId != MarkId{} && canEditSelectedPolygonVertices() &&
         selectedDrawingId() == selection_.polygonEditId;
}

// ---- Changes ----------------------------------------------------------------------------------------------------

void CanvasSelection::selectDrawingIds(std::span<const MarkId> ids) {
  // `set` works on a copy, so if it throws, neither the selection nor a drawing in progress has
  // been touched. A frame retained for the former ids needs no reset here, as `frameCounts`
  // compares the ids.
  drawing::Selection next = selection_.selection;
  next.set(drawing_.store().marks(), ids);
  canvas_.cancelDrawing();
  selection_.selection = std::move(next);
  canvas_.setNeedsDisplay();
  canvas_.publishDrawing();
}

void CanvasSelection::setSelectionMode(std::int32_t mode) {
  require(mode == static_cast<std::int32_t>(SelectionMode::rectangle) ||
              mode == static_cast<std::int32_t>(SelectionMode::lasso),
          "Invalid selection mode");
  const auto next = static_cast<SelectionMode>(mode);
  // Choosing the current mode again returns before the cancel, so it does not end an unfinished
  // drawing.
  if (next == selection_.mode) return;
  canvas_.cancelNonTextDrawing();
  selection_.mode = next;
}

void CanvasSelection::setRotationSnapIncrement(double radians) {
  // NaN fails both comparisons and is refused too; 0 is accepted.
  require(radians >= 0 && radians <= kMaxRotationSnapIncrement, "Invalid rotation snap increment");
  if (radians == selection_.rotationSnapIncrement) return;
  canvas_.cancelNonTextDrawing();
  selection_.rotationSnapIncrement = radians;
}

bool CanvasSelection::setEditingPolygonVertices(bool on) {
  // Entry is checked before anything is cancelled, so a refused call changes nothing. Leaving is
  // never refused, even when the mode is already off.
  if (on && !canEditSelectedPolygonVertices()) return false;
  canvas_.cancelDrawing();
  selection_.polygonEditId = on ? selectedDrawingId() : MarkId{};
  // Dropped on entering and on leaving, so no frame retained before the switch outlives it.
  selection_.dropFrame();
  drawing_.setError(std::nullopt);
  canvas_.setNeedsDisplay();
  canvas_.publishDrawing();
  return true;
}

void CanvasSelection::retainSelectionFrame(const drawing::SelectionFrame& frame, std::int32_t page,
                                           const std::set<MarkId>& ids) {
  selection_.frame = frame;
  selection_.framePage = page;
  selection_.frameIds = ids;
  // The revision is read now, so call this after the edit has been stored. A frame retained at
  // revision 7 no longer counts once the revision reads 8.
  selection_.frameRevision = drawing_.revision();
}

void CanvasSelection::refreshForPublish() {
  if (selection_.polygonEditId != MarkId{} && !editingPolygonVertices()) selection_.polygonEditId = {};
  // `selectedDrawingFrame` gives nothing while vertex mode holds, so a retained frame is dropped
  // in that case too.
  if (selection_.frame && !selectedDrawingFrame()) selection_.dropFrame();
}

// Neither redraws nor publishes; both are left to the caller.
void CanvasSelection::clear() {
  selection_.selection = {};
  selection_.dropFrame();
  selection_.polygonEditId = {};
}

// ---- Geometry ---------------------------------------------------------------------------------------------------

viewer::Box CanvasSelection::selectionRect(const Mark& mark) const {
  const viewer::Box& box = pageBox(mark.page);
  const int rotation = pageRotation(mark.page);
  if (mark.tool == Tool::note) {
    const QRectF r = noteViewRect(box, rotation, mark.bounds, pageSize(mark.page), zoom());
    return {r.x(), r.y(), r.width(), r.height()};
  }
  const viewer::Box r = viewer::textBoxToView(box, rotation, mark.bounds);
  // A mark with a single point may have bounds with no extent, so its box is grown by half the
  // stroke as seen, and by at least 4. Width 6 at zoom 2 grows it by 6; width 2 at zoom 1 would
  // give 1 and is raised to 4.
  if (mark.points.size() != 1) return r;
  return growBox(r, std::max(mark.style.width * zoom() / 2, kDotGrowth));
}

// Unlike `selectionRect`, this does not grow marks with a single point, so the result can have
// zero size; `groupHandles`, `rotationHandle` and `baseFrameForSelection` each test for that. A
// mark on an unavailable page makes it throw.
viewer::Box CanvasSelection::groupSelectionRect(std::span<const Mark> marks) const {
  std::optional<viewer::Box> united;
  for (const Mark& mark : marks) {
    const viewer::Box r = mark.tool == Tool::note
                              ? selectionRect(mark)
                              : viewer::textBoxToView(pageBox(mark.page), pageRotation(mark.page), mark.bounds);
    united = united ? uniteBoxes(*united, r) : r;
  }
  return united.value_or(viewer::Box{});
}

std::vector<Point> CanvasSelection::editHandles(const Mark& mark) const {
  if (mark.locked) return {};
  if (editingPolygonVertices() && mark.id == selection_.polygonEditId) {
    std::vector<Point> handles;
    // The order matters: the index of a handle is later passed to `movedPolygonVertex` as the
    // index of the vertex.
    for (Point vertex : polygonVertices(mark.points)) handles.push_back(toView(mark.page, vertex));
    return handles;
  }
  if (lineLike(mark) && !mark.points.empty()) {
    return {toView(mark.page, mark.points.front()), toView(mark.page, mark.points.back())};
  }
  return boxCorners(selectionRect(mark));
}

std::vector<Point> CanvasSelection::groupHandles(std::span<const Mark> marks) const {
  // One note among the marks is enough to take the resize handles from the whole group.
  if (std::any_of(marks.begin(), marks.end(), [](const Mark& m) { return m.tool == Tool::note; })) return {};
  const viewer::Box r = groupSelectionRect(marks);
  // Refused only when both sides are zero. A flat group, say 80 wide and 0 high, keeps its four
  // corners, which then coincide in pairs.
  if (r.width == 0 && r.height == 0) return {};
  return boxCorners(r);
}

std::optional<Point> CanvasSelection::rotationHandle(std::span<const Mark> marks) const {
  if (marks.empty() || editingPolygonVertices() || !drawing::selectionStyleSummary(marks).canRotate) {
    return std::nullopt;
  }
  if (const std::optional<drawing::SelectionFrame> frame = selectedDrawingFrame()) {
    // The page of the first mark stands for all of them, so the marks passed in are expected to
    // share a page.
    return overlayForFrame(*frame, marks.front().page).handle;
  }
  const viewer::Box r = groupSelectionRect(marks);
  // One side of sufficient length is enough here, while `baseFrameForSelection` needs both. For
  // the rectangle {100, 200, 80, 40} the knob lies at (140, 176), 24 above the middle of the top
  // edge.
  if (r.width < kMinSelectionExtent && r.height < kMinSelectionExtent) return std::nullopt;
  return Point{r.x + r.width / 2, r.y - kRotationKnobDistance};
}

// The revision catches changes to the drawings, the ids catch a different selection, and the page
// test keeps `toView` from throwing on the frame's page.
bool CanvasSelection::frameCounts() const {
  return selection_.frame && selection_.frameRevision == drawing_.revision() &&
         selection_.frameIds == selection_.selection.ids() && validPage(selection_.framePage);
}

// Tries the sources in a fixed order: the retained frame first, then a frame read from the path of
// a closed shape, then the four stored corner points. Vertex mode and a single line or arrow rule
// out a frame before any of these.
std::optional<drawing::SelectionFrame> CanvasSelection::selectedDrawingFrame() const {
  if (editingPolygonVertices()) return std::nullopt;
  const std::int64_t index = selectedDrawingIndex();
  const Mark* single = index >= 0 ? &drawing_.store().marks()[static_cast<std::size_t>(index)] : nullptr;
  if (single && lineLike(*single)) return std::nullopt;
  if (frameCounts()) return selection_.frame;
  if (single && single->points.size() == kClosedShapePathPoints) {
    if (std::optional<drawing::SelectionFrame> frame = drawing::closedShapeFrame(*single)) return frame;
  }
  // A retained frame that no longer counts blocks this branch, so the result is empty and
  // `refreshForPublish` drops it. The next call can then read the corners from the mark.
  if (!selection_.frame && single && cornerPlaced(*single) && single->points.size() == 4) {
    return drawing::SelectionFrame{{single->points[0], single->points[1], single->points[2], single->points[3]}};
  }
  return std::nullopt;
}

std::optional<drawing::SelectionFrame> CanvasSelection::baseFrameForSelection(std::span<const Mark> marks) const {
  if (std::optional<drawing::SelectionFrame> frame = selectedDrawingFrame()) return frame;
  if (marks.empty()) return std::nullopt;
  const viewer::Box r = groupSelectionRect(marks);
  // Written as a negation so that a NaN extent is refused as well.
  if (!(r.width >= kMinSelectionExtent && r.height >= kMinSelectionExtent)) return std::nullopt;
  const std::int32_t page = marks.front().page;
  drawing::SelectionFrame frame;
  const std::vector<Point> corners = boxCorners(r);
  // Corners are converted one by one and keep their view order, so on a turned page corner 0 is
  // still the top left as seen.
  for (std::size_t i = 0; i < 4; ++i) frame.corners[i] = toUnit(page, corners[i]);
  return frame;
}

// Places the knob on the ray from the centre through the stem, 24 view points beyond it. Corners
// (0, 0), (80, 0), (80, 40), (0, 40) give the centre (40, 20), the stem (40, 0) and the handle
// (40, −24). With a single selected image the stem is on the edge between corners 1 and 2, which
// here gives (80, 20) and the handle (104, 20).
RotationOverlay CanvasSelection::overlayForFrame(const drawing::SelectionFrame& frame, std::int32_t page) const {
  RotationOverlay overlay;
  for (std::size_t i = 0; i < 4; ++i) overlay.corners[i] = toView(page, frame.corners[i]);
  const std::array<Point, 4>& c = overlay.corners;
  overlay.stem = singleSelected(Tool::image) ? midpoint(c[1], c[2]) : midpoint(c[0], c[1]);
  const Point centre = midpoint(c[0], c[2]);
  const double dx = overlay.stem.x - centre.x, dy = overlay.stem.y - centre.y;
  const double length = std::hypot(dx, dy);
  // In a collapsed frame the stem and centre coincide, which leaves no direction to divide by; the
  // handle then stays on the stem.
  overlay.handle = length > 0 ? Point{overlay.stem.x + kRotationKnobDistance * dx / length,
                                      overlay.stem.y + kRotationKnobDistance * dy / length}
                              : overlay.stem;
  overlay.radians = 0;
  return overlay;
}

std::int64_t CanvasSelection::hitDrawingAt(Point point, bool interior) const {
  const viewer::Layout& layout = viewport_.layout();
  const int page = viewer::pageAt(layout, point.y);
  // `pageAt` is given only the height, so a point beside the page has to be ruled out by its box.
  if (page < 0 || !validPage(page) || !boxContains(pageBox(page), point)) return -1;
  const Point q = toUnit(page, point);
  const PageSize size = pageSize(page);
  // Divided by zoom so that the reach stays the same on screen: at zoom 2 the 5 view points become
  // 2.5 page points.
  const double tolerance = kHitTolerance / zoom();
  const std::vector<Mark>& marks = drawing_.store().marks();
  // Asked before the stacking loop, so a tape wins even over marks that lie above it.
  if (const std::optional<MarkId> tape = drawing::tapeAt(marks, page, q, size, tolerance)) {
    if (const std::optional<std::uint64_t> index = drawing_.store().indexOf(*tape)) {
      return static_cast<std::int64_t>(*index);
    }
  }
  // Runs from the last mark to the first because later marks lie on top. The test comes before the
  // decrement, so index 0 is still visited and an empty list is skipped.
  for (std::size_t i = marks.size(); i-- > 0;) {
    const Mark& mark = marks[i];
    if (mark.page != page) continue;
    // A note is tested in view space with the undivided tolerance, against the rectangle it is
    // seen in; other marks are tested in page units.
    const bool hit = mark.tool == Tool::note ? boxContains(growBox(selectionRect(mark), kHitTolerance), point)
                                             : drawing::hitTest(mark, q, size, tolerance, interior);
    if (hit) return static_cast<std::int64_t>(i);
  }
  return -1;
}

}  // namespace tolvo_pdf::macos
