/*
 * Turns image assets into premultiplied images, keeps recent ones per thread, and paints them or
 * shrinks them to previews. Drawing and previews both go through `decoded`, which looks for the
 * asset object in the calling thread's list and decodes it only on a miss. Drawing then maps the
 * unit square to the placed corners and fills it with the cropped part of the image.
 */
#include "platform/canvas/render/ImageDrawing.h"

#include <QColorSpace>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>

#include "core/base/Error.h"
#include "platform/canvas/render/Painting.h"

namespace tolvo_pdf::macos {

namespace {

constexpr const char* kCannotPrepare = "Could not prepare image for display";

// Entries are found by the asset's address, which is sound only because the entry owns the asset:
// the address cannot pass to another asset while it is cached.
struct DecodedEntry {
  std::shared_ptr<const ImageAsset> asset;  ///< kept alive while its image is cached
  QImage image;
  std::size_t bytes = 0;
};

struct DecodedCache {
  std::list<DecodedEntry> entries;  ///< most recently used first
  // Equals the sum of `bytes` over the entries, so it must change together with the list.
  std::size_t bytes = 0;
};

// One cache per thread needs no lock, but the byte limit then applies to each thread separately.
DecodedCache& threadCache() {
  thread_local DecodedCache cache;
  return cache;
}

QImage decodeForDisplay(const ImageAsset& asset) {
  const Bytes rgba = asset.decodeRGBA();
  const int width = static_cast<int>(asset.width);
  const int height = static_cast<int>(asset.height);
  QImage straight(width, height, QImage::Format_RGBA8888);
  // Checked before the copy, which reads 4 bytes for each pixel: a 100 by 50 asset must supply
  // exactly 20000.
  require(!straight.isNull() && rgba.size() == 4 * std::size_t(asset.width) * asset.height, kCannotPrepare);
  for (int y = 0; y < height; ++y) {
    // Source rows are packed without gaps; scanLine gives the start of each target row, so the
    // copy does not depend on the image's own line length.
    std::memcpy(straight.scanLine(y), rgba.data() + std::size_t(y) * 4 * asset.width, 4 * std::size_t(asset.width));
  }
  straight.setColorSpace(QColorSpace(QColorSpace::SRgb));
  // Drawn often, converted once: the painter composites premultiplied pixels without converting them again.
  QImage display = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  require(!display.isNull(), kCannotPrepare);
  return display;
}

}  // namespace

QImage decoded(const std::shared_ptr<const ImageAsset>& asset) {
  require(asset != nullptr, "Missing image asset");
  DecodedCache& cache = threadCache();
  for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
    if (it->asset == asset) {
      cache.entries.splice(cache.entries.begin(), cache.entries, it);
      return cache.entries.front().image;
    }
  }
  // Decoding comes before eviction, so a failure here leaves the cached images in place.
  QImage image = decodeForDisplay(*asset);
  const std::size_t bytes = 4 * std::size_t(asset->width) * asset->height;
  // Makes room from the least recently used end. An image above the limit empties the list and is
  // still stored: 5000 by 4000 pixels count 80000000 bytes against 67108864.
  while (!cache.entries.empty() && cache.bytes + bytes > kDecodedImageCacheBytes) {
    cache.bytes -= cache.entries.back().bytes;
    cache.entries.pop_back();
  }
  // QImage shares its pixels between copies, so the cached and the returned image hold them once.
  cache.entries.push_front({asset, image, bytes});
  cache.bytes += bytes;
  return image;
}

std::size_t decodedImageCacheBytes() { return threadCache().bytes; }

QImage imagePreview(const std::shared_ptr<const ImageAsset>& asset) {
  const QImage image = decoded(asset);
  // Capped at 1, so small images are not enlarged. A 768 by 2 image has scale 0.25 and becomes 192
  // by 1: its height of 0.5 rounds down to 0 and is raised to 1.
  const double scale = std::min(static_cast<double>(kImagePreviewSide) / std::max(image.width(), image.height()), 1.0);
  const int width = std::max(1, static_cast<int>(std::floor(scale * image.width())));
  const int height = std::max(1, static_cast<int>(std::floor(scale * image.height())));
  QImage preview(width, height, QImage::Format_ARGB32_Premultiplied);
  require(!preview.isNull(), "Could not create image thumbnail");
  // A new QImage starts with undefined pixels, and the drawing below blends onto them.
  preview.fill(Qt::transparent);
  preview.setColorSpace(QColorSpace(QColorSpace::SRgb));
  QPainter painter(&preview);
  require(painter.isActive(), "Could not create image thumbnail");
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(0, 0, width, height), image);
  return preview;
}

void drawImage(QPainter& painter, const std::shared_ptr<const ImageAsset>& asset, std::span<const Point> corners,
               double opacity, const viewer::Box& box, int rotation, const QRectF& dirty, const ImageCrop& crop) {
  // The crop, the corners and the decoding can all throw, and they come before the painter is
  // touched.
  validateImageCrop(crop);
  require(corners.size() == 4, "Invalid image corners");
  const QImage image = decoded(asset);
  const Point v0 = viewer::pageUnitToView(box, rotation, corners[0]);
  const Point v1 = viewer::pageUnitToView(box, rotation, corners[1]);
  const Point v3 = viewer::pageUnitToView(box, rotation, corners[3]);

  render::PainterState state(painter);
  // Set before the transform, because both rectangles are in view coordinates.
  painter.setClipRect(render::toRect(box) & dirty, Qt::IntersectClip);
  painter.setOpacity(opacity);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setCompositionMode(asset->blendMode == ImageBlendMode::multiply ? QPainter::CompositionMode_Multiply
                                                                          : QPainter::CompositionMode_SourceOver);
  // The unit square onto the placed image: its top edge from V0 to V1, its left edge from V0 to V3.
  painter.setTransform(QTransform(v1.x - v0.x, v1.y - v0.y, v3.x - v0.x, v3.y - v0.y, v0.x, v0.y), true);
  // The crop is given in fractions of the image and needed in pixels: left 0.25 and right 0.75 of
  // a 400 pixel wide image select 200 pixels from x = 100. The selected part fills the whole
  // placed area.
  const QRectF source(crop.left * image.width(), crop.top * image.height(), (crop.right - crop.left) * image.width(),
                      (crop.bottom - crop.top) * image.height());
  painter.drawImage(QRectF(0, 0, 1, 1), image, source);
}

}  // namespace tolvo_pdf::macos
