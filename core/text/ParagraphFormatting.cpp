/*
 * Applies a partial paragraph style to each paragraph in a range, working on a copy. Only the
 * range and the indent step are checked here; the other values are judged by
 * `RichText::fromParagraphs` when the result is built.
 */
#include "core/text/ParagraphFormatting.h"

#include <cmath>

#include "core/base/Error.h"
#include "core/text/TextPositions.h"

namespace tolvo_pdf::text {

RichText formatParagraphs(const RichText& text, TextRange range, const ParagraphStylePatch& patch) {
  validateTextRange(text, range);
  // A NaN step fails this comparison too and is refused.
  require(!patch.indentStep || std::fabs(*patch.indentStep) <= kMaxIndentStep, "Invalid paragraph indentation step");
  detail::SelectedParagraphs selected = detail::selectedParagraphs(text, range);
  std::vector<Paragraph> paragraphs = text.paragraphs();
  for (std::size_t i = selected.first; i <= selected.last; ++i) {
    ParagraphStyle& style = paragraphs[i].style;
    if (patch.alignment) style.alignment = *patch.alignment;
    if (patch.direction) style.direction = *patch.direction;
    if (patch.headIndent) style.headIndent = *patch.headIndent;
    if (patch.firstLineHeadIndent) style.firstLineHeadIndent = *patch.firstLineHeadIndent;
    if (patch.lineSpacing) style.lineSpacing = *patch.lineSpacing;
    if (patch.paragraphSpacingBefore) style.paragraphSpacingBefore = *patch.paragraphSpacingBefore;
    if (patch.paragraphSpacing) style.paragraphSpacing = *patch.paragraphSpacing;
    if (patch.lineHeightMultiple) style.lineHeightMultiple = *patch.lineHeightMultiple;
    // The step comes last so that it adds to a head indent set by the same patch: 10 with a step
    // of 24 gives 34.
    if (patch.indentStep) detail::shiftIndents(style, *patch.indentStep);
  }
  return RichText::fromParagraphs(std::move(paragraphs));
}

}  // namespace tolvo_pdf::text
