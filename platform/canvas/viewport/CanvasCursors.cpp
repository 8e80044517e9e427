/*
 * Paints a ring in device pixels and wraps it as a mouse cursor centred on the ring.
 */
#include "platform/canvas/viewport/CanvasCursors.h"

#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace tolvo_pdf::macos {
namespace {

constexpr double kRingInset = 3;
constexpr double kHaloWidth = 3;
constexpr double kRingWidth = 1;

}  // namespace

QImage eraserRingImage(double radius, double scale) {
  const double side = 2 * radius + 2 * kRingInset;
  // Rounded up so that a fractional size keeps its last row: radius 10.2 at scale 2 gives 26.4
  // points, 52.8 and so 53 pixels.
  const int pixels = static_cast<int>(std::ceil(side * scale));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  // Set before the painter opens, so that the drawing below is in points, not pixels.
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QRectF ring(kRingInset, kRingInset, 2 * radius, 2 * radius);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, kHaloWidth));
  painter.drawEllipse(ring);
  painter.setPen(QPen(Qt::black, kRingWidth));
  painter.drawEllipse(ring);
  return image;
}

QCursor eraserRingCursor(double radius, double scale) {
  const QPixmap pixmap = QPixmap::fromImage(eraserRingImage(radius, scale));
  const int hot = static_cast<int>(std::lround(radius + kRingInset));
  return QCursor(pixmap, hot, hot);
}

}  // namespace tolvo_pdf::macos
