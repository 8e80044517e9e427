/*
 * Paints the stored marks and everything shown over them in a fixed order: underlay, stored marks
 * other than Tape, the stroke in progress, stored Tape, a Tape strip in progress, then the
 * selection chrome or the selection region. The base half and the overlay half can be painted
 * separately, and both run the same page walk, which puts previews, erase fragments and note
 * badges in place of stored marks. The walk and the queries rest on a lazily rebuilt index of
 * marks by page and their paint rectangles. A mark that fails to draw is reported and skipped, so
 * the rest of the frame still appears.
 */
#include "platform/canvas/paint/MarkPass.h"

#include <QPainterPath>
#include <algorithm>
#include <exception>
#include <map>

#include "core/drawing/geometry/InkPath.h"
#include "platform/canvas/render/MarkRenderer.h"
#include "platform/canvas/render/NoteDrawing.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::Mark;
using drawing::MarkId;
using drawing::Tool;

const QColor kAccent = QColor::fromRgbF(0.0f, 0.48f, 1.0f);
// View units of slack around a mark's paint rectangle, and around a page when deciding whether the
// dirty rectangle reaches it.
constexpr double kCullMargin = 3;
constexpr double kSelectionGrow = 2;
constexpr double kSquareHandle = 6;
constexpr double kRoundHandle = 8;
constexpr double kVertexHandle = 9;
constexpr double kVertexHandleLine = 1.5;
constexpr double kKnob = 10;
// Measured from the top of the selection's bounds, not from the grown outline drawn around them.
constexpr double kKnobStem = 24;
constexpr double kRegionFillAlpha = 0.08;

QRectF toRect(const viewer::Box& b) { return {b.x, b.y, b.width, b.height}; }
QPointF toPoint(Point p) { return {p.x, p.y}; }

// Strict comparisons: rectangles that only share an edge do not meet. Unlike `QRectF::intersects`,
// a rectangle of zero width or height lying inside the other does meet it, so a flat mark is not
// lost to culling.
bool meets(const QRectF& a, const QRectF& b) {
  return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

bool isTape(const Mark& mark) { return mark.tool == Tool::tape; }

/// Whether a mark may be moved, resized and rotated by the selection chrome.
bool transformable(const Mark& mark) {
  // One locked or untransformable mark takes the resize and rotate handles from the whole
  // selection, since `drawChrome` requires this of every mark it collected.
  if (mark.locked) return false;
  switch (mark.tool) {
    case Tool::pen:
    case Tool::rectangle:
    case Tool::ellipse:
    case Tool::line:
    case Tool::arrow:
    case Tool::marker:
    case Tool::tape:
    case Tool::pencil:
    case Tool::image:
    case Tool::polygon:
    case Tool::stickyNote: return true;
    case Tool::textBox: return mark.textMode == 0;
    default: return false;
  }
}

/// The strip rectangle a mark may paint: its bounds, grown by half its stroke (an arrow's head more) and a margin.
QRectF paintRect(const Mark& mark, const viewer::Box& box, int rotation, double zoom) {
  // The bounds are turned into view units first, so the growth is in view units too and applies
  // equally on all sides at any page rotation.
  const QRectF bounds = toRect(viewer::textBoxToView(box, rotation, mark.bounds));
  const double grow = kCullMargin + markPaintReach(mark, zoom);
  return bounds.adjusted(-grow, -grow, grow, grow);
}

// Leaves the painter with an accent pen of `width` and a white brush. An outline that must stay
// unfilled therefore has to be drawn before the first handle.
void strokeHandle(QPainter& painter, QPointF centre, double size, bool round, double width = 1) {
  const QRectF r(centre.x() - size / 2, centre.y() - size / 2, size, size);
  painter.setPen(QPen(kAccent, width));
  painter.setBrush(Qt::white);
  if (round) {
    painter.drawEllipse(r);
  } else {
    painter.drawRect(r);
  }
}

}  // namespace

// Returns null on success, else the issue text for the kind of mark that failed. Save and restore
// stand outside the try block, so the state is popped after an exception as well and the next mark
// does not inherit a half-changed painter.
const char* drawPassMark(QPainter& painter, const Mark& mark, const viewer::Box& box, PageSize size, int rotation,
                         double zoom, const QRectF& dirty) {
  const char* issue = nullptr;
  painter.save();
  try {
    drawMark(painter, mark, box, size, rotation, zoom, dirty);
  } catch (const std::exception&) {
    issue = mark.tool == Tool::pencil ? kPencilMaterialIssue : mark.image ? kImageRenderIssue : kInkRenderIssue;
  }
  painter.restore();
  return issue;
}

