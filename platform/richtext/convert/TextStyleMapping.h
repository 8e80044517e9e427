#pragma once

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

inline text::TextAlignment modelAlignment(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::left: return text::TextAlignment::left;
    case TextAlignment::center: return text::TextAlignment::center;
    case TextAlignment::right: return text::TextAlignment::right;
    case TextAlignment::justified: return text::TextAlignment::justified;
    case TextAlignment::natural: return text::TextAlignment::natural;
  }
  return text::TextAlignment::natural;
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
  return text::TextDirection::natural;
}

}  // namespace tolvo_pdf::macos::detail
