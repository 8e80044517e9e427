#pragma once

#include <optional>

#include "platform/richtext/text/AttributedString.h"

namespace tolvo_pdf::macos::pasteboard {

/// Puts text on the system clipboard as plain text; its attributes stay with this process, so that a paste
/// here keeps the styles while other programs see plain text.
void writeText(const AttributedString& text);

/// The styled text that this process put on the clipboard, when it is still there.
std::optional<AttributedString> readStyledText();

/// The clipboard's plain text (empty when it has none).
QString readPlainText();

}  // namespace tolvo_pdf::macos::pasteboard
