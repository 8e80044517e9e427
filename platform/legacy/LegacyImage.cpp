#include "platform/legacy/LegacyImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "platform/system/image/PngFacts.h"

namespace tolvo_pdf::macos {
namespace {

/// The raster formats a legacy image may be in; vector and text formats (SVG, XPM) are never decoded.
constexpr const char* kRasterFormats[] = {"png", "jpeg", "gif", "bmp", "tiff", "webp"};

/// What Qt may allocate while decoding, in MiB. A full decode holds at most 4 Mi pixels at up to 16 bytes each.
/// Qt's PNG reader makes a thumbnail by scaling the full image, so a thumbnail may briefly hold the whole source:
/// 128 Mi pixels at 4 bytes (deeper sources are refused).
constexpr int kFullDecodeLimitMiB = 64;
constexpr int kThumbnailDecodeLimitMiB = 512;

bool rasterFormat(const QByteArray& format) {
  return std::any_of(std::begin(kRasterFormats), std::end(kRasterFormats), [&](const char* f) { return format == f; });
}

/// The number of images in the source: Qt counts the frames of GIF and WebP and the pages of TIFF, but not the
/// frames of an animated PNG.
int imageCount(QImageReader& reader, const QByteArray& format, ByteSpan bytes) {
  if (format == "png") {
    std::optional<PngFacts> facts = readPngFacts(bytes);
    return facts ? int(facts->images) : 0;
  }
  return reader.imageCount();
}

QSize thumbnailSize(QSize source) {
  double scale = double(kLegacyThumbnailSide) / double(std::max(source.width(), source.height()));
  auto side = [&](int length) { return std::max(1, int(std::lround(length * scale))); };
  return {side(source.width()), side(source.height())};
}

QImage decodeImage(ByteSpan bytes) {
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QByteArray format = QImageReader::imageFormat(&buffer);
  require(rasterFormat(format), "Unsupported legacy image");
  buffer.seek(0);
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(false);
  require(reader.canRead() && imageCount(reader, format, bytes) == 1, "Unsupported legacy image");

  QSize size = reader.size();
  bool stated = size.width() >= 1 && size.height() >= 1 && std::uint32_t(size.width()) <= kMaxLegacySourceSide &&
                std::uint32_t(size.height()) <= kMaxLegacySourceSide &&
                std::uint64_t(size.width()) * std::uint64_t(size.height()) <= kMaxLegacySourcePixels;
  require(stated, "Legacy image source pixel limit exceeded");
  std::uint64_t pixels = std::uint64_t(size.width()) * std::uint64_t(size.height());
  bool thumbnail = pixels > kMaxLegacyDecodedPixels || std::uint32_t(size.width()) > kMaxLegacyDecodedSide ||
                   std::uint32_t(size.height()) > kMaxLegacyDecodedSide;
  if (thumbnail) reader.setScaledSize(thumbnailSize(size));
  reader.setAllocationLimit(thumbnail ? kThumbnailDecodeLimitMiB : kFullDecodeLimitMiB);

  QImage image;
  bool decoded = reader.read(&image) && !image.isNull() && std::uint32_t(image.width()) <= kMaxLegacyDecodedSide &&
                 std::uint32_t(image.height()) <= kMaxLegacyDecodedSide &&
                 std::uint64_t(image.width()) * std::uint64_t(image.height()) <= kMaxLegacyDecodedPixels &&
                 (thumbnail || image.size() == size);
  require(decoded, "Invalid legacy image dimensions");
  return image;
}

}  // namespace

void unpremultiplyRGBA(std::span<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    unsigned a = pixels[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      unsigned value = pixels[i + c];
      pixels[i + c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (value * 255u + a / 2u) / a));
    }
  }
}

std::shared_ptr<const ImageAsset> decodeLegacyImage(const FlutterValue& payload, ImageBlendMode blendMode) {
  require(payload.isTypedData(), "Invalid legacy image payload");
  const Bytes& bytes = payload.data();
  require(!bytes.empty() && bytes.size() <= kMaxLegacyImageBytes, "Legacy image byte limit exceeded");
  QImage image = decodeImage(bytes);

  QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  require(!rgba.isNull(), "Cannot decode legacy image");
  if (rgba.colorSpace().isValid() && rgba.colorSpace() != QColorSpace(QColorSpace::SRgb))
    rgba.convertToColorSpace(QColorSpace::SRgb);
  auto width = std::uint32_t(rgba.width()), height = std::uint32_t(rgba.height());
  Bytes pixels(std::size_t(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    std::copy_n(rgba.constScanLine(int(y)), std::size_t(width) * 4, pixels.data() + std::size_t(y) * width * 4);
  unpremultiplyRGBA(pixels);
  return ImageAsset::fromRGBA(width, height, pixels, blendMode);
}

void TPLegacyImageBudget::admit(const drawing::LegacyInk& ink) {
  if (ink.image == nullptr) return;
  std::uint64_t decoded = std::uint64_t(ink.image->width) * ink.image->height * 4;
  std::uint64_t encoded = ink.image->encoded.size();
  require(decoded <= kMaxDecodedBytes - decodedBytes_ && encoded <= kMaxEncodedBytes - encodedBytes_,
          "Legacy preparation image budget exceeded");
  decodedBytes_ += decoded;
  encodedBytes_ += encoded;
}

}  // namespace tolvo_pdf::macos
