#pragma once

#include <optional>

#include "core/text/RichText.h"

namespace tolvo_pdf::text {

/// A partial `ParagraphStyle` without list fields (lists change only through the list edits): an engaged field
/// replaces the property, an empty one leaves it as it is.
struct ParagraphStylePatch {
  std::optional<TextAlignment> alignment;
  std::optional<TextDirection> direction;
  std::optional<double> headIndent;
  std::optional<double> firstLineHeadIndent;
  std::optional<double> lineSpacing;
  std::optional<double> paragraphSpacingBefore;
  std::optional<double> paragraphSpacing;
  std::optional<double> lineHeightMultiple;
  /// Points added to both head indents after the fields above, each result raised to 0; at most 512 either way.
  std::optional<double> indentStep;
};

inline constexpr double kMaxIndentStep = 512;

/// `text` with the patch applied to every paragraph that `range` touches (a caret: the paragraph it stands in).
/// Throws "Invalid paragraph indentation step" after the range check, and the style messages of `fromParagraphs`.
RichText formatParagraphs(const RichText& text, TextRange range, const ParagraphStylePatch& patch);

}  // namespace tolvo_pdf::text
