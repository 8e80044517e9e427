/*
 * Works out which tiles cover the visible strip, caches rendered ones and queues those still to be
 * rendered. `visibleTiles` cuts each visible page into a grid and sorts the tiles by distance from
 * the centre; `visibleTilesWithinBudget` repeats that at smaller scales until the pixels fit.
 * `TileCache` pairs a recency list with an index of iterators into it, and both must change
 * together. `RequestQueue` hands requests out in the order it was given them.
 */
#include "core/drawing/viewer/Tiles.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf::viewer {
namespace {

constexpr int kMaxRasterSide = 65536;
constexpr int kBudgetAttempts = 16;

// The one measure used for both charging and releasing a cached image, so `bytes_` stays balanced.
std::uint64_t imageBytes(const Image& image) { return image.pixels.size(); }

void appendPageTiles(const Layout& layout, std::size_t page, const Box& visible, double scale, int rotation,
                     std::uint64_t generation, std::vector<Request>& out) {
  const Box& box = layout.pages[page];
  double left = std::max(box.x, visible.x);
  double top = std::max(box.y, visible.y);
  double right = std::min(box.x + box.width, visible.x + visible.width);
  double bottom = std::min(box.y + box.height, visible.y + visible.height);
  // No overlap, or only a shared edge, gives no tiles.
  if (!(left < right) || !(top < bottom)) return;

  PageSize size = layout.sourceSizes[page];
  // Source sizes are unrotated while the box is already turned, so the sides are swapped to match
  // it.
  if (rotation % 2 == 1) std::swap(size.width, size.height);
  double rasterWidth = std::ceil(size.width * scale);
  double rasterHeight = std::ceil(size.height * scale);
  require(rasterWidth >= 1 && rasterWidth <= kMaxRasterSide && rasterHeight >= 1 && rasterHeight <= kMaxRasterSide,
          "Page is too large at this zoom; reduce zoom");
  int width = static_cast<int>(rasterWidth);
  int height = static_cast<int>(rasterHeight);
  // Pixels per view unit come from the rounded raster size, not from `scale`, so the tiles fill
  // the box exactly.
  double kx = width / box.width;
  double ky = height / box.height;

  // Rounds down to the grid, so a tile keeps its key while the view scrolls: offset 1300 gives
  // 1300 / 512 * 512 = 1024.
  auto firstTile = [](double offset) {
    double pixel = std::max(0.0, std::floor(offset));
    return static_cast<int>(pixel) / kTileSize * kTileSize;
  };
  // Rounds up to take in a partly visible pixel, but never beyond the raster.
  auto end = [](double offset, int limit) { return static_cast<int>(std::min(std::ceil(offset), double(limit))); };
  int columnStart = firstTile((left - box.x) * kx);
  int rowStart = firstTile((top - box.y) * ky);
  int columnEnd = end((right - box.x) * kx, width);
  int rowEnd = end((bottom - box.y) * ky, height);
  for (int ty = rowStart; ty < rowEnd; ty += kTileSize) {
    for (int tx = columnStart; tx < columnEnd; tx += kTileSize) {
      // The last column and row may be narrower: a raster 1300 wide has tiles of 512, 512 and 276.
      int tileWidth = std::min(kTileSize, width - tx);
      int tileHeight = std::min(kTileSize, height - ty);
      out.push_back({{generation, static_cast<int>(page), rotation, width, height, tx, ty, tileWidth, tileHeight},
                     scale,
                     {box.x + tx / kx, box.y + ty / ky, tileWidth / kx, tileHeight / ky}});
    }
  }
}

}  // namespace

std::vector<Request> visibleTiles(const Layout& layout, const Box& visible, double backingScale,
                                  std::uint64_t generation, const std::vector<int>& rotations) {
  require(std::isfinite(backingScale) && backingScale > 0 && backingScale <= 4, "Invalid display backing scale");
  require(std::isfinite(visible.x) && std::isfinite(visible.y) && std::isfinite(visible.width) && visible.width > 0 &&
              std::isfinite(visible.height) && visible.height > 0,
          "Invalid visible rectangle");
  require(rotations.size() == layout.pages.size() &&
              std::all_of(rotations.begin(), rotations.end(), [](int r) { return r >= 0 && r <= 3; }),
          "Invalid page rotations");
  require(rotations.size() == layout.sourceSizes.size(), "Invalid page layout");
  std::vector<Request> out;
  // Must come before `pageAt`, whose -1 for an empty layout would turn into a huge index.
  if (layout.pages.empty()) return out;

  double scale = backingScale * layout.zoom;
  double visibleBottom = visible.y + visible.height;
  for (auto page = static_cast<std::size_t>(pageAt(layout, visible.y)); page < layout.pages.size(); ++page) {
    // Pages run downwards, so once one starts below the view the rest do too.
    if (layout.pages[page].y >= visibleBottom) break;
    appendPageTiles(layout, page, visible, scale, rotations[page], generation, out);
  }
  double cx = visible.x + visible.width / 2;
  double cy = visible.y + visible.height / 2;
  auto distance = [&](const Request& r) {
    return std::hypot(r.rect.x + r.rect.width / 2 - cx, r.rect.y + r.rect.height / 2 - cy);
  };
  // Sorts distances paired with indexes, so each distance is computed once and the requests are
  // copied only into their final order.
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) order.emplace_back(distance(out[i]), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Request> sorted;
  sorted.reserve(out.size());
  for (const auto& [_, i] : order) sorted.push_back(out[i]);
  return sorted;
}

