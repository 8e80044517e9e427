#include "platform/canvas/paint/HitPass.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/canvas/find/DocumentSearch.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

namespace {

/// View points around a hit box beyond which its fill reaches no pixel (as the hit drawing culls them).
constexpr double kFillReach = 1;
/// Device pixels within which two patches lie at the same place.
constexpr double kPlaceTolerance = 1e-3;

QRectF toRect(const viewer::Box& b) { return {b.x, b.y, b.width, b.height}; }

bool meets(const QRectF& a, const QRectF& b) {
  return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

/// The device pixels that `rect` (strip coordinates) touches, whole.
QRect devicePixels(const QTransform& toDevice, const QRectF& rect) {
  const QRectF device = toDevice.mapRect(rect);
  return QRect(
      QPoint(static_cast<int>(std::floor(device.left())), static_cast<int>(std::floor(device.top()))),
      QPoint(static_cast<int>(std::ceil(device.right())) - 1, static_cast<int>(std::ceil(device.bottom())) - 1));
}

/// Merges rectangles that overlap or touch until none do.
void merge(std::vector<QRect>& rects) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      for (std::size_t j = i + 1; j < rects.size();) {
        if (!rects[i].adjusted(-1, -1, 1, 1).intersects(rects[j])) {
          ++j;
          continue;
        }
        rects[i] |= rects[j];
        rects[j] = rects.back();
        rects.pop_back();
        merged = true;
      }
    }
  }
}

QRect bounding(const std::vector<QRect>& rects) {
  QRect all;
  for (const QRect& rect : rects) all |= rect;
  return all;
}

/// Calls `visit(active, rect)` for every box of the drawn hits, in drawing order, with its view rectangle.
template <typename Visit>
void forEachHitBox(const CanvasViewport& viewport, const DocumentSearch& search, Visit visit) {
  const viewer::Layout& layout = viewport.layout();
  const std::vector<SearchHit>& hits = search.matches();
  for (std::size_t i = 0; i < search.drawnMatchCount(); ++i) {
    const SearchHit& hit = hits[i];
    if (hit.page < 0 || static_cast<std::size_t>(hit.page) >= layout.pages.size()) continue;
    const viewer::Box& page = layout.pages[static_cast<std::size_t>(hit.page)];
    const int rotation = viewport.rotationForPage(hit.page);
    const bool active = static_cast<std::int64_t>(i) == search.activeMatch();
    for (const TextBox& box : hit.boxes) visit(active, toRect(viewer::textBoxToView(page, rotation, box)));
  }
}

/// What the hits paint in `rect`: for each box that reaches it, its activity and view rectangle.
std::vector<double> hitsIn(const QRectF& rect, const CanvasViewport& viewport, const DocumentSearch& search) {
  std::vector<double> hits;
  forEachHitBox(viewport, search, [&](bool active, const QRectF& box) {
    if (!meets(box.adjusted(-kFillReach, -kFillReach, kFillReach, kFillReach), rect)) return;
    hits.insert(hits.end(), {active ? 1.0 : 0.0, box.x(), box.y(), box.width(), box.height()});
  });
  return hits;
}

}  // namespace

std::vector<QRect> hitPatches(const QPainter& painter, const QRectF& dirty, const CanvasViewport& viewport,
                              const DocumentSearch& search) {
  std::vector<QRect> rects;
  if (search.drawnMatchCount() == 0) return rects;
  const QTransform toDevice = painter.deviceTransform();
  const QRect area = toDevice.mapRect(dirty).toAlignedRect();
  forEachHitBox(viewport, search, [&](bool, const QRectF& box) {
    const QRect patch =
        devicePixels(toDevice, box).adjusted(-kHitPatchMargin, -kHitPatchMargin, kHitPatchMargin, kHitPatchMargin) &
        area;
    if (!patch.isEmpty()) rects.push_back(patch);
  });
  // Merging compares every pair: very many boxes are drawn over together at once.
  if (rects.size() > kMaxHitPatches * 2) return {bounding(rects)};
  merge(rects);
  if (rects.size() > kMaxHitPatches) return {bounding(rects)};
  return rects;
}

