#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <memory>
#include <span>

#include "core/drawing/Geometry.h"
#include "core/drawing/ImageAsset.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos {

/// The decoded images of a thread are cached within this many bytes, least recently used first out.
constexpr std::size_t kDecodedImageCacheBytes = 67108864;
/// The longer side of an image preview, at most.
constexpr int kImagePreviewSide = 192;

/// Draws an image mark's asset into its placed corners (unit page coordinates: top-left, top-right,
/// bottom-right, bottom-left; the third is not read) with `crop` of its pixels, at `opacity`, multiplied onto the
/// page when the asset says so, clipped to the page's box and `dirty`. Throws "Invalid image corners", "Missing
/// image asset", "Could not prepare image for display" and the errors of the crop and of the asset; the
/// painter's state is restored on the way out. Decodes each asset once per thread (`decoded`).
void drawImage(QPainter& painter, const std::shared_ptr<const ImageAsset>& asset, std::span<const Point> corners,
               double opacity, const viewer::Box& box, int rotation, const QRectF& dirty, const ImageCrop& crop);

/// The decoded, premultiplied sRGB image of `asset` from the calling thread's cache; an asset object is found by
/// its identity, so two assets with equal pixels are two entries. The cache keeps each asset alive until it is
/// evicted, and lives until the thread ends. Throws "Missing image asset", "Could not prepare image for display".
QImage decoded(const std::shared_ptr<const ImageAsset>& asset);

/// The bytes that the calling thread's decoded-image cache holds.
std::size_t decodedImageCacheBytes();

/// A small image of `asset`, at most 192 pixels on its longer side. Throws "Could not create image thumbnail"
/// and what `decoded` throws.
QImage imagePreview(const std::shared_ptr<const ImageAsset>& asset);

}  // namespace tolvo_pdf::macos
