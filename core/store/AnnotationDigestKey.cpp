#include "core/store/AnnotationDigestKey.h"

#include "core/base/Hex.h"

namespace tolvo_pdf::drawing {

std::optional<AnnotationDigestKey> annotationDigestKey(std::string_view digest) {
  AnnotationDigestKey key;
  if (!isLowerHex(digest, 2 * key.bytes.size())) return std::nullopt;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i < key.bytes.size(); ++i)
    key.bytes[i] = static_cast<std::uint8_t>(nibble(digest[2 * i]) << 4 | nibble(digest[2 * i + 1]));
  return key;
}

}  // namespace tolvo_pdf::drawing
