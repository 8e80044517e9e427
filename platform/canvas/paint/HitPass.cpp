#include "platform/canvas/paint/HitPass.h"

#include <algorithm>
#include <cmath>

#include "platform/canvas/find/DocumentSearch.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

namespace {

QRectF toRect(const viewer::Box& b) { return {b.x, b.y, b.width, b.height}; }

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
    for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        if (!rects[i].adjusted(-1, -1, 1, 1).intersects(rects[j])) continue;
        rects[i] |= rects[j];
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
    }
  }
}

QRect bounding(const std::vector<QRect>& rects) {
  QRect all;
  for (const QRect& rect : rects) all |= rect;
  return all;
}

}  // namespace

std::vector<QRect> hitPatches(const QPainter& painter, const QRectF& dirty, const CanvasViewport& viewport,
                              const DocumentSearch& search) {
  std::vector<QRect> rects;
  if (search.drawnMatchCount() == 0) return rects;
  const QTransform toDevice = painter.deviceTransform();
  const QRect area = toDevice.mapRect(dirty).toAlignedRect();
  const viewer::Layout& layout = viewport.layout();
  const std::vector<SearchHit>& hits = search.matches();
  for (std::size_t i = 0; i < search.drawnMatchCount(); ++i) {
    const SearchHit& hit = hits[i];
    if (hit.page < 0 || static_cast<std::size_t>(hit.page) >= layout.pages.size()) continue;
    const viewer::Box& page = layout.pages[static_cast<std::size_t>(hit.page)];
    const int rotation = viewport.rotationForPage(hit.page);
    for (const TextBox& box : hit.boxes) {
      const QRect patch = devicePixels(toDevice, toRect(viewer::textBoxToView(page, rotation, box)))
                              .adjusted(-kHitPatchMargin, -kHitPatchMargin, kHitPatchMargin, kHitPatchMargin) &
                          area;
      if (!patch.isEmpty()) rects.push_back(patch);
    }
  }
  // Merging compares every pair: many boxes are drawn over together at once.
  if (rects.size() > kMaxHitPatches * 4) return {bounding(rects)};
  merge(rects);
  if (rects.size() > kMaxHitPatches) return {bounding(rects)};
  return rects;
}

bool drawHitPatches(QPainter& painter, const QRectF& dirty, const ContentCache::Frame& withHits,
                    const DocumentSearch& search) {
  const std::vector<QRect> patches = hitPatches(painter, dirty, withHits.viewport, search);
  if (patches.empty()) return true;
  const QTransform toStrip = painter.deviceTransform().inverted();
  bool tilesDrawn = true;
  for (const QRect& patch : patches) {
    const QRectF rect = toStrip.mapRect(QRectF(patch)) & dirty;
    if (rect.isEmpty()) continue;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    tilesDrawn = ContentCache::drawLive(painter, rect, withHits) && tilesDrawn;
    painter.restore();
  }
  return tilesDrawn;
}

}  // namespace tolvo_pdf::macos
