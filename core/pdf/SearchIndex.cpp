/*
 * Reduces text to a 64-bit set of the ASCII letters and digits it could match, so that a page can
 * be ruled out by one mask test. The two sides differ on purpose: `queryCharacters` asks for the
 * ASCII characters of the query alone, while `textCharacters` offers whatever a page's characters
 * could be matched as. `SearchIndex` stores the page sets and compares them in `mayMatch`. Doubt
 * always widens the page's set, since a missing bit would hide a hit.
 */
#include "core/pdf/SearchIndex.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>

namespace tolvo_pdf::pdfium {
namespace {

constexpr int kLetters = 26;
/// Room for what one character turns into: the longest case folding or compatibility decomposition is 18 units.
constexpr int32_t kMappingUnits = 32;

// Both cases share a bit: 'c' and 'C' give bit 2, '7' gives bit 33. Anything else gives the empty
// set.
Characters asciiCharacter(UChar32 c) {
  if (c >= 'a' && c <= 'z') return Characters{1} << (c - 'a');
  if (c >= 'A' && c <= 'Z') return Characters{1} << (c - 'A');
  if (c >= '0' && c <= '9') return Characters{1} << (kLetters + (c - '0'));
  return 0;
}

// Going unit by unit is enough here, since a surrogate half lies beyond ASCII and adds nothing.
Characters asciiCharacters(const UChar* units, int32_t length) {
  Characters found = 0;
  for (int32_t i = 0; i < length; ++i) found |= asciiCharacter(units[i]);
  return found;
}

/// The ASCII letters and digits of `c`'s compatibility decomposition, and of `c` itself.
Characters decomposed(UChar32 c) {
  Characters found = asciiCharacter(c);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
  if (U_FAILURE(status)) return ~Characters{0};
  std::array<UChar, kMappingUnits> mapping{};
  int32_t length = unorm2_getDecomposition(nfkd, c, mapping.data(), kMappingUnits, &status);
  if (U_FAILURE(status)) return ~Characters{0};
  // The length is negative when `c` has no decomposition. The ligature U+FB01 decomposes to "fi"
  // and so adds bits 5 and 8.
  if (length > 0) found |= asciiCharacters(mapping.data(), length);
  return found;
}

/// What a character beyond ASCII might be matched as. A failure of the Unicode tables gives every character.
Characters nonAsciiCharacters(UChar32 c) {
  Characters found = 0;
  // Decomposition alone would miss some matches: dotless "ı" (U+0131) has none, but its upper case
  // is the ASCII "I".
  for (UChar32 mapped : {c, u_tolower(c), u_toupper(c), u_totitle(c), u_foldCase(c, U_FOLD_CASE_DEFAULT),
                         u_foldCase(c, U_FOLD_CASE_EXCLUDE_SPECIAL_I)})
    found |= decomposed(mapped);
  // Full case mappings may turn one character into several ("ß" into "ss").
  std::array<UChar, U16_MAX_LENGTH> source{};
  int32_t sourceLength = 0;
  U16_APPEND_UNSAFE(source.data(), sourceLength, c);
  std::array<UChar, kMappingUnits> mapped{};
  using FullMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, UErrorCode*);
  const FullMapping mappings[] = {
      [](UChar* out, int32_t capacity, const UChar* in, int32_t length, UErrorCode* status) {
        return u_strFoldCase(out, capacity, in, length, U_FOLD_CASE_DEFAULT, status);
      },
      [](UChar* out, int32_t capacity, const UChar* in, int32_t length, UErrorCode* status) {
        return u_strToLower(out, capacity, in, length, "", status);
      },
      [](UChar* out, int32_t capacity, const UChar* in, int32_t length, UErrorCode* status) {
        return u_strToUpper(out, capacity, in, length, "", status);
      },
  };
  for (FullMapping mapping : mappings) {
    // Fresh for each mapping, because ICU functions do nothing when handed a status that already
    // holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = mapping(mapped.data(), kMappingUnits, source.data(), sourceLength, &status);
    // A result too long for the buffer counts as a failure too, and so widens the set instead of
    // cutting it short.
    if (U_FAILURE(status)) return ~Characters{0};
    for (int32_t i = 0; i < length;) {
      UChar32 unit = 0;
      U16_NEXT(mapped.data(), i, length, unit);
      found |= decomposed(unit);
    }
  }
  return found;
}

}  // namespace

// "C-3" needs bits 2 and 29. A query without ASCII letters or digits needs nothing, so it rules
// out no page.
Characters queryCharacters(std::u16string_view query) {
  Characters needed = 0;
  for (char16_t unit : query) needed |= asciiCharacter(unit);
  return needed;
}

Characters textCharacters(std::u16string_view text) {
  // Pages of one script repeat their characters: the last few looked up are remembered.
  constexpr std::size_t kRemembered = 64;
  struct Remembered {
    // No character read by `U16_NEXT` is negative, so an unused slot cannot pass for a remembered
    // one.
    UChar32 c = -1;
    Characters found = 0;
  };
  std::array<Remembered, kRemembered> remembered{};
  Characters found = 0;
  const auto* units = reinterpret_cast<const UChar*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U16_NEXT(units, i, length, c);
    if (c < 0x80) {
      found |= asciiCharacter(c);
      continue;
    }
    // Characters 64 apart share a slot: U+0430 and U+0470 both fall in slot 48. The newer replaces
    // the older, which costs a second lookup but cannot change the result.
    Remembered& slot = remembered[static_cast<std::size_t>(c) % kRemembered];
    if (slot.c != c) slot = {c, nonAsciiCharacters(c)};
    found |= slot.found;
  }
  return found;
}

bool SearchIndex::mayMatch(int index, Characters query) const {
  if (!known(index)) return true;
  // "cat" needs bits 0, 2 and 19; on a page without a "t", bit 19 is left over and the page is
  // ruled out.
  return (query & ~pages_[static_cast<std::size_t>(index)]) == 0;
}

bool SearchIndex::known(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < pages_.size() &&
         (pages_[static_cast<std::size_t>(index)] & kKnown) != 0;
}

// Recording page 5 first leaves 0 for pages 0 to 4, which `known` reads as not searched. The flag
// bit also tells a searched page without letters or digits from one not yet searched.
void SearchIndex::record(int index, Characters text) {
  if (index < 0) return;
  const auto at = static_cast<std::size_t>(index);
  if (at >= pages_.size()) pages_.resize(at + 1, 0);
  pages_[at] = kKnown | text;
}

}  // namespace tolvo_pdf::pdfium
