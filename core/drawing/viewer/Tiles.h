#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/drawing/Image.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::viewer {

constexpr int kTileSize = 512;

/// The identity of one rendered tile. Ordered field by field; `generation` changes with the document or its pages,
/// so tiles of an older one never match.
struct TileKey {
  std::uint64_t generation = 0;
  int page = 0;
  int rotation = 0;
  int rasterWidth = 0;  ///< the whole displayed page at the request's scale, in pixels
  int rasterHeight = 0;
  int x = 0;  ///< top-left corner in raster pixels, a multiple of 512
  int y = 0;
  int width = 0;  ///< 1..512
  int height = 0;

  friend auto operator<=>(const TileKey&, const TileKey&) = default;
};

/// One tile to render and where it is drawn.
struct Request {
  TileKey key;
  double scale = 1;  ///< raster pixels per PDF point
  Box rect;          ///< in view units
};

/// The tiles of the visible part of the strip, nearest the visible centre first (ties keep page, row, column
/// order). `rotations` holds one display rotation per page.
std::vector<Request> visibleTiles(const Layout& layout, const Box& visible, double backingScale,
                                  std::uint64_t generation, const std::vector<int>& rotations);
std::vector<Request> visibleTiles(const Layout& layout, const Box& visible, double backingScale,
                                  std::uint64_t generation, int rotation);
/// The visible tiles at the largest scale, halving it up to 15 times, whose pixels fit `budget` bytes.
std::vector<Request> visibleTilesWithinBudget(const Layout& layout, const Box& visible, double backingScale,
                                              std::uint64_t generation, const std::vector<int>& rotations,
                                              std::uint64_t budget);

/// Rendered tiles, least recently used evicted first, bounded by the bytes of their pixels. Not thread-safe: the
/// canvas uses it on the main thread. Images are shared, so one returned by `get` stays valid after eviction.
class TileCache {
 public:
  explicit TileCache(std::uint64_t budget) : budget_(budget) {}

  std::shared_ptr<const Image> get(const TileKey& key);
  /// Whether `key` is cached, without touching its recency.
  bool contains(const TileKey& key) const { return index_.contains(key); }
  /// Stores `image` under `key`, evicting as needed; a null image or one larger than the budget is not stored.
  void put(const TileKey& key, std::shared_ptr<const Image> image);
  void clear();
  void setBudget(std::uint64_t budget);

  std::uint64_t budget() const { return budget_; }
  std::uint64_t bytes() const { return bytes_; }
  std::size_t count() const { return index_.size(); }

 private:
  using Entry = std::pair<TileKey, std::shared_ptr<const Image>>;
  void evictWhileAbove(std::uint64_t limit);
  void remove(std::list<Entry>::iterator entry);

  std::uint64_t budget_;
  std::uint64_t bytes_ = 0;
  std::list<Entry> recency_;  ///< most recently used first
  std::map<TileKey, std::list<Entry>::iterator> index_;
};

/// The tiles still to be rendered.
class RequestQueue {
 public:
  /// Replaces what is pending; the returned generation names the new list.
  std::uint64_t replace(std::vector<Request> requests);
  std::optional<Request> pop();

  std::uint64_t generation() const { return generation_; }
  std::size_t pending() const { return pending_.size(); }

 private:
  std::uint64_t generation_ = 0;
  std::deque<Request> pending_;
};

}  // namespace tolvo_pdf::viewer
