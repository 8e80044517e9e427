#pragma once

#include <QPainter>
#include <QRect>
#include <QRectF>
#include <vector>

#include "platform/canvas/paint/ContentCache.h"

namespace tolvo_pdf::macos {

class CanvasViewport;
class DocumentSearch;

/// Device pixels around a hit box that its patch takes in besides the pixels the box touches.
constexpr int kHitPatchMargin = 1;
/// Patches drawn one by one in a frame; beyond this many, the base is drawn once over all of them.
constexpr std::size_t kMaxHitPatches = 48;

/// Search hits over the kept page base. Hits come and go with every search and every step to another hit, and the
/// marks lie above them, so keeping them in the base's cells would have each of those changes draw the visible
/// pages' marks again. The cells are kept without hits instead, and where a hit meets the dirty rectangle the
/// whole base is drawn once more, live and with the hits, over the cells: those pixels are then exactly what a base
/// drawn live with its hits shows, and elsewhere the hits paint nothing. Main thread.
///
/// The device-pixel rectangles of `painter` where the drawn hits meet `dirty` (strip coordinates), each grown by
/// `kHitPatchMargin` and cut to `dirty`; overlapping ones are merged, and more than `kMaxHitPatches` become their
/// bounding rectangle.
std::vector<QRect> hitPatches(const QPainter& painter, const QRectF& dirty, const CanvasViewport& viewport,
                              const DocumentSearch& search);

/// Draws the base of `withHits`, whose underlay paints the hits, again over each patch of `hitPatches`. Answers
/// whether every sharp tile that was drawn drew.
bool drawHitPatches(QPainter& painter, const QRectF& dirty, const ContentCache::Frame& withHits,
                    const DocumentSearch& search);

}  // namespace tolvo_pdf::macos
