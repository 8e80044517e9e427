#pragma once

#include <optional>
#include <string>

#include "core/text/RichText.h"

namespace tolvo_pdf::text {

/// A partial `CharacterStyle`: an engaged field replaces the property, an empty one leaves it as it is.
struct CharacterStylePatch {
  std::optional<std::string> fontFamily;
  std::optional<std::string> fontFace;
  std::optional<std::string> link;  ///< an engaged empty link removes the link
  std::optional<double> fontSize;
  std::optional<Color> color;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> underline;
  std::optional<bool> strikethrough;
};

/// `style` with the patch applied, checked by every rule of a run's style; throws the message of the rule broken.
CharacterStyle applying(const CharacterStyle& style, const CharacterStylePatch& patch);

/// `text` in which every character of `range` carries its former style patched by `patch`. An empty range returns
/// the text unchanged without looking at the patch. Range errors come first, style errors after.
RichText formatCharacters(const RichText& text, TextRange range, const CharacterStylePatch& patch);

/// What a link command acts on.
struct TextLinkTarget {
  TextRange range;
  /// The one link value of every stretch the range touches (engaged and empty when none is linked); empty when the
  /// stretches disagree.
  std::optional<std::string> link;
  bool containsLink = false;  ///< some touched stretch is linked
};

/// For a caret: the whole linked stretch under it (or ending it at its paragraph's end); nothing when the caret is
/// not on a link. For a range: the range itself with the links of the stretches it touches; nothing when it
/// touches no characters.
std::optional<TextLinkTarget> textLinkTarget(const RichText& text, TextRange range);

}  // namespace tolvo_pdf::text