// Rebuilds `byPage_` and `rects_` when one of four keys has changed. Each page's list holds
// indices into the store in ascending order, which is the painting order. A mark whose page is
// outside the layout is in no list and keeps an empty rectangle, so `rects_` still has one entry
// for each stored mark.
void MarkPass::refreshIndex(const MarkPassInputs& in) {
  const std::vector<Mark>& marks = in.drawing.store().marks();
  // The rectangles also depend on page rotation, which is not compared here: a rotation has to
  // show up in one of these keys to take effect.
  if (revision_ == in.drawing.revision() && layoutRevision_ == in.viewport.layoutRevision() &&
      markCount_ == marks.size() && zoom_ == in.viewport.zoom()) {
    return;
  }
  const viewer::Layout& layout = in.viewport.layout();
  byPage_.assign(layout.pages.size(), {});
  rects_.assign(marks.size(), QRectF());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const Mark& mark = marks[i];
    if (mark.page < 0 || static_cast<std::size_t>(mark.page) >= layout.pages.size()) continue;
    byPage_[static_cast<std::size_t>(mark.page)].push_back(static_cast<std::uint32_t>(i));
    rects_[i] = paintRect(mark, layout.pages[static_cast<std::size_t>(mark.page)],
                          in.viewport.rotationForPage(mark.page), in.viewport.zoom());
  }
  // The keys are stored last, so a rebuild cut short by an exception is not taken for a finished
  // one.
  revision_ = in.drawing.revision();
  layoutRevision_ = in.viewport.layoutRevision();
  markCount_ = marks.size();
  zoom_ = in.viewport.zoom();
}

void MarkPass::drawOne(QPainter& painter, const Mark& mark, const QRectF& dirty, const MarkPassInputs& in) {
  // A default id means that nothing is hidden, so a mark that itself carries a default id is still
  // drawn.
  if (mark.id == in.hiddenId && in.hiddenId != MarkId{}) return;
  // A negative page becomes a huge unsigned number and is turned away by the range check below.
  const std::size_t page = static_cast<std::size_t>(mark.page);
  if (page >= in.viewport.layout().pages.size()) return;
  ++marksDrawn_;
  const char* issue = drawPassMark(painter, mark, in.viewport.layout().pages[page], in.viewport.sizes()[page],
                                   in.viewport.rotationForPage(mark.page), in.viewport.zoom(), dirty);
  if (issue && reportIssue) reportIssue(issue);
}

// `count` is the number the badge shows for the group, and `mark` is the member whose bounds place
// it.
void MarkPass::drawNoteBadge(QPainter& painter, const Mark& mark, std::uint64_t count, const QRectF& dirty,
                             const MarkPassInputs& in) {
  const std::size_t page = static_cast<std::size_t>(mark.page);
  if (page >= in.viewport.layout().pages.size() || page >= in.viewport.sizes().size()) return;
  try {
    const QRectF badge = noteGroupViewRect(in.viewport.layout().pages[page], in.viewport.rotationForPage(mark.page),
                                           mark.bounds, in.viewport.sizes()[page], in.viewport.zoom());
    drawNoteGroup(painter, badge, count, dirty);
  } catch (const std::exception&) {
    // A note the grouping could not place is drawn on its own instead.
    drawOne(painter, mark, dirty, in);
  }
}

