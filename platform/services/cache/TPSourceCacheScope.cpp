/*
 * Turns the host's scope text and storage key into a scope, or an error if the two do not belong
 * together.
 */
#include "platform/services/cache/TPSourceCacheScope.h"

#include "core/base/Hex.h"
#include "core/base/Sha256.h"
#include "platform/services/ScopeText.h"
#include "platform/services/cache/TPSourceCacheStorage.h"

namespace tolvo_pdf::macos {

std::string TPSourceCacheScope::digest(ByteSpan bytes) { return sha256Hex(bytes); }

Result<TPSourceCacheScope> TPSourceCacheScope::make(std::string_view canonical, std::string_view storageKey) {
  auto invalid = [] { return TPSourceCacheStorage::failure(TPSourceCacheStorage::Code::invalidInput); };
  // Bounding the size first keeps longer texts away from the JSON reader.
  if (canonical.size() > kMaximumTextBytes) return invalid();
  auto parsed = parseScopeStrings(canonical);
  if (!parsed) return parsed.error();
  const auto& strings = parsed.value();
  if (!strings || strings->size() != kStrings) return invalid();
  for (const std::string& element : *strings)
    if (!isScopeString(element)) return invalid();
  const std::string& hash = (*strings)[5];
  if (!isLowerHex(hash, 64) || !isLowerHex(storageKey, 64)) return invalid();
  // The digest covers the text exactly as received, so the same six strings with one extra space
  // need a different key.
  if (digest(asBytes(canonical)) != storageKey) return invalid();
  return TPSourceCacheScope{std::string(canonical), std::string(storageKey), (*strings)[1], hash};
}

}  // namespace tolvo_pdf::macos
