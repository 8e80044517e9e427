/*
 * Finds grapheme and word boundaries by opening an ICU break iterator for each call and asking it
 * for the boundary before or after an offset. Nothing is cached between calls, so the functions
 * share no state, and each call sets up an iterator over the whole text. The word functions also
 * classify the segments ICU returns, because ICU's word iterator reports spaces and punctuation as
 * segments too.
 */
#include "platform/richtext/text/TextBoundaries.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <memory>

#include "core/base/Error.h"

namespace tolvo_pdf::macos::boundaries {
namespace {

struct BreakCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakCloser>;

// The iterator reads the caller's UTF-16 buffer in place, so `text` must outlive the iterator.
// Offsets are 32-bit in ICU, hence the casts here and in the callers.
BreakIterator open(UBreakIteratorType type, QStringView text) {
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* iterator =
      ubrk_open(type, "", reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()), &status);
  require(U_SUCCESS(status) && iterator, "Unable to find text boundaries");
  return BreakIterator(iterator);
}

/// Whether the segment [from, to) of a word iterator is a word (letters, numbers, kana, ideographs).
bool isWord(QStringView text, qsizetype from, qsizetype to) {
  for (qsizetype i = from; i < to; ++i) {
    if (text[i].isLetterOrNumber()) return true;
    // A letter outside the BMP takes two code units, and neither half counts as a letter alone, so
    // the pair is joined before it is tested.
    if (text[i].isHighSurrogate() && i + 1 < to) {
      char32_t scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
      if (QChar::isLetterOrNumber(scalar)) return true;
    }
  }
  return false;
}

}  // namespace

qsizetype previousGrapheme(QStringView text, qsizetype position) {
  if (position <= 0) return 0;
  auto iterator = open(UBRK_CHARACTER, text);
  int32_t before = ubrk_preceding(iterator.get(), static_cast<int32_t>(std::min(position, text.size())));
  return before == UBRK_DONE ? 0 : before;
}

qsizetype nextGrapheme(QStringView text, qsizetype position) {
  if (position >= text.size()) return text.size();
  auto iterator = open(UBRK_CHARACTER, text);
  int32_t after = ubrk_following(iterator.get(), static_cast<int32_t>(std::max<qsizetype>(position, 0)));
  return after == UBRK_DONE ? text.size() : after;
}

CharacterRange graphemeAligned(QStringView text, CharacterRange range) {
  // An empty range is a caret with nothing to widen, so it stays put even inside a cluster.
  if (range.length == 0 || text.isEmpty()) return range;
  auto iterator = open(UBRK_CHARACTER, text);
  qsizetype start = range.location;
  // Each end moves outward only when it is off a boundary. In "e", U+0301, "x", the range {1, 1}
  // starts inside the accented letter and becomes {0, 2}.
  if (!ubrk_isBoundary(iterator.get(), static_cast<int32_t>(start))) {
    int32_t before = ubrk_preceding(iterator.get(), static_cast<int32_t>(start));
    start = before == UBRK_DONE ? 0 : before;
  }
  qsizetype end = range.end();
  if (!ubrk_isBoundary(iterator.get(), static_cast<int32_t>(end))) {
    int32_t after = ubrk_following(iterator.get(), static_cast<int32_t>(end));
    end = after == UBRK_DONE ? text.size() : after;
  }
  return {start, end - start};
}

qsizetype previousWordStart(QStringView text, qsizetype position) {
  auto iterator = open(UBRK_WORD, text);
  qsizetype end = std::min(position, text.size());
  // Walks back segment by segment until one holds a letter or digit. In "ab, " from 4 it passes
  // the space and the comma, then returns 0.
  while (end > 0) {
    int32_t start = ubrk_preceding(iterator.get(), static_cast<int32_t>(end));
    if (start == UBRK_DONE) return 0;
    if (isWord(text, start, end)) return start;
    end = start;
  }
  return 0;
}

qsizetype nextWordEnd(QStringView text, qsizetype position) {
  auto iterator = open(UBRK_WORD, text);
  qsizetype start = std::max<qsizetype>(position, 0);
  while (start < text.size()) {
    int32_t end = ubrk_following(iterator.get(), static_cast<int32_t>(start));
    if (end == UBRK_DONE) return text.size();
    if (isWord(text, start, end)) return end;
    start = end;
  }
  return text.size();
}

CharacterRange wordAt(QStringView text, qsizetype position) {
  if (text.isEmpty()) return {0, 0};
  auto iterator = open(UBRK_WORD, text);
  qsizetype at = std::clamp<qsizetype>(position, 0, text.size());
  // At the end of a word, a click selects that word rather than what follows it.
  if (at == text.size() ||
      (at > 0 && !isWord(text, at, nextGrapheme(text, at)) && isWord(text, previousGrapheme(text, at), at))) {
    // Steps back into the word, so that the search below finds its end. In "ab cd", position 2
    // becomes 1, the end is 2 and the start 0, which selects "ab". At the end of the text nothing
    // follows, so the last segment is taken.
    at = previousGrapheme(text, at);
  }
  int32_t end = ubrk_following(iterator.get(), static_cast<int32_t>(at));
  if (end == UBRK_DONE) end = static_cast<int32_t>(text.size());
  int32_t start = ubrk_preceding(iterator.get(), end);
  if (start == UBRK_DONE) start = 0;
  return {start, end - start};
}

}  // namespace tolvo_pdf::macos::boundaries
