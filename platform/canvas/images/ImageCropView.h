#pragma once

#include <QRectF>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/drawing/Geometry.h"

class QToolButton;

namespace tolvo_pdf::macos {

/// Geometry of the crop view, in view points.
constexpr double kCropHandleReach = 16;
constexpr double kCropHandleSide = 10;
constexpr double kMinCropFraction = 0.02;
constexpr double kCropBarWidth = 108;
constexpr double kCropBarHeight = 40;
constexpr double kCropButtonWidth = 54;

/// The interactive crop of one image: an overlay over the whole canvas that dims the image outside the draft,
/// outlines the draft with thirds, and lets the user drag its four corners; Cancel and Apply buttons sit under the
/// image. The draft is a crop of the part of the image that the four corners frame, so a second crop composes with
/// the first. Escape cancels and Return applies. `finished` hears the draft on Apply and nothing on Cancel; after
/// `close` neither calls it. Main thread only.
class ImageCropView final : public QWidget {
 public:
  /// `corners` are the image's corners in the parent's coordinates, in the mark's order (top-left, top-right,
  /// bottom-right, bottom-left of the unrotated picture); `visible` is the part of the parent that is seen.
  ImageCropView(QWidget* parent, const std::array<Point, 4>& corners, const QRectF& visible);

  /// The draft's corners: mapped(left, top), mapped(right, top), mapped(right, bottom), mapped(left, bottom).
  std::array<Point, 4> cropCorners() const;
  /// The affine map of the unit square onto the image.
  Point mapped(double u, double v) const;
  const std::array<Point, 4>& corners() const { return corners_; }
  const ImageCrop& draft() const { return crop_; }
  bool showsActions() const;
  void setShowsActions(bool shows);
  /// The bar of the two buttons (for placement checks).
  QWidget* actionBar() const { return actions_; }
  QToolButton* cancelButton() const { return cancel_; }
  QToolButton* applyButton() const { return apply_; }

  void applyCrop();
  void cancelCrop();
  /// The draft becomes the whole framed part again.
  void resetCrop();
  /// Stops the view from ever calling `finished` again (it is being removed).
  void close();

  std::function<void(std::optional<ImageCrop>)> finished;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void finish(std::optional<ImageCrop> result);
  void dragTo(Point point);

  std::array<Point, 4> corners_;
  ImageCrop crop_;
  std::int64_t handle_ = -1;
  QWidget* actions_ = nullptr;
  QToolButton* cancel_ = nullptr;
  QToolButton* apply_ = nullptr;
  bool closed_ = false;
};

}  // namespace tolvo_pdf::macos
