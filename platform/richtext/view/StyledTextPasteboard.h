#pragma once

#include <optional>

#include "platform/richtext/text/AttributedString.h"
#include "platform/system/clipboard/Pasteboard.h"

namespace tolvo_pdf::macos::pasteboard {

/// Puts text on `board` as plain text; its attributes stay with this process, so that a paste here keeps the
/// styles while other programs see plain text.
void writeText(const AttributedString& text, Pasteboard& board = Pasteboard::general());

/// The styled text that this process put on `board`, when it is still there.
std::optional<AttributedString> readStyledText(const Pasteboard& board = Pasteboard::general());

/// The plain text of `board` (empty when it has none).
QString readPlainText(const Pasteboard& board = Pasteboard::general());

}  // namespace tolvo_pdf::macos::pasteboard
