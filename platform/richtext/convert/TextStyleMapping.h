#pragma once

#include "core/base/Error.h"
#include "core/text/RichText.h"
#include "platform/richtext/text/TextAttributes.h"

// Internal to platform/richtext: the model's style values and the text system's, both ways.
namespace tolvo_pdf::macos::detail {

inline ListMarkerFormat markerFormatOf(text::ListKind kind, bool checked) {
  switch (kind) {
    case text::ListKind::numbered: return ListMarkerFormat::decimal;
    case text::ListKind::checklist: return checked ? ListMarkerFormat::check : ListMarkerFormat::box;
    default: return ListMarkerFormat::disc;
  }
}

inline TextAlignment nativeAlignment(text::TextAlignment alignment) {
  switch (alignment) {
    case text::TextAlignment::left: return TextAlignment::left;
    case text::TextAlignment::center: return TextAlignment::center;
    case text::TextAlignment::right: return TextAlignment::right;
    case text::TextAlignment::justified: return TextAlignment::justified;
    default: return TextAlignment::natural;
  }
}

// The reverse mappings refuse a value outside their enumeration rather than read it as the default: a style
// the model cannot express must not be lost silently.
inline text::TextAlignment modelAlignment(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::left: return text::TextAlignment::left;
    case TextAlignment::center: return text::TextAlignment::center;
    case TextAlignment::right: return text::TextAlignment::right;
    case TextAlignment::justified: return text::TextAlignment::justified;
    case TextAlignment::natural: return text::TextAlignment::natural;
  }
  fail("Unsupported native alignment");
}

inline WritingDirection nativeDirection(text::TextDirection direction) {
  switch (direction) {
    case text::TextDirection::leftToRight: return WritingDirection::leftToRight;
    case text::TextDirection::rightToLeft: return WritingDirection::rightToLeft;
    default: return WritingDirection::natural;
  }
}

inline text::TextDirection modelDirection(WritingDirection direction) {
  switch (direction) {
    case WritingDirection::leftToRight: return text::TextDirection::leftToRight;
    case WritingDirection::rightToLeft: return text::TextDirection::rightToLeft;
    case WritingDirection::natural: return text::TextDirection::natural;
  }
  fail("Unsupported native writing direction");
}

}  // namespace tolvo_pdf::macos::detail