std::vector<Request> visibleTiles(const Layout& layout, const Box& visible, double backingScale,
                                  std::uint64_t generation, int rotation) {
  require(rotation >= 0 && rotation <= 3, "Invalid display rotation");
  return visibleTiles(layout, visible, backingScale, generation, std::vector<int>(layout.pages.size(), rotation));
}

std::vector<Request> visibleTilesWithinBudget(const Layout& layout, const Box& visible, double backingScale,
                                              std::uint64_t generation, const std::vector<int>& rotations,
                                              std::uint64_t budget) {
  require(budget != 0, "Invalid visible pixel budget");
  for (int attempt = 0; attempt < kBudgetAttempts; ++attempt) {
    // Each attempt halves the scale, so 2 becomes 1, then 0.5. The tiles are computed anew each
    // time because the raster size, and with it the grid, changes.
    auto requests = visibleTiles(layout, visible, std::ldexp(backingScale, -attempt), generation, rotations);
    std::uint64_t bytes = 0;
    // Four bytes per pixel; a full 512 by 512 tile counts 1048576. Widening before the
    // multiplication avoids `int` overflow.
    for (const Request& r : requests) bytes += std::uint64_t(r.key.width) * std::uint64_t(r.key.height) * 4;
    if (bytes <= budget) return requests;
  }
  fail("Visible pixels exceed the render budget");
}

std::shared_ptr<const Image> TileCache::get(const TileKey& key) {
  auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  // Moves the entry to the front without copying it; `splice` keeps list iterators valid, so the
  // index needs no update.
  recency_.splice(recency_.begin(), recency_, found->second);
  return found->second->second;
}

void TileCache::put(const TileKey& key, std::shared_ptr<const Image> image) {
  if (!image || imageBytes(*image) > budget_) return;
  // An old image under the same key goes first, so its bytes are not counted along with the new
  // one's.
  if (auto found = index_.find(key); found != index_.end()) remove(found->second);
  std::uint64_t charge = imageBytes(*image);
  // Makes room before inserting: with a budget of 100 and a charge of 30, entries go until at most
  // 70 remain. The check at the top keeps this subtraction from wrapping.
  evictWhileAbove(budget_ - charge);
  recency_.emplace_front(key, std::move(image));
  index_.emplace(key, recency_.begin());
  bytes_ += charge;
}

void TileCache::clear() {
  index_.clear();
  recency_.clear();
  bytes_ = 0;
}

void TileCache::setBudget(std::uint64_t budget) {
  budget_ = budget;
  // A smaller budget takes effect at once rather than at the next `put`.
  evictWhileAbove(budget_);
}

void TileCache::evictWhileAbove(std::uint64_t limit) {
  while (!recency_.empty() && bytes_ > limit) remove(std::prev(recency_.end()));
}

// The order matters: the size and the key are read from the list entry, so that entry must be
// erased last.
void TileCache::remove(std::list<Entry>::iterator entry) {
  bytes_ -= imageBytes(*entry->second);
  index_.erase(entry->first);
  recency_.erase(entry);
}

std::uint64_t RequestQueue::replace(std::vector<Request> requests) {
  // Counts up even for an empty list, so a caller holding the earlier number can tell its list was
  // replaced. `pop` leaves it unchanged.
  ++generation_;
  pending_.assign(std::make_move_iterator(requests.begin()), std::make_move_iterator(requests.end()));
  return generation_;
}

std::optional<Request> RequestQueue::pop() {
  if (pending_.empty()) return std::nullopt;
  Request request = std::move(pending_.front());
  // Taking from the front keeps the given order, so a list from `visibleTiles` is rendered from
  // the centre outwards.
  pending_.pop_front();
  return request;
}

}  // namespace tolvo_pdf::viewer
