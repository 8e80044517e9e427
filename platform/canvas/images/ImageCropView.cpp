/*
 * Holds a crop draft as fractions of the image and edits it on screen. `mapped` turns fractions
 * into view points for painting and hit testing, and `dragTo` inverts that map to turn the pointer
 * back into fractions. A press picks one of the four handles, moves shift the two edges that meet
 * there, and a release lets go. Buttons and keys both end in `finish`, which hands the draft or
 * nothing to `finished` unless `close` came first.
 */
#include "platform/canvas/images/ImageCropView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace tolvo_pdf::macos {
namespace {

constexpr double kCropBarGap = 18;
constexpr double kCropBarMargin = 8;
// Measured from the visible bottom up to the bar's top edge: the bar is 40 high, which leaves 12
// clear below it.
constexpr double kCropBarBottomReserve = 52;
// Measured from the visible right edge to the bar's left edge: the bar's width of 108 plus the
// margin of 8, so it must change with either of them.
constexpr double kCropBarRightReserve = 116;
constexpr double kCropBarRadius = 9;
constexpr double kDimAlpha = 0.4;
constexpr double kThirdsAlpha = 0.7;
constexpr double kThirdsWidth = 0.7;
constexpr double kOutlineWidth = 2;
constexpr double kHandleRadius = 2;
constexpr int kIconSide = 20;

QPointF toQt(Point p) { return {p.x, p.y}; }

QColor accentColor(const QWidget& widget) { return widget.palette().color(QPalette::Highlight); }

/// The two button pictures: a cross and a check mark.
QIcon symbolIcon(bool check, const QColor& color) {
  // The pixmap has twice the pixels at a device pixel ratio of 2, so the strokes below are given
  // in a 20 by 20 space and stay sharp on dense screens.
  QPixmap pixmap(kIconSide * 2, kIconSide * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (check) {
    painter.drawPolyline(QPolygonF({QPointF(4, 10.5), QPointF(8.5, 15), QPointF(16, 5.5)}));
  } else {
    painter.drawLine(QPointF(5, 5), QPointF(15, 15));
    painter.drawLine(QPointF(15, 5), QPointF(5, 15));
  }
  return QIcon(pixmap);
}

}  // namespace

ImageCropView::ImageCropView(QWidget* parent, const std::array<Point, 4>& corners, const QRectF& visible)
    : QWidget(parent), corners_(corners) {
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName("Crop image: drag the corners, then Apply or Cancel");
  // The view starts at the parent's origin, so corners given in the parent's coordinates serve
  // unchanged as this widget's own.
  setGeometry(parent ? parent->rect() : QRect());

  actions_ = new QWidget(this);
  actions_->setAutoFillBackground(false);
  actions_->setAttribute(Qt::WA_StyledBackground, true);
  actions_->setStyleSheet(QString("background: palette(window); border-radius: %1px;").arg(kCropBarRadius));
  // The mean of the four corners is the centre even of a rotated image, and since y grows
  // downwards the largest y is its lowest point.
  double meanX = 0, lowest = 0;
  for (const Point& corner : corners_) {
    meanX += corner.x / 4;
    lowest = std::max(lowest, corner.y);
  }
  // Centred under the image, kept inside the visible part on the left and right, and above its bottom.
  double x = meanX - kCropBarWidth / 2;
  if (x < visible.x() + kCropBarMargin) {
    x = visible.x() + kCropBarMargin;
  } else if (x > visible.x() + visible.width() - kCropBarRightReserve) {
    // The left margin wins when the visible part is too narrow for both: with x from 0 to 100 the
    // right limit is -16, so the bar goes to 8.
    x = std::max(visible.x() + visible.width() - kCropBarRightReserve, visible.x() + kCropBarMargin);
  }
  // Example: with 600 points visible from 0 and the image ending at 590, 608 exceeds the limit of
  // 548, so the bar moves up to 548 and lies over the image.
  double y = lowest + kCropBarGap;
  if (y > visible.y() + visible.height() - kCropBarBottomReserve)
    y = visible.y() + visible.height() - kCropBarBottomReserve;
  actions_->setGeometry(QRectF(x, y, kCropBarWidth, kCropBarHeight).toRect());

  // `at` is the offset inside the bar. The buttons are children of the bar, so hiding it hides
  // both, and Qt deletes them with it.
  auto button = [&](bool check, const char* label, double at) {
    auto* b = new QToolButton(actions_);
    b->setAutoRaise(true);
    b->setIcon(symbolIcon(check, palette().color(QPalette::WindowText)));
    b->setIconSize(QSize(kIconSide, kIconSide));
    b->setToolTip(label);
    b->setAccessibleName(label);
    b->setAccessibleDescription(label);
    b->setGeometry(QRectF(at, 0, kCropButtonWidth, kCropBarHeight).toRect());
    return b;
  };
  cancel_ = button(false, "Cancel crop", 0);
  apply_ = button(true, "Apply crop", kCropButtonWidth);
  connect(cancel_, &QToolButton::clicked, this, [this] { cancelCrop(); });
  connect(apply_, &QToolButton::clicked, this, [this] { applyCrop(); });
}

// Corner 0 is the origin, the edge to corner 1 is u and the edge to corner 3 is v. Corner 2 is not
// read, so the corners must form a parallelogram. With corners (100,100), (300,100), (300,200),
// (100,200), the fractions (0.5, 0.25) give (200, 125).
Point ImageCropView::mapped(double u, double v) const {
  const Point& o = corners_[0];
  return {o.x + (corners_[1].x - o.x) * u + (corners_[3].x - o.x) * v,
          o.y + (corners_[1].y - o.y) * u + (corners_[3].y - o.y) * v};
}

// The order here fixes the meaning of `handle_`: index 0 is left-top, 1 right-top, 2 right-bottom,
// 3 left-bottom, and `dragTo` relies on it.
std::array<Point, 4> ImageCropView::cropCorners() const {
  return {mapped(crop_.left, crop_.top), mapped(crop_.right, crop_.top), mapped(crop_.right, crop_.bottom),
          mapped(crop_.left, crop_.bottom)};
}

// `isHidden` reads the bar's own flag; `isVisible` would also be false while this view itself is
// not shown.
bool ImageCropView::showsActions() const { return !actions_->isHidden(); }

void ImageCropView::setShowsActions(bool shows) { actions_->setHidden(!shows); }

void ImageCropView::finish(std::optional<ImageCrop> result) {
  // Delivering a result does not set `closed_`; only `close` does, so a handler that wants no
  // further result has to call it.
  if (closed_ || !finished) return;
  // The handler removes this view; it stays alive until the event loop deletes it.
  const auto handler = finished;
  handler(result);
}

void ImageCropView::applyCrop() { finish(crop_); }

void ImageCropView::cancelCrop() { finish(std::nullopt); }

void ImageCropView::resetCrop() {
  crop_ = ImageCrop{};
  update();
}

void ImageCropView::close() {
  closed_ = true;
  hide();
}

void ImageCropView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const std::array<Point, 4> draft = cropCorners();
  QPolygonF image, inner;
  for (const Point& p : corners_) image << toQt(p);
  for (const Point& p : draft) inner << toQt(p);
  QPainterPath dim;
  // With the odd-even rule the area inside both polygons counts twice and stays unfilled, so only
  // the ring between image edge and draft is dimmed.
  dim.setFillRule(Qt::OddEvenFill);
  dim.addPolygon(image);
  dim.closeSubpath();
  dim.addPolygon(inner);
  dim.closeSubpath();
  painter.fillPath(dim, QColor::fromRgbF(0, 0, 0, kDimAlpha));

