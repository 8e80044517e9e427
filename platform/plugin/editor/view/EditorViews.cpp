/*
 * Shows the page canvas with its scroll bars, and paints the watermark and the page previews. The
 * canvas holds the scroll position: its paint events make the bars follow, while a moved bar or a
 * scroll key asks the canvas to scroll. Both previews share one drawing path, which scales a page
 * to fit and lays down white, the background image, page text, marks and tape in that order. The
 * opening preview only sizes and centres an inner preview.
 */
#include "platform/plugin/editor/view/EditorViews.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/canvas/PDFCanvas.h"
#include "platform/canvas/render/MarkRenderer.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"

namespace tolvo_pdf::macos {

// ---- Scroll view -----------------------------------------------------------------------------------------------

namespace {

// Content of 800.3 in a view of 800 gives a maximum of 0, while content of 801 gives ceil(0.5) =
// 1.
constexpr double kSubpixel = 0.5;

}  // namespace

TPDesktopScrollView::TPDesktopScrollView(QWidget* parent)
    : QWidget(parent),
      vertical_(new QScrollBar(Qt::Vertical, this)),
      horizontal_(new QScrollBar(Qt::Horizontal, this)) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  for (QScrollBar* bar : {vertical_, horizontal_}) {
    // The bars take the pointer, never the focus: the keys stay with the page.
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setSingleStep(static_cast<int>(kLineStep));
    // Hidden until followCanvas finds something to scroll.
    bar->hide();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { barMoved(bar->orientation(), value); });
  }
}

// A null canvas only clears the pointer; the other methods test for it before use.
void TPDesktopScrollView::setDocumentView(PDFCanvas* canvas) {
  canvas_ = canvas;
  if (canvas_ == nullptr) return;
  canvas_->setParent(this);
  canvas_->setGeometry(rect());
  // Through this filter the view sees the canvas's paints and shortcut overrides; without it the
  // bars would not follow the page.
  canvas_->installEventFilter(this);
  canvas_->show();
  layoutBars();
}

void TPDesktopScrollView::magnifyWithEvent(const QNativeGestureEvent& event) {
  if (!isHidden() && canvas_ != nullptr) canvas_->magnifyWithEvent(event);
}

void TPDesktopScrollView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (canvas_ != nullptr) canvas_->setGeometry(rect());
  layoutBars();
}

// The bars lie over the canvas, which keeps the full rectangle, so they are raised after each
// layout.
void TPDesktopScrollView::layoutBars() {
  const int across = vertical_->sizeHint().width();
  const int down = horizontal_->sizeHint().height();
  // Each bar leaves the corner free only while the other is shown, so a change in visibility needs
  // a new layout.
  vertical_->setGeometry(width() - across, 0, across, height() - (horizontal_->isVisible() ? down : 0));
  horizontal_->setGeometry(0, height() - down, width() - (vertical_->isVisible() ? across : 0), down);
  vertical_->raise();
  horizontal_->raise();
}

void TPDesktopScrollView::followCanvas() {
  if (canvas_ == nullptr) return;
  const CanvasViewport& viewport = canvas_->viewport();
  const viewer::Box visible = viewport.visible();
  const bool pages = viewport.pageCount() > 0;
  // Setting a bar's range or value emits valueChanged, which calls barMoved. The flag stops that
  // from scrolling the canvas back to the bar's rounded position.
  following_ = true;
  bool shownChanged = false;
  auto follow = [&](QScrollBar* bar, double extent, double length, double position) {
    // Less than half a point beyond the view is rounding (a fitted width is computed back from the view's), not
    // something to scroll to: no bar for it.
    const int maximum = pages ? static_cast<int>(std::ceil(std::max(0.0, extent - length - kSubpixel))) : 0;
    bar->setRange(0, maximum);
    bar->setPageStep(std::max(1, static_cast<int>(length)));
    bar->setValue(static_cast<int>(std::lround(position)));
    // A vertical bar is shown whenever there are pages, so that it does not come and go as the zoom changes.
    const bool shown = pages && (bar == vertical_ || maximum > 0);
    if (bar->isVisible() != shown) {
      bar->setVisible(shown);
      shownChanged = true;
    }
  };
  follow(vertical_, viewport.contentHeight(), visible.height, visible.y);
  follow(horizontal_, viewport.contentWidth(), visible.width, visible.x);
  following_ = false;
  // Laid out once, after both bars have settled, because each one's length depends on the other.
  if (shownChanged) layoutBars();
}

