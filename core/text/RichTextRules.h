#pragma once

#include <vector>

#include "core/text/RichText.h"

// Internal to core/text: the two passes of `RichText::fromParagraphs`.
namespace tolvo_pdf::text::detail {

/// The first pass: every limit and range, every style and every run's text, in the order in which the messages
/// are reported. Changes nothing.
void checkParagraphs(const std::vector<Paragraph>& paragraphs);

/// Gives every list paragraph its full chain of ancestors and numbers the numbered lists 1, 2, 3, ... in order of
/// first appearance. Throws "Inconsistent numbered list start" when one given list id carries two starts.
void numberLists(std::vector<Paragraph>& paragraphs);

}  // namespace tolvo_pdf::text::detail
