#pragma once

#include <QUrl>
#include <cstdint>
#include <memory>

#include "core/base/Bytes.h"
#include "core/drawing/ImageAsset.h"

namespace tolvo_pdf::macos {

constexpr std::uint64_t kMaxImportBytes = 67108864;
constexpr std::uint64_t kMinImageAssetBudget = 1024;
constexpr std::uint64_t kMaxImageAssetBudget = 68157440;
/// The longest side of the first import attempt; each retry takes three quarters, down to 64.
constexpr int kFirstImportSide = 4096;
constexpr int kLastImportSide = 64;
/// The most pixels an imported image may keep.
constexpr std::uint64_t kMaxImportPixels = 16777216;
/// The most pixels a source image may declare: it is refused before anything is decoded, so that a small file
/// that claims a huge raster costs nothing.
constexpr std::uint64_t kMaxSourceImagePixels = 67108864;
/// What the decoder may allocate: the largest source at four bytes a pixel.
constexpr int kImageDecodeAllocationMiB = static_cast<int>(kMaxSourceImagePixels * 4 / 1048576);

/// Reads a local file of at most `limit` bytes, without following a final symbolic link and without blocking on
/// a special file, and proves that it did not change while being read. Throws "Choose a local image file",
/// "Cannot open image file", "Image file exceeds size limit", "Image file changed while reading". Any thread.
Bytes readMediaFile(const QUrl& url, std::uint64_t limit);

/// Turns encoded raster data (PNG, JPEG, GIF, BMP, TIFF, WebP and other raster formats; never a vector format)
/// into an upright sRGB image asset whose encoding fits `budget` bytes: the image is decoded once, turned by its
/// EXIF orientation, and shrunk to at most 4096 pixels on its longer side, then by three quarters at a time down
/// to 64 until its encoding fits. Throws "Invalid image asset budget", "Invalid image data size", "Unsupported
/// image file", "Could not decode image", "Image dimensions exceed import limit", "Could not convert image
/// colors", "Image cannot fit the annotation asset budget" and the errors of `ImageAsset::fromRGBA`. Any thread.
std::shared_ptr<const ImageAsset> importImageDataWithinBudget(ByteSpan data, std::uint64_t budget);

/// `importImageDataWithinBudget` with the largest budget.
std::shared_ptr<const ImageAsset> importImageData(ByteSpan data);

/// Reads a local file of at most 64 MiB and imports it with the largest budget.
std::shared_ptr<const ImageAsset> importImage(const QUrl& url);

}  // namespace tolvo_pdf::macos
