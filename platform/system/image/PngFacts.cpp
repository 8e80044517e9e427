/*
 * Collects a PNG's size, image count and orientation by walking its chunks, without decoding
 * pixels. `readPngFacts` steps over the signature, insists on a complete header chunk, then takes
 * chunks in file order from `nextChunk` until the end chunk or an incomplete one, and returns what
 * it has gathered by then.
 */
#include "platform/system/image/PngFacts.h"

#include <array>
#include <string_view>

namespace tolvo_pdf::macos {

namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kHeaderBytes = 13;
constexpr std::size_t kAnimationControlBytes = 8;
// Each chunk is its length, type, data and CRC.
constexpr std::size_t kChunkOverhead = 12;
// The largest dimension and chunk length that PNG allows.
constexpr std::uint32_t kMaxPngValue = 0x7FFFFFFF;
constexpr std::uint16_t kExifOrientationTag = 0x0112;
constexpr std::uint16_t kExifShortType = 3;
constexpr std::size_t kExifEntryBytes = 12;
// The length is explicit because the prefix ends in two null bytes, at the first of which a plain
// literal would be cut.
constexpr std::string_view kExifPrefix{"Exif\0\0", 6};
constexpr const char* kMalformed = "Malformed PNG";

struct Chunk {
  std::string_view type;
  ByteSpan data;
};

// Bit depths allowed for each colour type of the header.
bool validDepth(std::uint8_t colourType, std::uint8_t depth) {
  // Palette images (3) hold indices of at most 8 bits, so they lack the 16 that greyscale (0)
  // allows; the multi-channel types start at 8.
  switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

std::optional<Chunk> nextChunk(ByteReader& reader) {
  // Twelve bytes cover the length and type read below. The end of the input and a truncated chunk
  // give the same empty result.
  if (reader.remaining() < kChunkOverhead) return std::nullopt;
  std::uint32_t length = reader.u32Be();
  ByteSpan type = reader.bytes(4);
  // The data and its 4-byte CRC must both be there: a length of 13 needs 17 more bytes.
  if (length > kMaxPngValue || reader.remaining() < std::size_t{length} + 4) return std::nullopt;
  Chunk chunk{{reinterpret_cast<const char*>(type.data()), type.size()}, reader.bytes(length)};
  reader.skip(4);  // CRC: the decoder checks it
  return chunk;
}

// Needs the 13 bytes that the caller has checked: two 4-byte sizes and five single bytes. Width
// and height are stored even when `hasProperties` ends up false.
void readHeader(ByteSpan data, PngFacts& facts) {
  ByteReader header(data, kMalformed);
  facts.width = header.u32Be();
  facts.height = header.u32Be();
  std::uint8_t depth = header.u8();
  std::uint8_t colourType = header.u8();
  std::uint8_t compression = header.u8();
  std::uint8_t filter = header.u8();
  std::uint8_t interlace = header.u8();
  facts.hasProperties = facts.width >= 1 && facts.width <= kMaxPngValue && facts.height >= 1 &&
                        facts.height <= kMaxPngValue && validDepth(colourType, depth) && compression == 0 &&
                        filter == 0 && interlace <= 1;
}

// The orientation entry of the first image directory of a TIFF structure, in either byte order.
std::optional<std::uint16_t> exifOrientation(ByteSpan data) {
  if (data.size() >= kExifPrefix.size() &&
      std::string_view(reinterpret_cast<const char*>(data.data()), kExifPrefix.size()) == kExifPrefix) {
    // Offsets inside the block count from the TIFF header, so the prefix has to go before any is
    // used.
    data = data.subspan(kExifPrefix.size());
  }
  try {
    ByteReader tiff(data, kMalformed);
    ByteSpan order = tiff.bytes(2);
    bool big = order[0] == 'M' && order[1] == 'M';
    if (!big && !(order[0] == 'I' && order[1] == 'I')) return std::nullopt;
    auto u16 = [&](ByteReader& reader) { return big ? reader.u16Be() : reader.u16(); };
    auto u32 = [&](ByteReader& reader) { return big ? reader.u32Be() : reader.u32(); };
    if (u16(tiff) != 42) return std::nullopt;
    std::uint32_t directory = u32(tiff);
    // Keeps the `subspan` below within the data.
    if (directory > data.size()) return std::nullopt;
    ByteReader entries(data.subspan(directory), kMalformed);
    std::uint16_t count = u16(entries);
    for (std::uint16_t i = 0; i < count; ++i) {
      ByteReader entry(entries.bytes(kExifEntryBytes), kMalformed);
      std::uint16_t tag = u16(entry);
      std::uint16_t type = u16(entry);
      std::uint32_t values = u32(entry);
      // A single short sits in the first two bytes of the entry's 4-byte value field in both byte
      // orders, so a 16-bit read gets it.
      if (tag == kExifOrientationTag && type == kExifShortType && values == 1) return u16(entry);
    }
  } catch (const Error&) {
    // A malformed EXIF block carries no orientation.
  }
  return std::nullopt;
}

}  // namespace

std::optional<PngFacts> readPngFacts(ByteSpan png) {
  if (png.size() < kSignatureBytes) return std::nullopt;
  ByteReader reader(png.subspan(kSignatureBytes), kMalformed);
  std::optional<Chunk> chunk = nextChunk(reader);
  if (!chunk || chunk->type != "IHDR" || chunk->data.size() != kHeaderBytes) return std::nullopt;

  PngFacts facts;
  readHeader(chunk->data, facts);
  bool seenImageData = false;
  while ((chunk = nextChunk(reader)) && chunk->type != "IEND") {
    if (chunk->type == "IDAT") {
      seenImageData = true;
    } else if (chunk->type == "acTL" && !seenImageData && chunk->data.size() == kAnimationControlBytes) {
      // Animation control counts only before the image data; its frame count is the number of images.
      ByteReader control(chunk->data, kMalformed);
      facts.images = control.u32Be();
    } else if (chunk->type == "eXIf" && !facts.orientation) {
      // A block that yields no orientation leaves the field empty, so a later one may still fill
      // it.
      facts.orientation = exifOrientation(chunk->data);
    }
  }
  return facts;
}

}  // namespace tolvo_pdf::macos
