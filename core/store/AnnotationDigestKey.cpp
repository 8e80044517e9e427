#include "core/store/AnnotationDigestKey.h"

#include "core/base/Hex.h"

namespace tolvo_pdf::drawing {

std::optional<AnnotationDigestKey> annotationDigestKey(std::string_view digest) {
  AnnotationDigestKey key;
  if (!isLowerHex(digest, 2 * key.bytes.size())) return std::nullopt;
  // Without a branch a character, which for hashed text would be mispredicted every other time: '0'..'9' have the
  // values of their low four bits, 'a'..'f' (bit 6 set) those plus nine.
  auto nibble = [](char c) {
    const auto u = static_cast<unsigned>(static_cast<unsigned char>(c));
    return (u & 0xFu) + 9u * (u >> 6);
  };
  for (std::size_t i = 0; i < key.bytes.size(); ++i)
    key.bytes[i] = static_cast<std::uint8_t>(nibble(digest[2 * i]) << 4 | nibble(digest[2 * i + 1]));
  return key;
}

}  // namespace tolvo_pdf::drawing
