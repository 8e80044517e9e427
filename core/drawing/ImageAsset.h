#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/Bytes.h"
#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

enum class ImageBlendMode : std::uint32_t {
  normal = 0,    ///< drawn over the page
  multiply = 1,  ///< multiplied with what lies below; white leaves the page unchanged
};

/// The pixels of an image mark, kept in their TPIMG encoding: the letters "TPIMG", two zero bytes, a version byte
/// (1 normal, 2 with a u32 blend mode that must be multiply), u32 width and height, then one zlib stream of the
/// RGBA pixels ending at the end of the encoding. Immutable once made and shared by reference, so one asset may
/// be read and decoded from several threads at once.
struct ImageAsset {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImageBlendMode blendMode = ImageBlendMode::normal;
  Bytes encoded;

  /// Encodes `rgba` (4 bytes a pixel, top row first, not premultiplied) as a new asset.
  static std::shared_ptr<const ImageAsset> fromRGBA(std::uint32_t width, std::uint32_t height, ByteSpan rgba,
                                                    ImageBlendMode blendMode);
  /// Reads a TPIMG encoding; the pixel stream is decoded once, so every asset in the system decodes.
  static std::shared_ptr<const ImageAsset> fromEncoded(ByteSpan bytes);

  /// The pixels: width * height * 4 bytes of RGBA.
  Bytes decodeRGBA() const;
};

constexpr std::uint32_t kMaxImageSide = 16384;
constexpr std::uint64_t kMaxImagePixels = 16777216;
constexpr std::size_t kMaxEncodedImageBytes = 68157440;

/// Throws unless each edge lies in 0..1 and the crop keeps at least 1e-6 of the image in each direction.
void validateImageCrop(const ImageCrop& crop);

/// Throws unless `opacity` is 0.05..1 and the corners (top-left, top-right, bottom-right, bottom-left of the
/// image, page units) lie on the page and form a non-degenerate parallelogram; mirrored images pass.
void validateImagePlacement(const std::array<Point, 4>& corners, double opacity);

}  // namespace tolvo_pdf
