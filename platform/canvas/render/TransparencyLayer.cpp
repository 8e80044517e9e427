#include "platform/canvas/render/TransparencyLayer.h"

#include "core/base/Error.h"

namespace tolvo_pdf::macos {

TransparencyLayer::TransparencyLayer(QPainter& target, const QRectF& bounds, double opacity, bool active,
                                     const char* failure)
    : target_(target), opacity_(opacity) {
  if (!active) return;
  const QTransform device = target.deviceTransform();
  QRectF pixels = device.mapRect(bounds);
  if (target.hasClipping()) pixels &= device.mapRect(target.clipBoundingRect());
  const QRect raster = pixels.toAlignedRect();
  if (raster.isEmpty()) {
    // Nothing of the layer can show: draw into an empty raster rather than onto the target.
    image_ = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
  } else {
    image_ = QImage(raster.size(), QImage::Format_ARGB32_Premultiplied);
  }
  require(!image_.isNull(), failure);
  image_.fill(Qt::transparent);
  const qreal ratio = target.device()->devicePixelRatioF();
  image_.setDevicePixelRatio(ratio);
  origin_ = raster.isEmpty() ? QPoint() : raster.topLeft();
  if (raster.isEmpty()) opacity_ = 0;
  layer_ = std::make_unique<QPainter>(&image_);
  layer_->setRenderHints(target.renderHints());
  // The layer's device pixels are the target's, moved by the raster's origin.
  layer_->setWorldTransform(target.worldTransform() *
                            QTransform::fromTranslate(-origin_.x() / ratio, -origin_.y() / ratio));
}

TransparencyLayer::~TransparencyLayer() {
  try {
    end();
  } catch (...) {
    // Compositing allocates nothing that can throw; an error here must not leave a destructor.
  }
}

void TransparencyLayer::end() {
  if (!layer_) return;
  layer_->end();
  layer_.reset();
  if (opacity_ <= 0) return;
  const qreal ratio = image_.devicePixelRatio();
  target_.save();
  target_.setWorldTransform(QTransform());
  target_.setOpacity(opacity_);
  target_.drawImage(QPointF(origin_.x() / ratio, origin_.y() / ratio), image_);
  target_.restore();
}

}  // namespace tolvo_pdf::macos
