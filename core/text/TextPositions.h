#pragma once

#include <cstdint>
#include <vector>

#include "core/text/RichText.h"

// Internal to core/text: byte positions of the plain text, as the range edits address them.
namespace tolvo_pdf::text::detail {

/// The bytes of a paragraph's runs, without its separator.
std::uint64_t textLength(const Paragraph& paragraph);

/// A paragraph and the plain-text position of its first byte.
struct ParagraphAt {
  std::size_t index = 0;
  std::uint64_t start = 0;
};

/// The first paragraph whose text ends at or after `position`: the one a caret at `position` stands in. Throws
/// "Text position is outside the document" when there is none (a validated range never gets there).
ParagraphAt paragraphAt(const RichText& text, std::uint64_t position);

/// The paragraphs that a paragraph edit of `range` changes, first and last index: from the one the range starts in
/// to the one holding its last byte (for a caret, the one it stands in). A range that ends just after a separator
/// does not reach the paragraph behind it. The range must have been validated.
struct SelectedParagraphs {
  std::size_t first = 0;
  std::size_t last = 0;
};
SelectedParagraphs selectedParagraphs(const RichText& text, TextRange range);

/// The runs of `paragraph` that cover its local bytes [from, to), cut to that stretch; one empty run when the
/// stretch is empty. The empty run takes the style at `from`: that of the run holding the byte at `from` (the run
/// that begins there, at a boundary), or the last run's style at the paragraph's end.
std::vector<Run> sliceRuns(const Paragraph& paragraph, std::uint64_t from, std::uint64_t to);

/// The style that text inserted at local position `at` takes, as `sliceRuns` defines it.
const CharacterStyle& styleAt(const Paragraph& paragraph, std::uint64_t at);

/// Adds `step` points to both head indents, raising a negative result (or a negative zero) to 0. A NaN stays, for
/// validation to refuse.
void shiftIndents(ParagraphStyle& style, double step);

}  // namespace tolvo_pdf::text::detail
