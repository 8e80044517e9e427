/*
 * Keeps stroked outlines in a map by key, beside a list of the same keys ordered by use. Each map
 * entry holds its list position, and `bytes_` is the sum of the entries' charged sizes, so the
 * three change together under one mutex. Finding an outline shares its immutable points under the
 * lock and rebuilds the path after releasing it; inserting likewise copies the elements unlocked,
 * then takes the lock again to store them.
 */
#include "platform/canvas/render/OutlineCache.h"

#include <bit>
#include <cstring>

namespace tolvo_pdf::macos {

namespace {

// The bytes of each kept element and of the bookkeeping of one entry.
constexpr std::uint64_t kElementBytes = sizeof(QPointF) + sizeof(std::uint8_t);
constexpr std::uint64_t kEntryBytes = 192;

// A 64-bit mix over words, strong enough that two geometries of one mark never share a digest by chance.
class Digest {
 public:
  // Each word is mixed into the state left by those before it, so the order of calls matters: the
  // same points in another order give another digest.
  void add(std::uint64_t word) {
    state_ = (state_ ^ (word * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
    state_ ^= state_ >> 29;
  }
  void add(double value) { add(std::bit_cast<std::uint64_t>(value)); }
  // Works on a copy of the state, so reading the digest does not disturb later additions.
  std::uint64_t value() const {
    std::uint64_t h = state_;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
  }

 private:
  std::uint64_t state_ = 0x243f6a8885a308d3ull;
};

}  // namespace

// Opacity is left out because it does not shape the outline: a mark that only fades finds the
// outline it already has. A style field that does shape it must be mixed in here, or an outdated
// outline would be found.
OutlineKey outlineKey(const drawing::Mark& mark, OutlinePart part, const viewer::Box& box, int rotation, double zoom) {
  Digest digest;
  digest.add(static_cast<std::uint64_t>(mark.tool));
  digest.add(static_cast<std::uint64_t>(mark.smoothing));
  digest.add(mark.style.width);
  digest.add(static_cast<std::uint64_t>(mark.style.pattern));
  digest.add(mark.style.dashPhase);
  digest.add(static_cast<std::uint64_t>(mark.style.cap));
  digest.add(static_cast<std::uint64_t>(mark.style.join));
  for (const Point& p : mark.points) {
    digest.add(p.x);
    digest.add(p.y);
  }
  return {mark.id, digest.value(), mark.points.size(), zoom, box.x, box.y, box.width, box.height, rotation, part};
}

// The point count and the box's width and height are not hashed. Keys that differ only there share
// a hash and are told apart by `==`, which compares every field.
std::size_t OutlineCache::Hash::operator()(const OutlineKey& key) const {
  Digest digest;
  std::uint64_t id[2];
  std::memcpy(id, key.id.bytes.data(), sizeof id);
  digest.add(id[0]);
  digest.add(id[1]);
  digest.add(key.geometry);
  digest.add(key.zoom);
  digest.add(key.boxX);
  digest.add(key.boxY);
  // The part takes the low byte and the rotation the bits above: rotation 3 with part 1 gives 3 *
  // 256 + 1 = 769.
  digest.add(static_cast<std::uint64_t>(key.rotation) << 8 | static_cast<std::uint64_t>(key.part));
  return static_cast<std::size_t>(digest.value());
}

// A curve counts as three elements. With 8-byte coordinates an element takes 17 bytes, so 100
// elements are charged 192 + 1700 = 1892; even an empty outline costs the 192.
std::uint64_t OutlineCache::bytesOf(const QPainterPath& outline) {
  return kEntryBytes + kElementBytes * static_cast<std::uint64_t>(outline.elementCount());
}

std::optional<QPainterPath> OutlineCache::find(const OutlineKey& key) {
  std::shared_ptr<const Kept> kept;
  {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    // Splicing moves the list node itself, so the iterator stored in the entry stays valid.
    recency_.splice(recency_.begin(), recency_, found->second.recency);
    found->second.used = std::chrono::steady_clock::now();
    // This shared ownership keeps the points alive if another thread evicts the entry while the
    // path is rebuilt without the lock.
    kept = found->second.outline;
  }
  // The same calls that made the outline, so that the path holds the very elements it held.
  QPainterPath outline;
  outline.reserve(static_cast<int>(kept->points.size()));
  outline.setFillRule(kept->fillRule);
  const std::vector<QPointF>& p = kept->points;
  for (std::size_t i = 0; i < p.size(); ++i) {
    switch (static_cast<QPainterPath::ElementType>(kept->kinds[i])) {
      case QPainterPath::MoveToElement: outline.moveTo(p[i]); break;
      case QPainterPath::LineToElement: outline.lineTo(p[i]); break;
      case QPainterPath::CurveToElement:
        // `insert` keeps a curve only with both of its data points, so the two reads ahead stay in
        // range; the skip of 2 and the loop's own step pass all three.
        outline.cubicTo(p[i], p[i + 1], p[i + 2]);
        i += 2;
        break;
      case QPainterPath::CurveToDataElement: break;
    }
  }
  return outline;
}

void OutlineCache::insert(const OutlineKey& key, const QPainterPath& outline) {
  const std::uint64_t size = bytesOf(outline);
  {
    // An early look that spares copying an outline that would be refused anyway; it reserves
    // nothing.
    const std::lock_guard lock(mutex_);
    if (size > budget_ || entries_.contains(key)) return;
  }
  auto kept = std::make_shared<Kept>();
  const int count = outline.elementCount();
  kept->points.reserve(static_cast<std::size_t>(count));
  kept->kinds.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const QPainterPath::Element& e = outline.elementAt(i);
    // A curve's three points come as one element and two of data; anything else would not be made again alike.
    if (e.type == QPainterPath::CurveToDataElement) return;
    const int points = e.type == QPainterPath::CurveToElement ? 3 : 1;
    for (int k = 1; k < points; ++k) {
      if (i + k >= count || outline.elementAt(i + k).type != QPainterPath::CurveToDataElement) return;
    }
    for (int k = 0; k < points; ++k) {
      const QPainterPath::Element& p = outline.elementAt(i + k);
      kept->points.emplace_back(p.x, p.y);
      kept->kinds.push_back(static_cast<std::uint8_t>(p.type));
    }
    i += points - 1;
  }
  kept->fillRule = outline.fillRule();
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard lock(mutex_);
  // Checked again because the lock was released meanwhile: another thread may have stored the same
  // key or lowered the budget. `makeRoom` comes last since it evicts, which would be wasted if the
  // key were already there.
  if (size > budget_ || entries_.contains(key) || !makeRoom(size, now)) return;
  // The key goes into the list first because the entry needs the iterator to it.
  recency_.push_front(key);
  entries_.emplace(key, Entry{std::move(kept), size, now, recency_.begin()});
  bytes_ += size;
}

// Call with the mutex held and `size` no larger than the budget; the loop then ends before the
// list runs empty. With a budget of 100, 90 held and 30 wanted, evicting an oldest of 25 leaves 65
// + 30 = 95, which fits. Outlines evicted before a recent one stops the loop stay evicted.
bool OutlineCache::makeRoom(std::uint64_t size, std::chrono::steady_clock::time_point now) {
  while (bytes_ + size > budget_) {
    const auto oldest = entries_.find(recency_.back());
    if (now - oldest->second.used < recentUse_) return false;
    bytes_ -= oldest->second.bytes;
    entries_.erase(oldest);
    recency_.pop_back();
  }
  return true;
}

// Unlike `makeRoom`, this ignores recent use. The caller must hold the mutex, which is not
// recursive.
void OutlineCache::evictTo(std::uint64_t budget) {
  while (bytes_ > budget && !recency_.empty()) {
    const auto oldest = entries_.find(recency_.back());
    bytes_ -= oldest->second.bytes;
    entries_.erase(oldest);
    recency_.pop_back();
  }
}

// `away` runs with the mutex held, so it must not call back into this cache, or it would deadlock.
void OutlineCache::dropWhere(const std::function<bool(const OutlineKey&)>& away) {
  const std::lock_guard lock(mutex_);
  for (auto key = recency_.begin(); key != recency_.end();) {
    if (!away(*key)) {
      ++key;
      continue;
    }
    // The map entry goes first, while the list node that holds its key still exists.
    const auto found = entries_.find(*key);
    bytes_ -= found->second.bytes;
    entries_.erase(found);
    key = recency_.erase(key);
  }
}

// Takes effect at once, even on outlines just used. Since every entry is charged at least 192
// bytes, a budget of 0 empties the cache and makes `insert` refuse everything.
void OutlineCache::setBudget(std::uint64_t budget) {
  const std::lock_guard lock(mutex_);
  budget_ = budget;
  evictTo(budget);
}

std::uint64_t OutlineCache::budget() const {
  const std::lock_guard lock(mutex_);
  return budget_;
}

std::uint64_t OutlineCache::bytes() const {
  const std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t OutlineCache::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

// The budget stays as set; only the contents and their byte count go.
void OutlineCache::clear() {
  const std::lock_guard lock(mutex_);
  entries_.clear();
  recency_.clear();
  bytes_ = 0;
}

// The language makes the first initialisation of a function's static thread-safe, so any thread
// may call this first.
OutlineCache& sharedOutlineCache() {
  // Kept for the program's life: a worker may still be painting page content while the process exits.
  static OutlineCache* const cache = new OutlineCache;
  return *cache;
}

}  // namespace tolvo_pdf::macos
