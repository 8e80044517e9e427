#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/base/Bytes.h"

namespace tolvo_pdf::testing_support {

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0xFFFFFFFFU) {
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
  }
  return crc;
}

inline void appendBe32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

/// Inserts a chunk with a correct CRC right after the header chunk.
inline Bytes withChunkAfterHeader(const Bytes& png, std::string_view type, const Bytes& data) {
  constexpr std::size_t kAfterHeader = 8 + 12 + 13;
  Bytes chunk;
  appendBe32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk.insert(chunk.end(), type.begin(), type.end());
  chunk.insert(chunk.end(), data.begin(), data.end());
  appendBe32(chunk, crc32(chunk.data() + 4, chunk.size() - 4) ^ 0xFFFFFFFFU);
  Bytes out = png;
  out.insert(out.begin() + kAfterHeader, chunk.begin(), chunk.end());
  return out;
}

/// Sets the header's width and height, with a correct CRC: the PNG then lies about its size.
inline Bytes withHeaderSize(Bytes png, std::uint32_t width, std::uint32_t height) {
  Bytes size;
  appendBe32(size, width);
  appendBe32(size, height);
  std::copy(size.begin(), size.end(), png.begin() + 16);
  Bytes crc;
  appendBe32(crc, crc32(png.data() + 12, 4 + 13) ^ 0xFFFFFFFFU);
  std::copy(crc.begin(), crc.end(), png.begin() + 8 + 8 + 13);
  return png;
}

/// A TIFF structure with one directory holding one entry, the orientation, and no next directory: the payload of
/// a PNG eXIf chunk, or of a JPEG EXIF segment after its "Exif\0\0" prefix.
inline Bytes exifOrientation(bool bigEndian, std::uint8_t orientation) {
  return bigEndian
             ? Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0}
             : Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0};
}

}  // namespace tolvo_pdf::testing_support
