#include "platform/services/cache/TPSourceCacheScope.h"

#include <unicode/ubrk.h>

#include <memory>

#include "core/base/Hex.h"
#include "core/base/Sha256.h"
#include "core/base/Utf8.h"
#include "platform/services/cache/TPSourceCacheStorage.h"
#include "platform/system/Json.h"

namespace tolvo_pdf::macos {
namespace {

// Extended grapheme clusters, counted until `limit` is passed.
std::size_t characters(const std::u16string& text, std::size_t limit) {
  if (text.size() <= limit) return text.size();  // a cluster holds at least one code unit
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
      ubrk_open(UBRK_CHARACTER, "", text.data(), static_cast<std::int32_t>(text.size()), &status), &ubrk_close);
  if (U_FAILURE(status)) return limit + 1;
  std::size_t count = 0;
  ubrk_first(breaks.get());
  while (ubrk_next(breaks.get()) != UBRK_DONE && count <= limit) ++count;
  return count;
}

bool validString(const std::string& text) {
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  auto units = utf8::toUtf16(text);
  return units && characters(*units, TPSourceCacheScope::kMaximumStringCharacters) <=
                      TPSourceCacheScope::kMaximumStringCharacters;
}

}  // namespace

std::string TPSourceCacheScope::digest(ByteSpan bytes) { return sha256Hex(bytes); }

Result<TPSourceCacheScope> TPSourceCacheScope::make(std::string_view canonical, std::string_view storageKey) {
  auto invalid = [] { return TPSourceCacheStorage::failure(TPSourceCacheStorage::Code::invalidInput); };
  if (canonical.size() > kMaximumTextBytes) return invalid();
  auto parsed = parseJson(canonical);
  // The reader takes only an array or an object at the top, as the host's reader does without options.
  if (!parsed || !(parsed->is_array() || parsed->is_object())) return cocoaError(CocoaCode::propertyListReadCorrupt);
  if (!parsed->is_array()) return invalid();
  for (const Json& element : *parsed)
    if (!element.is_string()) return invalid();
  if (parsed->size() != kStrings) return invalid();
  for (const Json& element : *parsed)
    if (!validString(element.get_ref<const std::string&>())) return invalid();
  const std::string& hash = (*parsed)[5].get_ref<const std::string&>();
  if (!isLowerHex(hash, 64) || !isLowerHex(storageKey, 64)) return invalid();
  if (digest(asBytes(canonical)) != storageKey) return invalid();
  return TPSourceCacheScope{std::string(canonical), std::string(storageKey), (*parsed)[1].get<std::string>(), hash};
}

}  // namespace tolvo_pdf::macos
