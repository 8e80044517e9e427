#pragma once

#include <QPainter>
#include <QRectF>
#include <memory>
#include <vector>

#include "core/drawing/Image.h"
#include "platform/canvas/tiles/TilePipeline.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

inline constexpr const char* kEmptyStateTitle = "Your next chapter starts here";
inline constexpr const char* kEmptyStateSubtitle = "Open a PDF, or choose the sample document from the File menu.";

/// Draws one tile into `target` (strip coordinates) without copying its pixels: the painter's image shares the
/// tile's bytes and keeps the tile alive while it draws. Only the part inside `dirty` is touched, without
/// interpolation. False when nothing could be drawn.
bool drawTileImage(QPainter& painter, const std::shared_ptr<const Image>& image, const QRectF& target,
                   const QRectF& dirty);

/// What the bottom of the drawing pass shows in one rectangle of a strip with pages: the sheets of the pages that
/// meet it and the cached previews and sharp tiles over it, in drawing order. The images are shared with the tile
/// cache, so a scene may be painted on another thread while the cache moves on.
struct PageScene {
  struct Picture {
    std::shared_ptr<const Image> image;
    QRectF rect;  ///< strip coordinates
  };
  std::vector<QRectF> sheets;
  std::vector<Picture> previews;
  std::vector<Picture> tiles;
};

/// The scene of `dirty`, taken from the tile cache (which counts each image as used). Main thread.
PageScene pageScene(const QRectF& dirty, const CanvasViewport& viewport, TilePipeline& tiles);
/// Paints `scene` over `dirty`: the background, the sheets, the previews and the sharp tiles. Answers whether
/// every sharp tile drew. Any thread, for a painter on an image.
bool paintPageScene(QPainter& painter, const QRectF& dirty, const PageScene& scene);

/// The bottom of the drawing pass: the background, the page sheets, the previews and the sharp tiles of the pages
/// that meet `dirty`; without pages, the empty state centred on `visible`. Answers whether every sharp tile that
/// was drawn drew. Main thread.
bool drawPages(QPainter& painter, const QRectF& dirty, const QRectF& visible, const CanvasViewport& viewport,
               TilePipeline& tiles);

}  // namespace tolvo_pdf::macos