bool HitPass::draw(QPainter& painter, const QRectF& dirty, const ContentCache::Frame& withHits,
                   const DocumentSearch& search, const ContentCache& content) {
  const std::vector<QRect> patches = hitPatches(painter, dirty, withHits.viewport, search);
  if (patches.empty()) return true;
  const QTransform toStrip = painter.deviceTransform().inverted();
  // Equal stamps mean the cells' grid is the same, so a patch at the same strip place (scroll arithmetic leaves
  // noise far below a pixel) covers the same pixels of it.
  const double ratio = withHits.pixelRatio;
  const auto samePlace = [ratio](const QRectF& a, const QRectF& b) {
    return std::abs(a.left() - b.left()) * ratio <= kPlaceTolerance &&
           std::abs(a.top() - b.top()) * ratio <= kPlaceTolerance;
  };
  bool tilesDrawn = true;
  for (const QRect& patch : patches) {
    // The patch's own pixels, which a kept image covers exactly; the frame's clip keeps them to `dirty`.
    const QRectF rect = toStrip.mapRect(QRectF(patch));
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    const std::optional<std::vector<std::uint64_t>> stamps = content.stamps(rect);
    const auto bytes = static_cast<std::uint64_t>(patch.width()) * static_cast<std::uint64_t>(patch.height()) * 4;
    if (!stamps || bytes > kHitPatchBudget / 2) {
      // Under a base drawn live nothing is kept: what lies there may change with every frame.
      tilesDrawn = ContentCache::drawLive(painter, rect, withHits) && tilesDrawn;
      painter.restore();
      continue;
    }
    std::vector<double> hits = hitsIn(rect, withHits.viewport, search);
    const Place place = placeOf(rect, ratio);
    auto found = kept_.end();
    for (auto [at, end] = byPlace_.equal_range(place); at != end; ++at) {
      const Kept& kept = *at->second;
      if (kept.ratio == ratio && kept.image.size() == patch.size() && samePlace(kept.place, rect) &&
          kept.stamps == *stamps && kept.hits == hits) {
        found = at->second;
        break;
      }
    }
    if (found == kept_.end()) {
      Kept made{rect, ratio, std::move(hits), *stamps, QImage(patch.size(), QImage::Format_ARGB32_Premultiplied), true};
      made.image.setDevicePixelRatio(ratio);
      {
        QPainter onto(&made.image);
        onto.translate(-rect.left(), -rect.top());
        onto.setClipRect(rect);
        made.tilesDrawn = ContentCache::drawLive(onto, rect, withHits);
      }
      bytes_ += static_cast<std::uint64_t>(made.image.sizeInBytes());
      kept_.push_front(std::move(made));
      found = kept_.begin();
      byPlace_.emplace(place, found);
      while (bytes_ > kHitPatchBudget && kept_.size() > 1) evict();
    } else {
      kept_.splice(kept_.begin(), kept_, found);
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect.topLeft(), found->image);
    tilesDrawn = found->tilesDrawn && tilesDrawn;
    painter.restore();
  }
  return tilesDrawn;
}

void HitPass::clear() {
  kept_.clear();
  byPlace_.clear();
  bytes_ = 0;
}

HitPass::Place HitPass::placeOf(const QRectF& rect, double ratio) {
  return {std::llround(rect.top() * ratio), std::llround(rect.left() * ratio)};
}

void HitPass::evict() {
  const auto last = std::prev(kept_.end());
  for (auto [at, end] = byPlace_.equal_range(placeOf(last->place, last->ratio)); at != end; ++at) {
    if (at->second != last) continue;
    byPlace_.erase(at);
    break;
  }
  bytes_ -= static_cast<std::uint64_t>(last->image.sizeInBytes());
  kept_.erase(last);
}

}  // namespace tolvo_pdf::macos