// A stroke that `LiveInk` accepts is drawn from kept pixels; any other active mark is drawn whole
// on each frame.
void MarkPass::drawActive(QPainter& painter, const Mark& mark, const QRectF& dirty, const MarkPassInputs& in) {
  const std::size_t page = static_cast<std::size_t>(mark.page);
  if (!LiveInk::draws(mark) || page >= in.viewport.layout().pages.size() || page >= in.viewport.sizes().size()) {
    drawOne(painter, mark, dirty, in);
    return;
  }
  const bool viewport = in.liveInk == LiveInkTarget::viewport;
  // The visible rectangle bounds what is kept. For the main view it is the whole visible area, so
  // kept pixels can serve frames with different dirty rectangles; for the other targets it is the
  // dirty rectangle itself.
  const LiveInkPlacement at{in.viewport.layout().pages[page], in.viewport.sizes()[page],
                            in.viewport.rotationForPage(mark.page), in.viewport.zoom(),
                            viewport ? toRect(in.viewport.visible()) : dirty};
  // Used when the target is neither view: it starts empty and is dropped on return, so nothing
  // passes between frames and the raster of either view is left alone.
  LiveInk fresh;
  LiveInk& live = viewport ? live_ : in.liveInk == LiveInkTarget::zoomView ? zoomLive_ : fresh;
  // The count in `live` runs on over its whole life, so only the difference is added. For example,
  // 40 before and 42 after adds 2.
  const std::uint64_t filled = live.piecesFilled();
  try {
    live.draw(painter, mark, at, dirty);
    liveInkPieces_ += live.piecesFilled() - filled;
  } catch (const std::exception&) {
    liveInkPieces_ += live.piecesFilled() - filled;
    // A failed draw may leave the raster partly filled; clearing it makes the next frame build the
    // stroke afresh.
    live.clear();
    if (reportIssue) reportIssue(mark.tool == Tool::pencil ? kPencilMaterialIssue : kInkRenderIssue);
  }
}

bool MarkPass::plain(const MarkPassInputs& in) const {
  return in.gesture.groupPreview.empty() && !in.gesture.editPreview && in.gesture.erasePending.empty() &&
         in.hiddenId == MarkId{} && !in.liveUnderlay;
}

void MarkPass::draw(QPainter& painter, const QRectF& dirty, const MarkPassInputs& in) {
  drawBase(painter, dirty, in);
  drawOverlay(painter, dirty, in);
}

// Tape is left out here because the stroke in progress has to go between the other marks and Tape.
void MarkPass::drawBase(QPainter& painter, const QRectF& dirty, const MarkPassInputs& in) {
  if (in.underlay) in.underlay(painter, dirty);
  walk(painter, dirty, in, false, true, nullptr);
}

void MarkPass::drawOverlay(QPainter& painter, const QRectF& dirty, const MarkPassInputs& in) {
  const std::optional<Mark>& active = in.drawing.store().activeMark();
  if (!active) {  // the stroke is over: what was kept of it goes
    if (!live_.empty()) live_.clear();
    if (!zoomLive_.empty()) zoomLive_.clear();
  }
  // Points into the store, the gesture's previews or `reviewTape`, so it must not outlive this
  // call. Tape is added by the second walk and so comes last.
  std::vector<const Mark*> selected;
  // The stored marks below Tape are the base's; this walk only finds the selected ones among them.
  walk(painter, dirty, in, false, false, &selected);
  if (active && !isTape(*active)) drawActive(painter, *active, dirty, in);
  walk(painter, dirty, in, true, true, &selected);
  if (active && isTape(*active)) drawActive(painter, *active, dirty, in);
  if (!selected.empty() && !in.gesture.regionSelecting) drawChrome(painter, in, selected);
  if (in.gesture.regionSelecting && !in.gesture.regionPath.empty()) drawRegion(painter, in);
}

// Paints one stored mark over what the painter already holds, without a walk. Previews, note
// groups and pending erasures are not consulted, and the result matches a full base walk only if
// no mark painted later overlaps this one. Tape is passed over because the overlay draws it.
void MarkPass::drawAppended(QPainter& painter, const QRectF& dirty, const MarkPassInputs& in, std::size_t index) {
  refreshIndex(in);
  const std::vector<Mark>& marks = in.drawing.store().marks();
  if (index >= marks.size() || isTape(marks[index]) || !meets(rects_[index], dirty)) return;
  drawOne(painter, marks[index], dirty, in);
}

bool MarkPass::holdsGridBoundMark(const MarkPassInputs& in, const QRectF& rect) {
  refreshIndex(in);
  const viewer::Layout& layout = in.viewport.layout();
  const std::vector<Mark>& marks = in.drawing.store().marks();
  const int firstPage = std::max(viewer::pageAt(layout, rect.top()), 0);
  for (std::size_t page = static_cast<std::size_t>(firstPage); page < layout.pages.size(); ++page) {
    // Relies on pages being laid out in order of increasing y, as do the other page loops here.
    if (layout.pages[page].y > rect.bottom()) break;
    for (const std::uint32_t index : byPage_[page]) {
      if (marks[index].tool == Tool::pencil && meets(rects_[index], rect)) return true;
    }
  }
  return false;
}