  const QColor accent = accentColor(*this);
  painter.setPen(QPen(accent, kOutlineWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolygon(inner);

  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, kThirdsAlpha), kThirdsWidth));
  const ImageCrop& c = crop_;
  for (double t : {1.0 / 3, 2.0 / 3}) {
    // The thirds are taken in fractions and then mapped, so the lines follow a rotated image: a
    // draft from 0.1 to 0.7 gets lines at 0.3 and 0.5.
    const double u = c.left + (c.right - c.left) * t;
    const double v = c.top + (c.bottom - c.top) * t;
    painter.drawLine(toQt(mapped(u, c.top)), toQt(mapped(u, c.bottom)));
    painter.drawLine(toQt(mapped(c.left, v)), toQt(mapped(c.right, v)));
  }

  painter.setPen(QPen(accent, 1));
  painter.setBrush(Qt::white);
  for (const Point& p : draft) {
    painter.drawRoundedRect(
        QRectF(p.x - kCropHandleSide / 2, p.y - kCropHandleSide / 2, kCropHandleSide, kCropHandleSide), kHandleRadius,
        kHandleRadius);
  }
}

void ImageCropView::mousePressEvent(QMouseEvent* event) {
  // A press that misses all handles leaves -1, which makes the following moves do nothing.
  handle_ = -1;
  const std::array<Point, 4> draft = cropCorners();
  const QPointF at = event->position();
  for (std::size_t i = 0; i < draft.size(); ++i) {
    // The reach of 16 is wider than the painted handle, so the reaches of a small draft's corners
    // can overlap; the first in corner order then wins.
    if (std::hypot(draft[i].x - at.x(), draft[i].y - at.y()) < kCropHandleReach) {
      handle_ = static_cast<std::int64_t>(i);
      break;
    }
  }
  event->accept();  // the canvas underneath never sees a press on the crop view
}

