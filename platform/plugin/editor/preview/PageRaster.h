#pragma once

#include <QImage>
#include <cstddef>

#include "core/base/Bytes.h"
#include "core/drawing/Geometry.h"
#include "core/drawing/Image.h"

namespace tolvo_pdf::macos {

// Page rasters for the host: small previews of the page as shown, and the unrotated raster that the text
// recogniser reads. Pure functions; any thread.

/// A preview's longer side, in pixels, at most; it never renders above one pixel a point.
inline constexpr double kThumbnailLongerSide = 384;
inline constexpr double kThumbnailMaxScale = 1.0;
/// The recogniser's raster: longer side at most 2048 pixels and at most two pixels a point.
inline constexpr double kOcrLongerSide = 2048;
inline constexpr double kOcrMaxScale = 2.0;
/// The largest PNG of a preview and of a recogniser raster.
inline constexpr std::size_t kThumbnailPngBudget = 2 * 1024 * 1024;
inline constexpr std::size_t kOcrPngBudget = 16 * 1024 * 1024;

/// The larger of width and height; the width when they compare unordered (a NaN), so that a NaN stays visible.
double longerSide(PageSize size);

/// min(384 / longer side, 1). The catalog keeps sizes in (0, 65536], so no check is made.
double thumbnailScale(PageSize size);

/// min(2048 / longer side, 2); "Invalid OCR page geometry" unless the longer side is finite and positive.
double ocrRasterScale(PageSize size);

/// The raster as an RGBA image of its size (bytes 0 and 2 of every pixel exchanged); a null image when the
/// pixels cannot be allocated or the raster's size and bytes disagree.
QImage rgbaImage(const Image& raster);

/// The image encoded as PNG with the encoder's defaults; empty when encoding fails.
Bytes encodePng(const QImage& image);

}  // namespace tolvo_pdf::macos