// Appends the marks `drawBase` would paint in `rect`, without clearing `out`. A position counts
// within the page's index list, not within the store: if a page holds store indices 4, 7 and 9,
// mark 9 has position 2. On false, `out` may already hold some entries and must not be used as a
// full list.
bool MarkPass::baseMarks(const MarkPassInputs& in, const QRectF& rect, std::vector<BaseMark>& out) {
  refreshIndex(in);
  const viewer::Layout& layout = in.viewport.layout();
  const std::vector<Mark>& marks = in.drawing.store().marks();
  // The walk of `drawBase` over stored marks alone, in the same order and with the same culling.
  const int firstPage = std::max(viewer::pageAt(layout, rect.top()), 0);
  for (std::size_t page = static_cast<std::size_t>(firstPage); page < layout.pages.size(); ++page) {
    const QRectF pageRect = toRect(layout.pages[page]);
    if (pageRect.top() > rect.bottom()) break;
    if (!meets(pageRect.adjusted(-kCullMargin, -kCullMargin, kCullMargin, kCullMargin), rect)) continue;
    const std::vector<std::uint32_t>& indices = byPage_[page];
    for (std::size_t position = 0; position < indices.size(); ++position) {
      const std::uint32_t index = indices[position];
      const Mark& mark = marks[index];
      if (isTape(mark)) continue;
      if (in.noteGroups) {
        if (auto member = in.noteGroups->find(index); member != in.noteGroups->end()) {
          // A member with a count carries the group's badge, which is not a stored mark and cannot
          // be listed. This is decided before culling, because `rects_` describes the note and not
          // the badge, so a badge anywhere on a page that is reached gives false.
          if (member->second > 0) return false;
          continue;
        }
      }
      if (!meets(rects_[index], rect)) continue;
      if (mark.tool == Tool::textBox || mark.tool == Tool::pencil || mark.tool == Tool::image) return false;
      out.push_back({static_cast<std::uint32_t>(page), static_cast<std::uint32_t>(position)});
    }
  }
  return true;
}

// `page` must be within the layout. The reference is into the index, so it holds only until a
// later call rebuilds that.
const std::vector<std::uint32_t>& MarkPass::marksOfPage(const MarkPassInputs& in, std::size_t page) {
  refreshIndex(in);
  return byPage_[page];
}

// Gives an empty rectangle for an index past the end, and for a mark whose page is not in the
// layout.
QRectF MarkPass::paintRectOf(const MarkPassInputs& in, std::size_t index) {
  refreshIndex(in);
  return index < rects_.size() ? rects_[index] : QRectF();
}

// Visits the marks of one pass, Tape or the rest, on the pages that `dirty` reaches. With `paint`
// it draws them; with `selected` it collects those selected, while the select tool is active. The
// two are independent, so the overlay can gather base marks without painting them again.
void MarkPass::walk(QPainter& painter, const QRectF& dirty, const MarkPassInputs& in, bool tapePass, bool paint,
                    std::vector<const Mark*>* selected) {
  refreshIndex(in);
  const viewer::Layout& layout = in.viewport.layout();
  if (layout.pages.empty()) return;
  const std::vector<Mark>& marks = in.drawing.store().marks();
  const bool selecting = selected && in.drawing.tool() == Tool::select && !in.selection.selection.ids().empty();
  if (!paint && !selecting) return;

  // Previews stand in for the marks they change; there are few, so a small map serves.
  std::map<MarkId, const Mark*> previews;
  // `emplace` keeps the first entry for an id, so a group preview wins over an edit preview of the
  // same mark.
  for (const Mark& preview : in.gesture.groupPreview) previews.emplace(preview.id, &preview);
  if (in.gesture.editPreview) previews.emplace(in.gesture.editPreview->id, &*in.gesture.editPreview);
  const bool review = in.reviewTape && in.reviewTape->has_value();

  // The clamp makes the walk start at the first page when `pageAt` gives a negative index.
  const int firstPage = std::max(viewer::pageAt(layout, dirty.top()), 0);
  for (std::size_t page = static_cast<std::size_t>(firstPage); page < layout.pages.size(); ++page) {
    const QRectF pageRect = toRect(layout.pages[page]);
    if (pageRect.top() > dirty.bottom()) break;
    if (!meets(pageRect.adjusted(-kCullMargin, -kCullMargin, kCullMargin, kCullMargin), dirty)) continue;
    for (const std::uint32_t index : byPage_[page]) {
      const Mark& stored = marks[index];
      const Mark* version = &stored;
      if (!previews.empty()) {
        if (auto found = previews.find(stored.id); found != previews.end()) version = found->second;
      }
      // Comes after the preview lookup, so the review version wins over a preview of the same
      // strip.
      if (review && isTape(stored) && (*in.reviewTape)->id == stored.id) version = &**in.reviewTape;
      // The version shown decides the pass, not the stored mark.
      if (isTape(*version) != tapePass) continue;
      // Collected before erasures, note groups and culling can skip the mark, since handles and
      // the rotation knob reach beyond its paint rectangle and may need repainting when the mark
      // itself does not.
      if (selecting && in.selection.selection.contains(stored.id)) selected->push_back(version);
      if (!paint) continue;
      if (!in.gesture.erasePending.empty()) {
        // The fragments replace the mark. An empty list draws nothing, which shows the mark as
        // wholly erased.
        if (auto pending = in.gesture.erasePending.find(stored.id); pending != in.gesture.erasePending.end()) {
          for (const Mark& fragment : pending->second) drawOne(painter, fragment, dirty, in);
          continue;
        }
      }
      if (in.noteGroups) {
        if (auto member = in.noteGroups->find(index); member != in.noteGroups->end()) {
          // The badge stands where the stored last member lies, whatever a preview shows.
          if (member->second > 0) drawNoteBadge(painter, stored, member->second, dirty, in);
          continue;
        }
      }
      // Culling comes before any work: a stored mark outside the rectangle costs one test.
      if (version == &stored && !meets(rects_[index], dirty)) continue;
      drawOne(painter, *version, dirty, in);
    }
  }
}

