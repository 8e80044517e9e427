#pragma once

#include <cstdint>
#include <optional>

#include "core/base/Bytes.h"

namespace tolvo_pdf::macos {

/// What a PNG says of itself before it is decoded, read from its chunks. Qt's decoder reports neither animation
/// nor the EXIF orientation, so they are read here.
struct PngFacts {
  /// The header chunk is present and well formed (then `width` and `height` are its size).
  bool hasProperties = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  /// The number of images: the frame count of an animated PNG, else 1.
  std::uint32_t images = 1;
  /// The EXIF orientation (1 is upright), when the PNG carries one.
  std::optional<std::uint16_t> orientation;
};

/// Reads the chunks of `png`, which starts with the PNG signature. Returns nothing when the first chunk is not a
/// complete header chunk: then there is no image to speak of. Chunks after a truncation are not seen; decoding
/// finds the truncation. Reads only; never throws for malformed input.
std::optional<PngFacts> readPngFacts(ByteSpan png);

}  // namespace tolvo_pdf::macos
