/*
 * Routes a press of the text tool to an editor, or tracks it as a drag that ends in a new text
 * box. begin sets start_ only when a box is to be drawn; extend, end and draw do nothing without
 * it. The points are stored as fractions of page_, the page that was pressed, so the outline
 * follows that page when the layout changes.
 */
#include "platform/canvas/text/RichTextGesture.h"

#include <QPen>

#include "core/drawing/StickyNote.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/canvas/text/PageTextGeometry.h"

namespace tolvo_pdf::macos {

// Converts against the pressed page even when the pointer has left it, so results can lie outside
// 0 to 1; textBoxFromGesture clamps the release point.
Point RichTextGesture::unitOnPage(Point strip) const {
  const CanvasViewport& viewport = canvas_.viewport();
  return viewer::viewToPageUnit(viewport.layout().pages[static_cast<std::size_t>(page_)],
                                viewport.rotationForPage(page_), strip);
}

void RichTextGesture::begin(const Press& press) {
  const Point p = press.point;
  const std::vector<drawing::Mark>& marks = canvas_.drawing().store().marks();
  const std::int64_t hit = canvas_.drawingSelection().hitDrawingAt(p, true);
  // Existing text comes first, so pressing a text box reopens it instead of starting another one
  // on top.
  if (hit >= 0 && marks[static_cast<std::size_t>(hit)].richText) {
    canvas_.beginRichTextEditing(marks[static_cast<std::size_t>(hit)]);
    return;
  }
  const CanvasViewport& viewport = canvas_.viewport();
  if (viewport.layout().pages.empty()) return;
  const int page = viewer::pageAt(viewport.layout(), p.y);
  if (page < 0) return;
  const viewer::Box& box = viewport.layout().pages[static_cast<std::size_t>(page)];
  // The page was chosen from the vertical position alone, so presses beside it or in a gap between
  // pages are turned away here.
  if (p.x < box.x || p.x > box.x + box.width || p.y < box.y || p.y > box.y + box.height) return;
  const Point u = viewer::viewToPageUnit(box, viewport.rotationForPage(page), p);
  const std::optional<drawing::MarkId> sticky = drawing::stickyNoteAt(marks, page, u);
  if (sticky) {
    const std::optional<std::uint64_t> index = canvas_.drawing().store().indexOf(*sticky);
    if (index && marks[*index].locked) {
      canvas_.reportDrawingError("Unlock this sticky note before writing");
      return;
    }
  }
  if (canvas_.switches().usesOrdinaryPageText && !sticky) {
    const PageSize size = viewport.sizes()[static_cast<std::size_t>(page)];
    // Page text is placed in points: 0.5 across a page 600 wide becomes 300.
    canvas_.beginPageTextEditingOnPage(page, {u.x * size.width, u.y * size.height});
    return;
  }
  page_ = page;
  start_ = u;
  end_ = u;
}

void RichTextGesture::extend(Point point, bool) {
  if (!start_) return;
  end_ = unitOnPage(point);
  canvas_.setNeedsDisplay();
}

void RichTextGesture::end(Point point, bool) {
  if (!start_) return;
  const Point start = *start_;
  // The gesture is over before any editor opens, so active() is already false by then and every
  // return below leaves nothing running.
  start_.reset();
  const CanvasViewport& viewport = canvas_.viewport();
  // The document may have lost pages during the press, and page_ indexes the layout next.
  if (page_ >= viewport.pageCount()) return;
  const Point end = unitOnPage(point);
  const std::vector<drawing::Mark>& marks = canvas_.drawing().store().marks();
  const drawing::Mark* paper = nullptr;
  // The note is looked up again at release, since the marks may have changed since the press. The
  // pointer refers into the store's list, so the box is built from it before editing begins.
  if (const std::optional<drawing::MarkId> sticky = drawing::stickyNoteAt(marks, page_, start)) {
    paper = &marks[*canvas_.drawing().store().indexOf(*sticky)];
  }
  const drawing::Mark box =
      textBoxFromGesture(page_, start, end, viewport.sizes()[static_cast<std::size_t>(page_)], viewport.zoom(), paper);
  canvas_.setNeedsDisplay();
  canvas_.beginRichTextEditing(box);
}

void RichTextGesture::draw(QPainter& painter, const QRectF& dirty) const {
  if (!start_ || page_ >= canvas_.viewport().pageCount()) return;
  const CanvasViewport& viewport = canvas_.viewport();
  const viewer::Box& box = viewport.layout().pages[static_cast<std::size_t>(page_)];
  const int rotation = viewport.rotationForPage(page_);
  const Point a = viewer::pageUnitToView(box, rotation, *start_);
  const Point b = viewer::pageUnitToView(box, rotation, end_);
  // Normalized because a backward drag or a rotated page can swap the corners.
  const QRectF rect = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
  // The margin of 2 covers the pen, which paints slightly outside the rectangle.
  if (!rect.adjusted(-2, -2, 2, 2).intersects(dirty)) return;
  painter.save();
  QPen pen(QColor(0, 122, 255), 1, Qt::DashLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect);
  painter.restore();
}

}  // namespace tolvo_pdf::macos
