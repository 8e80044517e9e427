#pragma once

#include <QPainter>
#include <QRectF>
#include <memory>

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

/// The bottom of the drawing pass: the background, the page sheets, the previews and the sharp tiles of the pages
/// that meet `dirty`; without pages, the empty state centred on `visible`. Answers whether every sharp tile that
/// was drawn drew. Main thread.
bool drawPages(QPainter& painter, const QRectF& dirty, const QRectF& visible, const CanvasViewport& viewport,
               TilePipeline& tiles);

}  // namespace tolvo_pdf::macos