// Needs at least one selected mark. It draws one of three forms: the vertices of a polygon being
// edited, a frame that may be rotated, or an upright rectangle around all the marks.
void MarkPass::drawChrome(QPainter& painter, const MarkPassInputs& in, const std::vector<const Mark*>& selected) {
  const viewer::Layout& layout = in.viewport.layout();
  QRectF united;
  bool allTransformable = true;
  bool anyNote = false;
  for (const Mark* mark : selected) {
    const std::size_t page = static_cast<std::size_t>(mark->page);
    // A note's own rectangle, else the mark's bounds through its page: the selection's one rule for both.
    const QRectF r =
        in.geometry
            ? toRect(in.geometry->selectionRect(*mark))
            : toRect(viewer::textBoxToView(layout.pages[page], in.viewport.rotationForPage(mark->page), mark->bounds));
    united = united.isNull() ? r : united.united(r);
    allTransformable = allTransformable && transformable(*mark);
    anyNote = anyNote || mark->tool == Tool::note;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(kAccent, 1));
  painter.setBrush(Qt::NoBrush);
  // The last one collected. With several marks selected, its page and rotation are the ones used
  // to place the frame.
  const Mark& single = *selected.back();
  const viewer::Box& box = layout.pages[static_cast<std::size_t>(single.page)];
  const int rotation = in.viewport.rotationForPage(single.page);
  auto view = [&](Point u) { return toPoint(viewer::pageUnitToView(box, rotation, u)); };
  // A frame being changed by a gesture takes precedence over the settled one, so the chrome
  // follows the pointer.
  std::optional<drawing::SelectionFrame> frame = in.gesture.framePreview;
  if (!frame) frame = in.geometry ? in.geometry->selectedDrawingFrame() : in.selection.frame;

  if (in.geometry && in.geometry->editingPolygonVertices()) {
    // Only the vertices, which the pointer drags one at a time.
    for (Point vertex : in.geometry->editHandles(single)) {
      strokeHandle(painter, toPoint(vertex), kVertexHandle, true, kVertexHandleLine);
    }
  } else if (in.gesture.rotating || frame) {
    // During a rotation the gesture's overlay is used as it is; otherwise it is worked out from
    // the frame.
    RotationOverlay overlay = in.gesture.rotationOverlay;
    if (!in.gesture.rotating) {
      if (in.geometry) {
        overlay = in.geometry->overlayForFrame(*frame, single.page);
      } else {
        for (std::size_t i = 0; i < 4; ++i)
          overlay.corners[i] = viewer::pageUnitToView(box, rotation, frame->corners[i]);
        // Without `geometry` there is no place for the knob. Stem and handle fall on a corner just
        // to be set, as the knob below is drawn only with `geometry`.
        overlay.stem = overlay.handle = overlay.corners[0];
      }
    }
    QPolygonF outline;
    for (Point corner : overlay.corners) outline << toPoint(corner);
    painter.drawPolygon(outline);
    // The corner handles go away while rotating, but the knob stays under the pointer.
    if (allTransformable && !in.gesture.rotating) {
      for (const QPointF& corner : outline) strokeHandle(painter, corner, kSquareHandle, false);
    }
    if (allTransformable && in.geometry) {
      painter.drawLine(toPoint(overlay.stem), toPoint(overlay.handle));
      strokeHandle(painter, toPoint(overlay.handle), kKnob, true);
    }
  } else {
    painter.drawRect(united.adjusted(-kSelectionGrow, -kSelectionGrow, kSelectionGrow, kSelectionGrow));
    if (selected.size() == 1) {
      // Lines and arrows get round handles, and without `geometry` these sit on the first and last
      // points, not on the corners of the bounds.
      const bool lineLike = single.tool == Tool::line || single.tool == Tool::arrow;
      if (in.geometry) {
        for (Point handle : in.geometry->editHandles(single)) {
          strokeHandle(painter, toPoint(handle), lineLike ? kRoundHandle : kSquareHandle, lineLike);
        }
      } else if (lineLike && !single.points.empty()) {
        strokeHandle(painter, view(single.points.front()), kRoundHandle, true);
        strokeHandle(painter, view(single.points.back()), kRoundHandle, true);
      } else {
        for (QPointF corner : {united.topLeft(), united.topRight(), united.bottomRight(), united.bottomLeft()}) {
          strokeHandle(painter, corner, kSquareHandle, false);
        }
      }
    } else if (!anyNote && (united.width() > 0 || united.height() > 0)) {
      // Several marks share four corner handles, unless a note is among them or the united bounds
      // have no size at all.
      for (QPointF corner : {united.topLeft(), united.topRight(), united.bottomRight(), united.bottomLeft()}) {
        strokeHandle(painter, corner, kSquareHandle, false);
      }
    }
    const bool onePoint = selected.size() == 1 && single.points.size() == 1;
    if (allTransformable && !onePoint && (united.width() >= 0.01 || united.height() >= 0.01)) {
      const QPointF foot(united.center().x(), united.top() - kSelectionGrow);
      // View y grows downwards, so the knob is above the selection. With a top of 100, the stem
      // runs from 98 to 76 and the knob covers 71 to 81.
      const QPointF knob(united.center().x(), united.top() - kKnobStem);
      painter.drawLine(foot, knob);
      strokeHandle(painter, knob, kKnob, true);
    }
  }
  painter.restore();
}

