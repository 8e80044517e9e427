#pragma once

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <functional>

namespace tolvo_pdf::macos {

/// The pixels the viewport last showed, so that a frame repaints only what was marked and a scroll moves what is
/// already painted and repaints only the strip that comes into view.
///
/// Rectangles are widget (logical) coordinates; the image has the widget's device pixel ratio, and what is stale is
/// kept in device pixels so that a repaint covers whole pixels. A stale part is painted by the caller's pass the
/// next time it is presented; parts that are not stale are copied as they are, so every change of what the
/// viewport shows must be marked here. Main thread.
class ViewportBuffer {
 public:
  /// Paints widget rectangle `rect` (device-pixel aligned) onto `painter`, whose coordinates are the widget's.
  using Paint = std::function<void(QPainter& painter, const QRectF& rect)>;

  void invalidate(const QRectF& rect);
  void invalidateAll();
  /// Moves the kept pixels by (`dx`, `dy`) widget units, as the content moves when the viewport scrolls; what
  /// comes into view becomes stale. False (and everything stale) unless the move is whole device pixels and less
  /// than the buffer.
  bool scroll(double dx, double dy);
  /// Brings the stale parts of `region` up to date with `paint`, then copies `region` onto `target`. A buffer of
  /// another size or pixel ratio starts over, all stale.
  void present(QPainter& target, const QRegion& region, QSize size, double pixelRatio, const Paint& paint);

  /// The buffer's pixels (device pixels, the widget's ratio); empty before the first frame.
  const QImage& image() const { return image_; }
  const QRegion& stale() const { return stale_; }

 private:
  QRect deviceRect(const QRectF& rect) const;

  QImage image_;
  double ratio_ = 1;
  QRegion stale_;  ///< device pixels
};

}  // namespace tolvo_pdf::macos
