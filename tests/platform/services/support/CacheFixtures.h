#pragma once

#include <string>

#include "core/base/Hex.h"
#include "core/base/Random.h"
#include "platform/services/cache/TPSourceCacheScope.h"

namespace tolvo_pdf::macos::testing {

/// A PDF-looking source of `size` bytes (at least 8) with random content after the signature.
inline Bytes sourceBytes(std::size_t size, std::size_t signatureAt = 0) {
  Bytes bytes(size);
  randomBytes(bytes);
  for (auto& byte : bytes)
    if (byte == '%') byte = 0;  // no accidental signature elsewhere
  const char* signature = "%PDF-";
  for (std::size_t i = 0; i < 5 && signatureAt + i < size; ++i)
    bytes[signatureAt + i] = static_cast<std::uint8_t>(signature[i]);
  return bytes;
}

/// The scope text of `bytes` for `owner`, as the host composes it, with its storage key.
struct ScopeText {
  std::string canonical;
  std::string key;
};
inline ScopeText scopeText(const std::string& owner, ByteSpan bytes, const std::string& name = "doc") {
  std::string canonical =
      R"(["tolvo",")" + owner + R"(",")" + name + R"(","v1","pdf",")" + TPSourceCacheScope::digest(bytes) + R"("])";
  return {canonical, TPSourceCacheScope::digest(asBytes(canonical))};
}
inline TPSourceCacheScope scopeOf(const std::string& owner, ByteSpan bytes, const std::string& name = "doc") {
  auto text = scopeText(owner, bytes, name);
  return TPSourceCacheScope::make(text.canonical, text.key).value();
}

inline std::string freshOwner() {
  std::array<std::uint8_t, 8> bytes;
  randomBytes(bytes);
  return "cache-owner-" + toHex(bytes);
}

}  // namespace tolvo_pdf::macos::testing
