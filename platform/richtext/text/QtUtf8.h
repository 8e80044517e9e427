#pragma once

#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

#include "core/base/Utf8.h"

namespace tolvo_pdf::macos {

/// The UTF-8 of a Qt string, or nothing when it holds a lone surrogate. (`QString::toUtf8` would write "?".)
inline std::optional<std::string> utf8Of(QStringView text) {
  return utf8::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

}  // namespace tolvo_pdf::macos