// Solves d = u·a + v·b by Cramer's rule, where a and b are the image edges leaving corner 0. With
// edges (200, 0) and (0, 100) and a pointer offset of (100, 25), det is 20000, u is 0.5 and v is
// 0.25.
void ImageCropView::dragTo(Point point) {
  const Point& o = corners_[0];
  const Point a{corners_[1].x - o.x, corners_[1].y - o.y};
  const Point b{corners_[3].x - o.x, corners_[3].y - o.y};
  const Point d{point.x - o.x, point.y - o.y};
  const double det = a.x * b.y - b.x * a.y;
  // A zero determinant means the image has no area, so no unique fractions exist and the draft
  // stays as it was.
  if (!std::isfinite(det) || det == 0) return;
  const double u = (d.x * b.y - b.x * d.y) / det;
  const double v = (a.x * d.y - d.x * a.y) / det;
  if (!std::isfinite(u) || !std::isfinite(v)) return;
  // Each handle moves one vertical and one horizontal edge while the opposite ones stay put. The
  // clamps keep the draft inside 0..1 and at least 0.02 wide and high: with left at 0.3, dragging
  // the right edge to 0.1 stops it at 0.32.
  if (handle_ == 0 || handle_ == 3) crop_.left = std::clamp(u, 0.0, crop_.right - kMinCropFraction);
  if (handle_ == 1 || handle_ == 2) crop_.right = std::clamp(u, crop_.left + kMinCropFraction, 1.0);
  if (handle_ == 0 || handle_ == 1) crop_.top = std::clamp(v, 0.0, crop_.bottom - kMinCropFraction);
  if (handle_ == 2 || handle_ == 3) crop_.bottom = std::clamp(v, crop_.top + kMinCropFraction, 1.0);
  update();
}

void ImageCropView::mouseMoveEvent(QMouseEvent* event) {
  // The corner goes to the pointer itself, so a handle grabbed off its centre jumps by that
  // distance on the first move.
  if (handle_ >= 0) dragTo({event->position().x(), event->position().y()});
  event->accept();
}

void ImageCropView::mouseReleaseEvent(QMouseEvent* event) {
  handle_ = -1;
  event->accept();
}

void ImageCropView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape: cancelCrop(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: applyCrop(); return;
    default: QWidget::keyPressEvent(event);
  }
}

void ImageCropView::wheelEvent(QWheelEvent* event) {
  // The corners are fixed in the canvas's view: the page must not scroll under an open crop.
  event->accept();
}

}  // namespace tolvo_pdf::macos
