#pragma once

#include <QString>

#include <optional>

#include "core/text/RichText.h"
#include "platform/richtext/text/TextAttributes.h"

namespace tolvo_pdf::macos {

/// The model style that a run was built from, with the font, colour and link built from it. While a run still
/// shows these very objects, it reads back as `style`: a substituted font or a missing bold face changes nothing.
struct TolvoPDFTextOrigin {
  text::CharacterStyle style;
  std::optional<TextFont> font;
  TextColor color;
  std::optional<QString> link;
};

}  // namespace tolvo_pdf::macos
