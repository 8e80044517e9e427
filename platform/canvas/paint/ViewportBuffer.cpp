/*
 * Keeps a device-pixel image of the view between frames and repaints only its stale part.
 * Invalidation and scrolling add to the stale region; present paints what is both stale and
 * wanted, then copies the wanted pixels to the target. The image is created by present, so until
 * then invalidation and scrolling have nothing to act on.
 */
#include "platform/canvas/paint/ViewportBuffer.h"

#include <cmath>
#include <cstring>

namespace tolvo_pdf::macos {

namespace {

/// A device offset that is whole to within rounding noise of the scroll arithmetic.
constexpr double kWholePixelTolerance = 1e-7;

}  // namespace

QRect ViewportBuffer::deviceRect(const QRectF& rect) const {
  const QRectF scaled(rect.left() * ratio_, rect.top() * ratio_, rect.width() * ratio_, rect.height() * ratio_);
  // Rounds outwards so that partly covered pixels are included: at ratio 2, a span from 1.25 to
  // 2.25 scales to 2.5 to 4.5 and becomes pixels 2 up to 5.
  return scaled.toAlignedRect();
}

void ViewportBuffer::invalidate(const QRectF& rect) {
  if (image_.isNull() || rect.isEmpty()) return;
  stale_ += deviceRect(rect) & image_.rect();
}

void ViewportBuffer::invalidateAll() { stale_ = image_.isNull() ? QRegion() : QRegion(image_.rect()); }

bool ViewportBuffer::scroll(double dx, double dy) {
  if (image_.isNull()) return false;
  const double deviceX = dx * ratio_, deviceY = dy * ratio_;
  const double wholeX = std::round(deviceX), wholeY = std::round(deviceY);
  const int width = image_.width(), height = image_.height();
  // Pixels can move only by whole steps: 0.5 at ratio 2 is one pixel, but at ratio 1 it
  // invalidates everything. The negated tests also send NaN this way, before the casts to int.
  if (!(std::abs(deviceX - wholeX) <= kWholePixelTolerance && std::abs(deviceY - wholeY) <= kWholePixelTolerance) ||
      !(std::abs(wholeX) < width && std::abs(wholeY) < height)) {
    invalidateAll();
    return false;
  }
  const int sx = static_cast<int>(wholeX), sy = static_cast<int>(wholeY);
  if (sx == 0 && sy == 0) return true;
  // Rows move in the order that never overwrites a row before it is read; within a row memmove handles overlap.
  const qsizetype stride = image_.bytesPerLine();
  uchar* bits = image_.bits();
  const int rows = height - std::abs(sy);
  const std::size_t bytes = static_cast<std::size_t>(width - std::abs(sx)) * 4;
  const int fromColumn = sx >= 0 ? 0 : -sx, toColumn = sx >= 0 ? sx : 0;
  for (int i = 0; i < rows; ++i) {
    // With 100 rows and sy 10, rows 89 down to 0 move to 99 down to 10. Moving up, the copy runs
    // from the top instead.
    const int row = sy > 0 ? rows - 1 - i : i;
    const int from = sy >= 0 ? row : row - sy;
    const int to = sy >= 0 ? row + sy : row;
    std::memmove(bits + to * stride + toColumn * 4, bits + from * stride + fromColumn * 4, bytes);
  }
  // Stale pixels moved with the rest, so their region must follow before the uncovered bands are
  // added.
  stale_.translate(sx, sy);
  stale_ &= image_.rect();
  // What came into view: the band the move uncovered on each axis.
  if (sx > 0) stale_ += QRect(0, 0, sx, height);
  if (sx < 0) stale_ += QRect(width + sx, 0, -sx, height);
  if (sy > 0) stale_ += QRect(0, 0, width, sy);
  if (sy < 0) stale_ += QRect(0, height + sy, width, -sy);
  return true;
}

void ViewportBuffer::present(QPainter& target, const QRegion& region, QSize size, double pixelRatio,
                             const Paint& paint) {
  const QSize device(static_cast<int>(std::ceil(size.width() * pixelRatio)),
                     static_cast<int>(std::ceil(size.height() * pixelRatio)));
  if (device.isEmpty()) return;
  if (image_.size() != device || ratio_ != pixelRatio) {
    // The new image's pixels are uninitialised, so all of it is made stale and paint must fill
    // every rectangle it is given.
    image_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(pixelRatio);
    ratio_ = pixelRatio;
    invalidateAll();
  }
  QRegion wanted;
  for (const QRect& rect : region) wanted += deviceRect(QRectF(rect)) & image_.rect();
  // Stale areas outside the requested region stay stale until a later frame asks for them.
  const QRegion due = stale_ & wanted;
  if (!due.isEmpty()) {
    QPainter painter(&image_);
    for (const QRect& rect : due) {
      const QRectF logical(rect.left() / ratio_, rect.top() / ratio_, rect.width() / ratio_, rect.height() / ratio_);
      painter.save();
      paint(painter, logical);
      painter.restore();
      // Only what was painted stops being stale: a pass that throws leaves the rest for the next frame.
      stale_ -= rect;
    }
  }
  target.save();
  // Copies the kept pixels over the target as they are, without blending. The destination is in
  // logical units, the source in device pixels.
  target.setCompositionMode(QPainter::CompositionMode_Source);
  target.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (const QRect& rect : wanted) {
    const QRectF logical(rect.left() / ratio_, rect.top() / ratio_, rect.width() / ratio_, rect.height() / ratio_);
    target.drawImage(logical, image_, QRectF(rect));
  }
  target.restore();
}

}  // namespace tolvo_pdf::macos
