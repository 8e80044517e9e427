#pragma once

#include <QPainter>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/drawing/Image.h"
#include "core/drawing/viewer/PageLayout.h"
#include "core/drawing/viewer/ZoomView.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/CanvasTypes.h"
#include "platform/canvas/input/PointerReceiver.h"
#include "platform/canvas/viewport/CanvasViewport.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf {
class Document;
}

namespace tolvo_pdf::macos {

/// Geometry of the Zoom View target on the canvas (view points unless noted).
constexpr double kZoomResizeReach = 12;
constexpr double kZoomResizeDisc = 10;
constexpr double kZoomTargetFillAlpha = 0.06;
constexpr double kZoomTargetOutline = 1.5;
constexpr double kZoomTargetRedrawMargin = 8;
constexpr double kZoomRevealMargin = 16;
constexpr double kMinZoomScaleFactor = 0.01;
constexpr double kZoomLineStartDrop = 0.05;  ///< unit page height below half the region, on a new page
constexpr double kMaxZoomRenderSide = 4096;  ///< pixels a side requested
constexpr double kMaxZoomRasterSide = 65535;

/// The Zoom View's side on the canvas: the target region on one page, drawn as a tinted rectangle with a resize
/// disc, moved and resized with the pointer or a pinch, advanced along lines like a typewriter carriage (onto the
/// next page when one is full), and rendered off the main thread for the pane. The region geometry is the core's.
///
/// While a region is set it takes every press (`claimsPress`), whatever the tool; the drag that follows is
/// `active`. Renders are superseded by every newer request, a region change, a new document and the end of the
/// canvas; a superseded render never calls its completion. Main thread, except the render step on the worker.
class ZoomTarget final : public PointerReceiver {
 public:
  /// What the target needs of the canvas beyond its services: the shown document, a place for render errors (the
  /// status line) and scrolling a strip rectangle into view.
  struct Host {
    std::function<std::shared_ptr<const Document>()> document;
    std::function<void(const std::string&)> renderError;
    std::function<void(const viewer::Box&)> reveal;
  };
  /// (image or null, error or none, the part of the region the image covers as fractions of the region).
  using RenderCompletion =
      std::function<void(std::shared_ptr<const Image>, std::optional<std::string>, const viewer::Box&)>;

  ZoomTarget(const CanvasViewport& viewport, CanvasServices& canvas, GenerationToken& renderToken,
             std::shared_ptr<SerialQueue> worker, Host host);

  const std::optional<editor::ZoomRegion>& zoomRegion() const { return region_; }
  /// "Invalid Zoom View target", "Zoom View page is unavailable"; an equal region changes nothing.
  void setZoomRegion(const std::optional<editor::ZoomRegion>& region);
  /// The region in strip coordinates; the zero rectangle without one.
  viewer::Box zoomRegionViewRect() const;
  void advanceZoomRegion(const editor::ZoomWritingSettings& settings, bool nextLine, bool backwards);

  void beginZoomTargetAt(Point point);
  void extendZoomTargetAt(Point point);
  /// One pinch step while a region is set: resizes the region.
  void pinch(double magnification, bool began, bool cancelled);
  void drawZoomTarget(QPainter& painter, const QRectF& dirty) const;
  /// Runs `draw` with `painter` (clipped to `target`) mapping the region's strip rectangle onto `target`, and
  /// hands it that rectangle; nothing without a region or pages, or onto an empty `target`.
  void drawRegionOnto(QPainter& painter, const QRectF& target,
                      const std::function<void(QPainter&, const QRectF&)>& draw) const;
  void renderZoomRegion(double pixelWidth, double pixelHeight, RenderCompletion completion);
  /// A document was shown or closed: no region, no drag.
  void documentChanged();
  bool dragging() const { return dragOriginal_.has_value(); }

  // PointerReceiver.
  void begin(const Press& press) override { beginZoomTargetAt(press.point); }
  void extend(Point point, bool) override { extendZoomTargetAt(point); }
  void end(Point point, bool) override;
  bool active() const override { return dragging(); }
  void cancel() override { dragOriginal_.reset(); }
  bool claimsPress() const override;

 private:
  int rotation(int page) const { return viewport_.rotationForPage(page); }
  PageSize size(int page) const { return viewport_.sizes()[static_cast<std::size_t>(page)]; }
  const viewer::Box& box(int page) const { return viewport_.layout().pages[static_cast<std::size_t>(page)]; }
  editor::ZoomRegion carriedTo(const editor::ZoomRegion& region, int page) const;

  const CanvasViewport& viewport_;
  CanvasServices& canvas_;
  GenerationToken& renderToken_;
  std::shared_ptr<SerialQueue> worker_;
  Host host_;
  std::optional<editor::ZoomRegion> region_;
  std::optional<editor::ZoomRegion> dragOriginal_;
  Point dragStart_;
  bool resizing_ = false;
};

}  // namespace tolvo_pdf::macos
