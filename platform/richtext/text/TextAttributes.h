#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/richtext/text/FontResolver.h"

namespace tolvo_pdf::macos {

/// A colour in sRGB, components 0..1.
struct TextColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const TextColor&) const = default;
};

/// Alignment of a paragraph as the text system stores it.
enum class TextAlignment : std::uint8_t { left, right, center, justified, natural };

/// Base writing direction of a paragraph.
enum class WritingDirection : std::uint8_t { natural, leftToRight, rightToLeft };

/// The marker formats of the lists this text system shows. Only these four exist, so a list of any other kind
/// cannot reach the converters.
enum class ListMarkerFormat : std::uint8_t { disc, decimal, check, box };

/// One list. Paragraphs of one list share one object: a list's identity is the object's address, which the
/// numbering and the conversion to the model rely on.
struct TextList {
  ListMarkerFormat format = ListMarkerFormat::disc;
  std::uint32_t startingItemNumber = 1;
};

/// The paragraph style of a paragraph. Immutable once shared; compare by value (lists by identity).
struct ParagraphFormat {
  TextAlignment alignment = TextAlignment::natural;
  WritingDirection direction = WritingDirection::natural;
  double lineHeightMultiple = 0;  // 0: unset
  double headIndent = 0;
  double firstLineHeadIndent = 0;
  double tailIndent = 0;
  double lineSpacing = 0;
  double paragraphSpacingBefore = 0;
  double paragraphSpacing = 0;
  std::vector<std::shared_ptr<const TextList>> textLists;  // outermost first

  bool operator==(const ParagraphFormat&) const = default;
};

/// The model style a run was built from, with the platform objects built from it (defined by the converters).
struct TolvoPDFTextOrigin;
bool sameOrigin(const TolvoPDFTextOrigin& a, const TolvoPDFTextOrigin& b);

/// The attributes of one run: each one optional, as in an attribute dictionary. A value type; the shared
/// members point to immutable objects.
struct TextAttributes {
  std::optional<TextFont> font;
  std::optional<TextColor> color;
  std::optional<int> underline;
  std::optional<int> strikethrough;
  std::optional<QString> link;
  std::shared_ptr<const ParagraphFormat> paragraph;
  std::shared_ptr<const TolvoPDFTextOrigin> origin;

  /// Attribute for attribute: the paragraph style and the origin compare by value.
  bool operator==(const TextAttributes& other) const;
};

using SharedAttributes = std::shared_ptr<const TextAttributes>;

/// The shared empty dictionary.
const SharedAttributes& emptyAttributes();

inline bool sameAttributes(const SharedAttributes& a, const SharedAttributes& b) {
  return a == b || (a && b && *a == *b) || (!a && b && *b == *emptyAttributes()) ||
         (a && !b && *a == *emptyAttributes());
}

}  // namespace tolvo_pdf::macos
