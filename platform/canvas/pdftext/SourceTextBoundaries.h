#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/drawing/PageText.h"

namespace tolvo_pdf::macos {

/// How far a press on PDF text selects: one character, the word, or the line.
enum class SourceTextUnit : std::int32_t { character = 0, word = 1, line = 2 };
constexpr std::int32_t kSourceTextUnitCount = 3;

/// The most characters a page text may have to be given boundaries.
constexpr std::size_t kMaxSourceTextCharacters = 200000;

/// A range of UTF-16 units, [start, end).
struct Utf16Range {
  std::int32_t start = 0;
  std::int32_t end = 0;
};

/// The word and line structure of one page text, for widening a selection to whole words or lines. The text is
/// the page's characters as UTF-16: a character off the page reads as a line feed, so it separates words; the two
/// entries the engine reports for a character beyond the first plane stay its surrogate pair, one unit each; a lone
/// surrogate half or a value beyond Unicode reads as U+FFFD. Immutable once built: worker jobs build it and the
/// canvas shares it.
struct SourceTextBoundaries {
  /// Throws "Text snapshot too large" above 200,000 characters.
  explicit SourceTextBoundaries(const PageText& text);

  std::u16string text;
  /// The UTF-16 offset of every character, then the total length: one entry more than characters.
  std::vector<std::int32_t> offsets;
  /// Non-empty words in text order (ICU's word rules; spaces and punctuation are not words).
  std::vector<Utf16Range> words;
  /// Non-empty lines in text order, without their line breaks.
  std::vector<Utf16Range> lines;
  /// The boundaries of the composed character sequences, from 0 to the length.
  std::vector<std::int32_t> graphemes;

  /// The first and last character (inclusive) of the unit that holds `character`: its composed character sequence,
  /// widened to the word or line around it when there is one. Nothing for a character outside the text.
  std::optional<std::pair<std::int32_t, std::int32_t>> range(std::int32_t character, SourceTextUnit unit) const;
  /// The number of characters.
  std::int32_t characterCount() const { return static_cast<std::int32_t>(offsets.size()) - 1; }
};

}  // namespace tolvo_pdf::macos