void TPDesktopScrollView::barMoved(Qt::Orientation orientation, int value) {
  if (following_ || canvas_ == nullptr) return;
  Point origin = canvas_->viewport().origin();
  double& axis = orientation == Qt::Vertical ? origin.y : origin.x;
  // Bars hold whole numbers. A canvas at 120.4 shows as 120, and a bar reporting 120 must not cut
  // off the fraction.
  if (std::lround(axis) == value) return;
  axis = value;
  canvas_->userScrollTo(origin);
}

bool TPDesktopScrollView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != canvas_) return QWidget::eventFilter(watched, event);
  // Syncing at paint time means that code which moves the viewport need not notify this view, as
  // long as the canvas repaints.
  if (event->type() == QEvent::Paint) followCanvas();
  if (event->type() == QEvent::ShortcutOverride && isScrollKey(*static_cast<QKeyEvent*>(event))) {
    // The scroll view's keys are its own while the page has the focus, before any shortcut of the window: they
    // reach it through the canvas, which passes on what it does not take.
    event->accept();
    // Qt delivers an accepted override as an ordinary key press instead of triggering a shortcut.
    // Returning true keeps the canvas from handling the override itself.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool TPDesktopScrollView::isScrollKey(const QKeyEvent& event) {
  // Qt sets the keypad flag on arrow keys on macOS, so leaving it in would make them fail the
  // NoModifier test below.
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  switch (event.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus:
    case Qt::Key_0: return modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    case Qt::Key_Home:
    case Qt::Key_End: return modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Left: return modifiers == Qt::NoModifier;
    default: return false;
  }
}

void TPDesktopScrollView::keyPressEvent(QKeyEvent* event) {
  // Keys refused here go to the base class, so this test and eventFilter must agree on what a
  // scroll key is; both ask isScrollKey.
  if (canvas_ == nullptr || isHidden() || !isScrollKey(*event)) return QWidget::keyPressEvent(event);
  // Plus comes with Shift on most layouts.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
  const viewer::Box visible = canvas_->viewport().visible();
  // A page step is one line short of the visible height, which keeps a strip of the old view in
  // sight. In a very low view it is still one line.
  const double page = std::max(kLineStep, visible.height - kLineStep);
  const Point origin = canvas_->viewport().origin();
  auto scrollBy = [&](double dx, double dy) { canvas_->userScrollTo({origin.x + dx, origin.y + dy}); };
  if (modifiers == Qt::ControlModifier) {
    // Zooming is anchored at the centre of the view, since a key press has no pointer position to
    // hold still.
    const Point centre = canvas_->viewport().centre();
    switch (event->key()) {
      case Qt::Key_Plus:
      case Qt::Key_Equal: canvas_->setZoomValue(canvas_->zoom() * kZoomStep, centre); return;
      case Qt::Key_Minus: canvas_->setZoomValue(canvas_->zoom() / kZoomStep, centre); return;
      case Qt::Key_0: canvas_->fitWidth(); return;
      case Qt::Key_Home: scrollBy(0, -origin.y); return;
      // This target lies beyond the last scroll position, so it relies on userScrollTo to limit
      // it.
      case Qt::Key_End: scrollBy(0, canvas_->viewport().contentHeight()); return;
      default: break;
    }
  }
  if (modifiers == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_PageDown: scrollBy(0, page); return;
      case Qt::Key_PageUp: scrollBy(0, -page); return;
      case Qt::Key_Home: scrollBy(0, -origin.y); return;
      case Qt::Key_End: scrollBy(0, canvas_->viewport().contentHeight()); return;
      case Qt::Key_Down: scrollBy(0, kLineStep); return;
      case Qt::Key_Up: scrollBy(0, -kLineStep); return;
      case Qt::Key_Right: scrollBy(kLineStep, 0); return;
      case Qt::Key_Left: scrollBy(-kLineStep, 0); return;
      default: break;
    }
  }
  QWidget::keyPressEvent(event);
}

