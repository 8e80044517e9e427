/*
 * Reads a JSON array of strings and checks single strings against the limits for scopes. The two
 * steps are separate: parsing does not apply the string checks.
 */
#include "platform/services/ScopeText.h"

#include <unicode/ubrk.h>

#include <memory>

#include "core/base/Utf8.h"
#include "platform/system/Json.h"

namespace tolvo_pdf::macos {
namespace {

// Extended grapheme clusters, counted until `limit` is passed.
std::size_t characters(const std::u16string& text, std::size_t limit) {
  // Skips ICU for short text, returning an upper bound, not the exact count.
  if (text.size() <= limit) return text.size();  // a cluster holds at least one code unit
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
      ubrk_open(UBRK_CHARACTER, "", text.data(), static_cast<std::int32_t>(text.size()), &status), &ubrk_close);
  // An ICU failure counts as too long, so the string is refused.
  if (U_FAILURE(status)) return limit + 1;
  std::size_t count = 0;
  // Stops at `limit` + 1: with a limit of 512, the count never passes 513.
  ubrk_first(breaks.get());
  while (ubrk_next(breaks.get()) != UBRK_DONE && count <= limit) ++count;
  return count;
}

}  // namespace

Result<std::optional<std::vector<std::string>>> parseScopeStrings(std::string_view text) {
  auto parsed = parseJson(text);
  if (!parsed || !(parsed->is_array() || parsed->is_object())) return cocoaError(CocoaCode::propertyListReadCorrupt);
  std::optional<std::vector<std::string>> strings;
  if (!parsed->is_array()) return strings;
  strings.emplace();
  for (const Json& element : *parsed) {
    // One other element discards all: `["a", 1]` gives nothing, while `[]` gives an empty list.
    if (!element.is_string()) return std::optional<std::vector<std::string>>();
    strings->push_back(element.get<std::string>());
  }
  return strings;
}

bool isScopeString(const std::string& text) {
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  auto units = utf8::toUtf16(text);
  return units && characters(*units, kMaximumScopeStringCharacters) <= kMaximumScopeStringCharacters;
}

}  // namespace tolvo_pdf::macos
