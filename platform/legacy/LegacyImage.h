#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/drawing/ImageAsset.h"
#include "platform/legacy/LegacyInk.h"
#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

/// Limits of one legacy image payload.
inline constexpr std::size_t kMaxLegacyImageBytes = 8388608;
inline constexpr std::uint32_t kMaxLegacySourceSide = 32768;
inline constexpr std::uint64_t kMaxLegacySourcePixels = 134217728;
/// Larger sources than this are decoded straight into a thumbnail of at most `kLegacyThumbnailSide` a side.
inline constexpr std::uint32_t kMaxLegacyDecodedSide = 4096;
inline constexpr std::uint64_t kMaxLegacyDecodedPixels = 4194304;
inline constexpr std::uint32_t kLegacyThumbnailSide = 2048;

/// Decodes the "imageBytes" of an image record into an image asset of straight RGBA: typed data of 1 byte to
/// 8 MiB holding exactly one raster image (PNG, JPEG, GIF, BMP, TIFF or WebP) whose stated size is within
/// 32768 a side and 128 Mi pixels. The size is read before anything is decoded; sources above 4096 a side or
/// 4 Mi pixels become a thumbnail of at most 2048 a side. No EXIF orientation is applied. Throws the image
/// messages and those of `ImageAsset::fromRGBA`. Any thread.
std::shared_ptr<const ImageAsset> decodeLegacyImage(const FlutterValue& payload, ImageBlendMode blendMode);

/// Undoes the premultiplication of 8-bit RGBA pixels in place: alpha 0 gives 0, 0, 0, 0; otherwise each colour
/// byte c becomes min(255, (c * 255 + a / 2) / a) in integer arithmetic.
void unpremultiplyRGBA(std::span<std::uint8_t> pixels);

/// The decoded and encoded image bytes of one legacy preparation: at most 128 MiB of RGBA and 8 MiB of encoded
/// assets, text appearance rasters included.
class TPLegacyImageBudget {
 public:
  static constexpr std::uint64_t kMaxDecodedBytes = 134217728;
  static constexpr std::uint64_t kMaxEncodedBytes = 8388608;

  /// Charges the record's image, if any; throws "Legacy preparation image budget exceeded" and charges nothing
  /// when either total would pass its limit.
  void admit(const drawing::LegacyInk& ink);

  std::uint64_t decodedBytes() const { return decodedBytes_; }
  std::uint64_t encodedBytes() const { return encodedBytes_; }

 private:
  std::uint64_t decodedBytes_ = 0;
  std::uint64_t encodedBytes_ = 0;
};

}  // namespace tolvo_pdf::macos