bool TPDesktopScrollView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    magnifyWithEvent(*static_cast<QNativeGestureEvent*>(event));
    // Accepted even when the view is hidden or has no canvas, so the gesture does not go on to the
    // parent.
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

// ---- Watermark -------------------------------------------------------------------------------------------------

TPWatermarkView::TPWatermarkView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Only the label's glyphs are painted, so whatever lies beneath stays visible between them.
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
      // Each label turns about its own grid point. Without save and restore, the shifts and
      // rotations would add up from one label to the next.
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
  // Rotation counts quarter turns: 1 or 3 shows a 612 by 792 page as 792 by 612, while 0 or 2
  // keeps its size.
  if (page.rotation % 2 == 1) return {page.size.height, page.size.width};
  return page.size;
}

TPDesktopPreview::TPDesktopPreview(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TPDesktopPreview::draw(QPainter& painter, const QRectF& bounds, const QRectF& dirty) const {
  if (page == nullptr) return;
  const PageSize shown = displayedSize(*page);
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(shown.width > 0) || !(shown.height > 0)) return;
  // The smaller ratio makes the whole page fit: 600 by 800 in 300 by 300 gives min(0.5, 0.375), so
  // the frame is 225 by 300.
  const double scale = std::min(bounds.width() / shown.width, bounds.height() / shown.height);
  if (!(scale > 0)) return;
  painter.save();
  painter.translate(bounds.topLeft());
  const QRectF local(0, 0, bounds.width(), bounds.height());
  // The dirty rectangle is in the caller's coordinates and must be shifted like the painter's
  // origin before it can clip.
  const QRectF clip = dirty.translated(-bounds.topLeft()).intersected(local);
  painter.setClipRect(clip);
  painter.fillRect(local, Qt::white);
  // The image is stretched over the bounds, while text and marks use the frame. They line up when
  // the bounds have the page's proportions, as layoutContent arranges.
  if (!background_.isNull()) painter.drawImage(local, background_);
  const viewer::Box frame{0, 0, shown.width * scale, shown.height * scale};
  const int rotation = static_cast<int>(page->rotation % 4);
  if (pageText != nullptr) pageText->drawPage(painter, pageIndex, frame, rotation, clip);
  // Two passes so that Tape always lies over every other mark.
  for (bool tape : {false, true}) {
    for (const drawing::Mark& mark : page->marks) {
      if ((mark.tool == drawing::Tool::tape) != tape) continue;
      try {
        // The mark gets the unrotated page size with the rotation beside it, while the frame
        // already has the displayed proportions.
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
  // Without a page the inner preview keeps its old geometry, so this has to run again once a page
  // is set.
  if (content_->page == nullptr) return;
  const PageSize shown = displayedSize(*content_->page);
  if (!(shown.width > 0) || !(shown.height > 0)) return;
  const double scale = std::min(width() / shown.width, height() / shown.height);
  const double w = shown.width * scale;
  const double h = shown.height * scale;
  // In a 400 by 300 view, a 600 by 800 page becomes 225 by 300 with its left edge at 87.5, before
  // rounding to whole pixels.
  content_->setGeometry(QRectF((width() - w) / 2, (height() - h) / 2, w, h).toRect());
  // A new page of the same size leaves the geometry unchanged, which alone would cause no repaint.
  content_->update();
}

}  // namespace tolvo_pdf::macos
