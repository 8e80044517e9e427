/*
 * Computes the scales for page rasters and turns a rendered image into PNG bytes. `rgbaImage`
 * reorders the renderer's pixels for Qt and `encodePng` compresses the result; both report failure
 * by an empty value, while `ocrRasterScale` throws.
 */
#include "platform/plugin/editor/preview/PageRaster.h"

#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/Error.h"

namespace tolvo_pdf::macos {

double longerSide(PageSize size) {
  // Written so that a NaN height picks the width and a NaN width stays the answer.
  return size.height > size.width ? size.height : size.width;
}

// A page with both sides zero divides to infinity, and the minimum then gives the maximum scale.
double thumbnailScale(PageSize size) { return std::min(kThumbnailLongerSide / longerSide(size), kThumbnailMaxScale); }

double ocrRasterScale(PageSize size) {
  const double longer = longerSide(size);
  // Stops NaN, infinity and zero before the division.
  require(std::isfinite(longer) && longer > 0, "Invalid OCR page geometry");
  return std::min(kOcrLongerSide / longer, kOcrMaxScale);
}

QImage rgbaImage(const Image& raster) {
  if (raster.width <= 0 || raster.height <= 0) return {};
  // Widened before multiplying, so a large width cannot overflow `int`.
  const std::size_t rowBytes = static_cast<std::size_t>(raster.width) * 4;
  if (raster.pixels.size() != rowBytes * static_cast<std::size_t>(raster.height)) return {};
  QImage image(raster.width, raster.height, QImage::Format_RGBA8888);
  if (image.isNull()) return {};
  const std::uint8_t* from = raster.pixels.data();
  for (int y = 0; y < raster.height; ++y) {
    std::uint8_t* to = image.scanLine(y);
    for (std::size_t x = 0; x < rowBytes; x += 4) {
      // Swaps blue and red: bytes 10, 20, 30, 255 become 30, 20, 10, 255.
      to[x + 0] = from[x + 2];
      to[x + 1] = from[x + 1];
      to[x + 2] = from[x + 0];
      to[x + 3] = from[x + 3];
    }
    from += rowBytes;
  }
  return image;
}

Bytes encodePng(const QImage& image) {
  QByteArray encoded;
  QBuffer buffer(&encoded);
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
  return Bytes(encoded.begin(), encoded.end());
}

}  // namespace tolvo_pdf::macos
