/*
 * Packs RGBA pixels into a self-describing encoding, a short header followed by one zlib stream,
 * and unpacks them again. An asset made from pixels compresses them; one made from stored bytes
 * parses the header and then decodes the stream once as a check. Both keep the encoding and not
 * the pixels, so every decode inflates anew. The placement and crop checks stand apart and look
 * only at geometry and opacity.
 */
#include "core/drawing/ImageAsset.h"

#include <zlib.h>

#include <cmath>
#include <cstring>

#include "core/base/Error.h"

namespace tolvo_pdf {
namespace {

constexpr std::uint8_t kMagic[7] = {'T', 'P', 'I', 'M', 'G', 0, 0};
constexpr std::uint8_t kVersionNormal = 1;
constexpr std::uint8_t kVersionBlend = 2;
// Seven magic bytes, one version byte and two four-byte sides make 16; the blend form adds a
// four-byte mode.
constexpr std::size_t kHeaderNormal = 16;
constexpr std::size_t kHeaderBlend = 20;
// The shorter header plus at least one byte of pixel stream.
constexpr std::size_t kMinEncoding = 17;

const char* const kBadDimensions = "Image exceeds supported pixel dimensions";
const char* const kBadHeader = "Invalid image asset header";
const char* const kBadBlend = "Unsupported image blend mode";
const char* const kCorrupt = "Corrupt image pixel stream";

void requireDimensions(std::uint32_t width, std::uint32_t height) {
  // The product is taken in 64 bits so that it cannot wrap before it is compared.
  require(width >= 1 && width <= kMaxImageSide && height >= 1 && height <= kMaxImageSide &&
              std::uint64_t{width} * height <= kMaxImagePixels,
          kBadDimensions);
}

std::size_t pixelBytes(const ImageAsset& asset) { return std::size_t{asset.width} * asset.height * 4; }

// Must match the header that the encoder writes, because decoding finds the start of the stream by
// it.
std::size_t headerSize(ImageBlendMode mode) { return mode == ImageBlendMode::multiply ? kHeaderBlend : kHeaderNormal; }

// NaN fails both comparisons and so is refused as well.
bool unitInterval(double v) { return v >= 0 && v <= 1; }

}  // namespace

std::shared_ptr<const ImageAsset> ImageAsset::fromRGBA(std::uint32_t width, std::uint32_t height, ByteSpan rgba,
                                                       ImageBlendMode blendMode) {
  require(blendMode == ImageBlendMode::normal || blendMode == ImageBlendMode::multiply, kBadBlend);
  requireDimensions(width, height);
  require(rgba.size() == std::size_t{width} * height * 4, "Image pixel buffer size mismatch");

  ByteWriter header(kHeaderBlend);
  header.bytes(ByteSpan(kMagic, sizeof kMagic));
  // A normal image carries no mode field; the version byte alone tells a reader whether one
  // follows.
  header.u8(blendMode == ImageBlendMode::multiply ? kVersionBlend : kVersionNormal);
  header.u32(width);
  header.u32(height);
  if (blendMode == ImageBlendMode::multiply) header.u32(static_cast<std::uint32_t>(ImageBlendMode::multiply));
  Bytes out = header.take();

  std::size_t headerLength = out.size();
  // The worst-case size goes in as the buffer's capacity, and compress2 replaces it with the
  // length written, to which the buffer is then cut.
  uLongf compressedLength = compressBound(static_cast<uLong>(rgba.size()));
  out.resize(headerLength + compressedLength);
  int status = compress2(out.data() + headerLength, &compressedLength, rgba.data(), static_cast<uLong>(rgba.size()),
                         Z_DEFAULT_COMPRESSION);
  require(status == Z_OK, "Could not encode image pixels");
  out.resize(headerLength + compressedLength);
  require(out.size() <= kMaxEncodedImageBytes, "Encoded image exceeds byte budget");
  out.shrink_to_fit();

  auto asset = std::make_shared<ImageAsset>();
  asset->width = width;
  asset->height = height;
  asset->blendMode = blendMode;
  asset->encoded = std::move(out);
  return asset;
}

std::shared_ptr<const ImageAsset> ImageAsset::fromEncoded(ByteSpan bytes) {
  // The size test comes first, since the comparison reads seven bytes.
  require(bytes.size() >= kMinEncoding && bytes.size() <= kMaxEncodedImageBytes &&
              std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0,
          kBadHeader);
  ByteReader reader(bytes, kBadHeader);
  reader.skip(sizeof kMagic);
  std::uint8_t version = reader.u8();
  require(version == kVersionNormal || version == kVersionBlend, kBadHeader);
  std::uint32_t width = reader.u32();
  std::uint32_t height = reader.u32();
  if (version == kVersionBlend) {
    // A 20-byte input passes the general minimum but would have no pixel stream after the longer
    // header.
    require(bytes.size() >= kHeaderBlend + 1, kBadBlend);
    require(reader.u32() == static_cast<std::uint32_t>(ImageBlendMode::multiply), kBadBlend);
  }
  requireDimensions(width, height);

  auto asset = std::make_shared<ImageAsset>();
  asset->width = width;
  asset->height = height;
  asset->blendMode = version == kVersionBlend ? ImageBlendMode::multiply : ImageBlendMode::normal;
  asset->encoded.assign(bytes.begin(), bytes.end());
  // The pixels are dropped; the call is made for its checks, which throw on a corrupt stream.
  asset->decodeRGBA();
  return asset;
}

Bytes ImageAsset::decodeRGBA() const {
  requireDimensions(width, height);
  Bytes pixels(pixelBytes(*this));
  std::size_t offset = headerSize(blendMode);
  // Keeps the subtraction that sizes the input from wrapping.
  require(encoded.size() >= offset, kCorrupt);

  z_stream stream{};
  require(inflateInit(&stream) == Z_OK, "Could not initialize image decoder");
  stream.next_in = const_cast<Bytef*>(encoded.data() + offset);
  stream.avail_in = static_cast<uInt>(encoded.size() - offset);
  stream.next_out = pixels.data();
  stream.avail_out = static_cast<uInt>(pixels.size());
  int status = inflate(&stream, Z_FINISH);
  // The stream must end, fill the buffer exactly and leave no bytes behind. For a 2 by 2 image, a
  // stream that ends after 12 of the 16 bytes fails on the total. The decoder is released before
  // the check can throw.
  bool complete = status == Z_STREAM_END && stream.total_out == pixels.size() && stream.avail_in == 0;
  inflateEnd(&stream);
  require(complete, kCorrupt);
  return pixels;
}

void validateImageCrop(const ImageCrop& c) {
  require(unitInterval(c.left) && unitInterval(c.top) && unitInterval(c.right) && unitInterval(c.bottom),
          "Invalid image crop");
  // Also refuses reversed edges: left 0.6 and right 0.4 differ by -0.2.
  require(c.right - c.left >= 1e-6 && c.bottom - c.top >= 1e-6, "Image crop is empty");
}

void validateImagePlacement(const std::array<Point, 4>& p, double opacity) {
  require(opacity >= 0.05 && opacity <= 1, "Invalid image opacity");
  for (const Point& corner : p) require(unitInterval(corner.x) && unitInterval(corner.y), "Image corner outside page");
  // Corners 1 and 3 are the neighbours of corner 0, and corner 2 must complete the parallelogram:
  // (0.1, 0.1), (0.5, 0.1) and (0.1, 0.3) require (0.5, 0.3).
  Point ex{p[1].x - p[0].x, p[1].y - p[0].y};
  Point ey{p[3].x - p[0].x, p[3].y - p[0].y};
  double lx = std::hypot(ex.x, ex.y);
  double ly = std::hypot(ey.x, ey.y);
  Point opposite{p[0].x + ex.x + ey.x, p[0].y + ex.y + ey.y};
  // The cross product divided by both lengths is the sine of the angle between the edges, so the
  // test for near-parallel edges does not depend on the image's size.
  bool affine = lx >= 1e-8 && ly >= 1e-8 && std::fabs(ex.x * ey.y - ey.x * ex.y) >= 1e-6 * lx * ly &&
                std::hypot(p[2].x - opposite.x, p[2].y - opposite.y) <= 1e-9;
  require(affine, "Invalid affine image placement");
}

}  // namespace tolvo_pdf