// Expects a path that is not empty, which `drawOverlay` checks, since the first and last points
// are read directly. The points are in page units and are turned to the view with the page's
// rotation.
void MarkPass::drawRegion(QPainter& painter, const MarkPassInputs& in) {
  const EditGestureState& gesture = in.gesture;
  const std::size_t page = static_cast<std::size_t>(gesture.regionPage);
  if (page >= in.viewport.layout().pages.size()) return;
  const viewer::Box& box = in.viewport.layout().pages[page];
  const int rotation = in.viewport.rotationForPage(gesture.regionPage);
  QPainterPath path;
  if (in.selection.mode == SelectionMode::lasso) {
    QPolygonF polygon;
    for (Point p : gesture.regionPath) polygon << toPoint(viewer::pageUnitToView(box, rotation, p));
    path.addPolygon(polygon);
    // Joins the last point to the first, so the dashed outline is closed while the lasso is still
    // being drawn.
    path.closeSubpath();
  } else {
    const Point a = gesture.regionPath.front(), b = gesture.regionPath.back();
    // The drag may go in any direction, so the corners are sorted: from (0.6, 0.7) to (0.2, 0.3)
    // gives the box 0.2, 0.3, 0.6, 0.7. Points between the first and the last do not matter here.
    const TextBox r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    path.addRect(toRect(viewer::textBoxToView(box, rotation, r)));
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QColor fill = kAccent;
  fill.setAlphaF(static_cast<float>(kRegionFillAlpha));
  painter.fillPath(path, fill);
  QPen pen(kAccent, 1);
  // Qt measures dashes in pen widths, so at width 1 this is 4 units drawn and 3 left open.
  pen.setDashPattern({4, 3});
  painter.strokePath(path, pen);
  painter.restore();
}

}  // namespace tolvo_pdf::macos
