#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "platform/canvas/paint/ContentCache.h"

namespace tolvo_pdf::macos {

class CanvasViewport;
class DocumentSearch;

/// Device pixels around a hit box that its patch takes in besides the pixels the box touches.
constexpr int kHitPatchMargin = 1;
/// Patches drawn one by one in a frame (a page full of hits has a few hundred); beyond this many, the base is drawn
/// once over all of them.
constexpr std::size_t kMaxHitPatches = 256;
/// What the kept patches may hold in all.
constexpr std::uint64_t kHitPatchBudget = 4194304;  // 4 MiB

/// The device-pixel rectangles of `painter` where the drawn hits meet `dirty` (strip coordinates), each grown by
/// `kHitPatchMargin` and cut to `dirty`; overlapping ones are merged, and more than `kMaxHitPatches` become their
/// bounding rectangle.
std::vector<QRect> hitPatches(const QPainter& painter, const QRectF& dirty, const CanvasViewport& viewport,
                              const DocumentSearch& search);

/// Search hits over the kept page base. Hits come and go with every search and every step to another hit, and the
/// marks lie above them, so keeping them in the base's cells would have each of those changes draw the visible
/// pages' marks again. The cells are kept without hits instead, and where a hit meets the dirty rectangle (a patch)
/// the whole base is drawn once more, live and with the hits, over the cells: those pixels are then exactly what a
/// base drawn live with its hits shows, and elsewhere the hits paint nothing.
///
/// A patch drawn over cells is kept, with the stamps of those cells and the hits that paint in it, and shown again
/// while both stay the same: a search that finds what the last one found, or a step back to a hit, then draws no
/// marks at all. Patches larger than half the budget are drawn and not kept. Main thread.
class HitPass {
 public:
  /// Draws the patches of `dirty` with `withHits`, whose underlay paints the hits, after `content` drew the base
  /// of the same frame. Answers whether every sharp tile that was drawn drew.
  bool draw(QPainter& painter, const QRectF& dirty, const ContentCache::Frame& withHits, const DocumentSearch& search,
            const ContentCache& content);
  /// Drops the kept patches (another document).
  void clear();
  std::size_t keptCount() const { return kept_.size(); }

 private:
  struct Kept {
    QRectF place;  ///< strip coordinates, which scrolling leaves as they are
    double ratio = 0;
    std::vector<double> hits;  ///< what the hits paint in it: activity and view rectangle of each box, in order
    std::vector<std::uint64_t> stamps;
    QImage image;
    bool tilesDrawn = true;
  };

  /// Where a patch lies, in device pixels of the strip (rounded, so that a patch is looked for among a few).
  using Place = std::pair<std::int64_t, std::int64_t>;
  static Place placeOf(const QRectF& rect, double ratio);
  void evict();

  std::list<Kept> kept_;  ///< most recently used first
  std::multimap<Place, std::list<Kept>::iterator> byPlace_;
  std::uint64_t bytes_ = 0;
};

}  // namespace tolvo_pdf::macos
