#pragma once

#include <QPainterPath>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/drawing/Mark.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos {

/// What the outline cache may hold in all: every stroke of the pages in view of a common page, and a third of
/// the dense page's 2,000 strokes at a zoom of 1.5. A page's painted cells keep its picture; what is kept here
/// only spares the stroking when cells are painted again, and it must not hold a large notebook's resident memory
/// well above what the render cache takes.
constexpr std::uint64_t kOutlineCacheBudget = 8388608;  // 8 MiB
/// An outline used this recently is not evicted for a new one: the new one is then left unkept.
constexpr std::chrono::milliseconds kOutlineRecentUse{1000};

/// Which of a mark's outlines an entry holds.
enum class OutlinePart : std::uint8_t {
  stroke,         ///< the stroked path of a curve, shape, line or arrow
  tapeFootprint,  ///< the band that a covered Tape's motifs are clipped to
};

/// Everything a mark's outline depends on. Two marks that agree on all of it have the same outline, so an edit,
/// an undo, a restyle, a zoom or a rotation finds another key and never a stale outline.
struct OutlineKey {
  drawing::MarkId id;
  std::uint64_t geometry = 0;  ///< digest of the tool, points, smoothing and stroke style
  std::size_t pointCount = 0;
  double zoom = 0;
  /// The page's box in view units; with the zoom and rotation it also fixes the page's size.
  double boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;
  std::int32_t rotation = 0;
  OutlinePart part = OutlinePart::stroke;
  friend bool operator==(const OutlineKey&, const OutlineKey&) = default;
};

/// The key of `part` of `mark` drawn at `zoom` into page box `box` turned by `rotation`.
OutlineKey outlineKey(const drawing::Mark& mark, OutlinePart part, const viewer::Box& box, int rotation, double zoom);

/// Stroked outlines of marks, kept between paints so that a mark is stroked once for each layout of its page and
/// then only filled. Outlines are in the view units of the page strip, where the page lies (the stroker's
/// tolerances follow the coordinates' magnitude, so an outline made elsewhere and moved would differ in places);
/// scrolling keeps them. Least recently used outlines go first once the cache holds more than its budget, but
/// never one used within `kOutlineRecentUse`: a page with more marks than the cache holds then keeps what fits
/// instead of each paint evicting what the same paint will need next. Any thread.
///
/// An outline is kept as its bare points and element kinds, and made a path again when it is found: a path that
/// has been filled also holds Qt's converted copy of its points, and its element list grows in steps, so a kept
/// path would take about three times the bytes.
class OutlineCache {
 public:
  explicit OutlineCache(std::uint64_t budget = kOutlineCacheBudget,
                        std::chrono::milliseconds recentUse = kOutlineRecentUse)
      : budget_(budget), recentUse_(recentUse) {}

  /// The outline kept under `key`, made more recent; nothing when it is not kept.
  std::optional<QPainterPath> find(const OutlineKey& key);
  /// Keeps `outline` under `key`, evicting as needed; an outline larger than the budget, or one that would evict an
  /// outline in recent use, is not kept.
  void insert(const OutlineKey& key, const QPainterPath& outline);

  /// Drops every outline whose key `away` accepts, however recently it was used: a view drops those of pages it has
  /// left far behind, which only a later paint there would use, and that paint strokes them again alike.
  void dropWhere(const std::function<bool(const OutlineKey&)>& away);

  /// A budget of 0 keeps nothing: marks are stroked where they are drawn, as they would be without a cache.
  void setBudget(std::uint64_t budget);
  std::uint64_t budget() const;
  std::uint64_t bytes() const;
  std::size_t size() const;
  void clear();

  /// The bytes an outline takes in the cache.
  static std::uint64_t bytesOf(const QPainterPath& outline);

 private:
  struct Kept {
    std::vector<QPointF> points;
    std::vector<std::uint8_t> kinds;  ///< `QPainterPath::ElementType` of each point
    Qt::FillRule fillRule = Qt::OddEvenFill;
  };
  struct Hash {
    std::size_t operator()(const OutlineKey& key) const;
  };
  struct Entry {
    std::shared_ptr<const Kept> outline;
    std::uint64_t bytes = 0;
    std::chrono::steady_clock::time_point used;
    std::list<OutlineKey>::iterator recency;
  };
  void evictTo(std::uint64_t budget);
  /// Evicts until `size` more bytes fit, unless that would take an outline in recent use; true when they fit.
  bool makeRoom(std::uint64_t size, std::chrono::steady_clock::time_point now);

  mutable std::mutex mutex_;
  std::uint64_t budget_;
  std::chrono::milliseconds recentUse_;
  std::uint64_t bytes_ = 0;
  std::unordered_map<OutlineKey, Entry, Hash> entries_;
  std::list<OutlineKey> recency_;  ///< most recent first
};

/// The outlines that every canvas, preview and Zoom View of the process shares.
OutlineCache& sharedOutlineCache();

}  // namespace tolvo_pdf::macos
