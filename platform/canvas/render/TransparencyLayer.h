#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <memory>

namespace tolvo_pdf::macos {

/// A group of primitives composited as one. While a layer is active, its `painter()` draws into an offscreen
/// premultiplied raster that covers `bounds` ∩ the target's clip, in the target's device pixels and with the
/// target's transform and render hints; `end()` then draws that raster onto the target once, with the given
/// opacity and the target's composition mode. So a translucent stroke whose pieces overlap keeps one even tone.
///
/// An inactive layer (made with `active` false) draws straight into the target. `end()` runs at most once and the
/// destructor calls it, also while an error passes. Main thread, or the one thread that owns the target.
class TransparencyLayer {
 public:
  /// Begins a layer when `active`. Throws `failure` when the raster cannot be made.
  TransparencyLayer(QPainter& target, const QRectF& bounds, double opacity, bool active = true,
                    const char* failure = "Cannot allocate transparency layer");
  ~TransparencyLayer();
  TransparencyLayer(const TransparencyLayer&) = delete;
  TransparencyLayer& operator=(const TransparencyLayer&) = delete;

  /// Where to draw: the layer's painter while active, else the target.
  QPainter& painter() { return layer_ ? *layer_ : target_; }
  bool active() const { return layer_ != nullptr; }

  /// Composites the layer onto the target, once; afterwards `painter()` is the target.
  void end();

 private:
  QPainter& target_;
  double opacity_;
  QImage image_;
  QPoint origin_;  ///< of the raster, in device pixels of the target
  std::unique_ptr<QPainter> layer_;
};

}  // namespace tolvo_pdf::macos
