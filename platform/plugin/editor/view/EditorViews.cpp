#include "platform/plugin/editor/view/EditorViews.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <exception>

#include "platform/canvas/PDFCanvas.h"
#include "platform/canvas/render/MarkRenderer.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"

namespace tolvo_pdf::macos {

// ---- Scroll view -----------------------------------------------------------------------------------------------

TPDesktopScrollView::TPDesktopScrollView(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
}

void TPDesktopScrollView::setDocumentView(PDFCanvas* canvas) {
  canvas_ = canvas;
  if (canvas_ == nullptr) return;
  canvas_->setParent(this);
  canvas_->setGeometry(rect());
  canvas_->show();
}

void TPDesktopScrollView::magnifyWithEvent(const QNativeGestureEvent& event) {
  if (!isHidden() && canvas_ != nullptr) canvas_->magnifyWithEvent(event);
}

void TPDesktopScrollView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (canvas_ != nullptr) canvas_->setGeometry(rect());
}

bool TPDesktopScrollView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    magnifyWithEvent(*static_cast<QNativeGestureEvent*>(event));
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

// ---- Watermark -------------------------------------------------------------------------------------------------

TPWatermarkView::TPWatermarkView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

void TPWatermarkView::setLabel(std::string label) {
  label_ = std::move(label);
  update();
}

void TPWatermarkView::paintEvent(QPaintEvent*) {
  if (label_.empty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font = painter.font();
  font.setPointSizeF(kFontPoints);
  font.setWeight(QFont::Normal);
  painter.setFont(font);
  painter.setPen(QColor::fromRgbF(0, 0, 0, kOpacity));
  const QString text = QString::fromStdString(label_);
  // The grid is measured from the view's origin, whatever the dirty rectangle, so that repaints line up.
  for (double y = kFirstY; y < height(); y += kStepY) {
    for (double x = kFirstX; x < width(); x += kStepX) {
      painter.save();
      painter.translate(x, y);
      painter.rotate(kAngle);
      painter.drawText(QPointF(0, 0), text);
      painter.restore();
    }
  }
}

// ---- Page preview ----------------------------------------------------------------------------------------------

PageSize displayedSize(const drawing::CatalogPage& page) {
  if (page.rotation % 2 == 1) return {page.size.height, page.size.width};
  return page.size;
}

TPDesktopPreview::TPDesktopPreview(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TPDesktopPreview::draw(QPainter& painter, const QRectF& bounds, const QRectF& dirty) const {
  if (page == nullptr) return;
  const PageSize shown = displayedSize(*page);
  if (!(shown.width > 0) || !(shown.height > 0)) return;
  const double scale = std::min(bounds.width() / shown.width, bounds.height() / shown.height);
  if (!(scale > 0)) return;
  painter.save();
  painter.translate(bounds.topLeft());
  const QRectF local(0, 0, bounds.width(), bounds.height());
  const QRectF clip = dirty.translated(-bounds.topLeft()).intersected(local);
  painter.setClipRect(clip);
  painter.fillRect(local, Qt::white);
  if (!background_.isNull()) painter.drawImage(local, background_);
  const viewer::Box frame{0, 0, shown.width * scale, shown.height * scale};
  const int rotation = static_cast<int>(page->rotation % 4);
  if (pageText != nullptr) pageText->drawPage(painter, pageIndex, frame, rotation, clip);
  // Two passes so that Tape always lies over every other mark.
  for (bool tape : {false, true}) {
    for (const drawing::Mark& mark : page->marks) {
      if ((mark.tool == drawing::Tool::tape) != tape) continue;
      try {
        drawMark(painter, mark, frame, page->size, rotation, scale, clip);
      } catch (const std::exception&) {
        // One mark that cannot be drawn leaves the others in the preview.
      }
    }
  }
  painter.restore();
}

void TPDesktopPreview::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  draw(painter, QRectF(rect()), QRectF(event->rect()));
}

// ---- Opening preview -------------------------------------------------------------------------------------------

TPDesktopOpeningPreview::TPDesktopOpeningPreview(QWidget* parent)
    : QWidget(parent), content_(new TPDesktopPreview(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TPDesktopOpeningPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutContent();
}

void TPDesktopOpeningPreview::layoutContent() {
  if (content_->page == nullptr) return;
  const PageSize shown = displayedSize(*content_->page);
  if (!(shown.width > 0) || !(shown.height > 0)) return;
  const double scale = std::min(width() / shown.width, height() / shown.height);
  const double w = shown.width * scale;
  const double h = shown.height * scale;
  content_->setGeometry(QRectF((width() - w) / 2, (height() - h) / 2, w, h).toRect());
  content_->update();
}

}  // namespace tolvo_pdf::macos
