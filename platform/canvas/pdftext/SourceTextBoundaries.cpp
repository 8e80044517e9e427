#include "platform/canvas/pdftext/SourceTextBoundaries.h"

#include <unicode/ubrk.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <memory>

#include "core/base/Error.h"

namespace tolvo_pdf::macos {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLineFeed = 0x000A;

struct BreakCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakCloser>;

BreakIterator openBreaks(UBreakIteratorType type, const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* iterator = ubrk_open(type, uloc_getDefault(), reinterpret_cast<const UChar*>(text.data()),
                                       static_cast<int32_t>(text.size()), &status);
  require(U_SUCCESS(status) && iterator != nullptr, "Unable to find text boundaries");
  return BreakIterator(iterator);
}

void appendUtf16(std::u16string& text, char32_t value) {
  if (value < 0x10000) {
    text.push_back(static_cast<char16_t>(value));
    return;
  }
  value -= 0x10000;
  text.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
  text.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
}

std::vector<std::int32_t> findGraphemes(const std::u16string& text) {
  std::vector<std::int32_t> boundaries;
  if (text.empty()) return boundaries;
  BreakIterator breaks = openBreaks(UBRK_CHARACTER, text);
  // Walked forwards once: ICU's backward queries from inside a sequence are not to be trusted.
  for (std::int32_t at = ubrk_first(breaks.get()); at != UBRK_DONE; at = ubrk_next(breaks.get())) {
    boundaries.push_back(at);
  }
  return boundaries;
}

std::vector<Utf16Range> findWords(const std::u16string& text) {
  std::vector<Utf16Range> words;
  if (text.empty()) return words;
  BreakIterator breaks = openBreaks(UBRK_WORD, text);
  std::int32_t start = ubrk_first(breaks.get());
  for (std::int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE; start = end, end = ubrk_next(breaks.get())) {
    // Spaces and punctuation are segments of their own with the "none" status; everything else is a word.
    if (ubrk_getRuleStatus(breaks.get()) != UBRK_WORD_NONE && end > start) words.push_back({start, end});
  }
  return words;
}

bool isHigh(const TextCharacter& c) { return !c.offPage && c.unicode >= 0xD800 && c.unicode <= 0xDBFF; }
bool isLow(const TextCharacter& c) { return !c.offPage && c.unicode >= 0xDC00 && c.unicode <= 0xDFFF; }

/// Whether entry `i` is one half of a high and low surrogate pair of consecutive entries.
bool pairedSurrogate(const std::vector<TextCharacter>& characters, std::size_t i) {
  if (isHigh(characters[i])) return i + 1 < characters.size() && isLow(characters[i + 1]);
  if (isLow(characters[i])) return i > 0 && isHigh(characters[i - 1]);
  return false;
}

bool isLineBreak(char16_t unit) {
  return unit == u'\n' || unit == u'\r' || unit == u'\u0085' || unit == u'\u2028' || unit == u'\u2029';
}

std::vector<Utf16Range> findLines(const std::u16string& text) {
  std::vector<Utf16Range> lines;
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  for (std::int32_t i = 0; i <= length; ++i) {
    if (i < length && !isLineBreak(text[static_cast<std::size_t>(i)])) continue;
    if (i > start) lines.push_back({start, i});
    // A carriage return and line feed end one line together.
    if (i + 1 < length && text[static_cast<std::size_t>(i)] == u'\r' && text[static_cast<std::size_t>(i) + 1] == u'\n')
      ++i;
    start = i + 1;
  }
  return lines;
}

/// The unit range of `ranges` with the greatest start not above `offset`, when `offset` lies inside it.
std::optional<Utf16Range> enclosing(const std::vector<Utf16Range>& ranges, std::int32_t offset) {
  auto after = std::upper_bound(ranges.begin(), ranges.end(), offset,
                                [](std::int32_t value, const Utf16Range& range) { return value < range.start; });
  if (after == ranges.begin()) return std::nullopt;
  const Utf16Range& candidate = *std::prev(after);
  if (offset < candidate.end) return candidate;
  return std::nullopt;
}

}  // namespace

SourceTextBoundaries::SourceTextBoundaries(const PageText& page) {
  require(page.characters.size() <= kMaxSourceTextCharacters, "Text snapshot too large");
  offsets.reserve(page.characters.size() + 1);
  text.reserve(page.characters.size());
  const std::vector<TextCharacter>& characters = page.characters;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    offsets.push_back(static_cast<std::int32_t>(text.size()));
    char32_t value = characters[i].offPage ? kLineFeed : static_cast<char32_t>(characters[i].unicode);
    // The engine reports a character beyond the first plane as two entries, its surrogate halves. Kept as the
    // pair they are one composed character, so a click selects both; a half on its own is no character.
    if (pairedSurrogate(characters, i)) {
      text.push_back(static_cast<char16_t>(value));
      continue;
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) value = kReplacement;
    appendUtf16(text, value);
  }
  offsets.push_back(static_cast<std::int32_t>(text.size()));
  graphemes = findGraphemes(text);
  words = findWords(text);
  lines = findLines(text);
}

std::optional<std::pair<std::int32_t, std::int32_t>> SourceTextBoundaries::range(std::int32_t character,
                                                                                 SourceTextUnit unit) const {
  if (character < 0 || static_cast<std::size_t>(character) + 1 >= offsets.size()) return std::nullopt;
  const std::int32_t offset = offsets[static_cast<std::size_t>(character)];
  const auto length = static_cast<std::int32_t>(text.size());
  if (offset >= length) return std::nullopt;

  // The composed character sequence that holds the offset.
  auto next = std::upper_bound(graphemes.begin(), graphemes.end(), offset);
  Utf16Range found{next == graphemes.begin() ? 0 : *std::prev(next), next == graphemes.end() ? length : *next};

  if (unit == SourceTextUnit::word || unit == SourceTextUnit::line) {
    if (auto wider = enclosing(unit == SourceTextUnit::word ? words : lines, offset)) found = *wider;
  }
  if (found.end <= found.start) return std::nullopt;

  // Back to characters: the last one starting at or before the start, and the last one starting before the end.
  const auto characters = offsets.begin() + static_cast<std::ptrdiff_t>(characterCount());
  auto firstAfter = std::upper_bound(offsets.begin(), characters, found.start);
  if (firstAfter == offsets.begin()) return std::nullopt;
  auto lastAfter = std::lower_bound(offsets.begin(), characters, found.end);
  const auto first = static_cast<std::int32_t>(std::distance(offsets.begin(), firstAfter) - 1);
  const auto last = static_cast<std::int32_t>(std::distance(offsets.begin(), lastAfter) - 1);
  if (last < first) return std::nullopt;
  return std::pair{first, last};
}

}  // namespace tolvo_pdf::macos
