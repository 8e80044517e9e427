#pragma once

#include <optional>
#include <string_view>

#include "core/text/RichText.h"

namespace tolvo_pdf::text {

/// `text` with the bytes of `range` replaced by `replacement`, whose line feeds start new paragraphs. The new text
/// takes `style`, or else the style of the character after the range's start. The paragraph that the range starts
/// in lends its paragraph style to every paragraph made; one joined across paragraphs keeps the first one's style.
/// Refuses results over the byte or paragraph limits before building anything.
RichText replaceText(const RichText& text, TextRange range, std::string_view replacement,
                     std::optional<CharacterStyle> style);

/// A text after an edit, with the caret that follows it.
struct TextEdit {
  RichText text;
  TextRange selection;
};

/// Replaces `range` by a paragraph break: both halves keep the paragraph style of the paragraph where the range
/// starts, and the caret lands at the start of the second. A caret in an empty list item instead moves the item one
/// level out (or out of the list at level 0) and stays where it is. `style`, when given, styles a half without
/// text.
TextEdit insertParagraphBreak(const RichText& text, TextRange range, std::optional<CharacterStyle> style);

}  // namespace tolvo_pdf::text
