#pragma once

#include <QString>

namespace tolvo_pdf::macos {

/// Text as it may enter by key, input method or paste: CR LF, CR and U+2029 become line feeds, and the controls
/// that rich text refuses (C0 but tab and line feed, U+007F..U+009F) and lone surrogates are dropped. Without
/// this, one pasted separator would make every later save of the text fail.
QString normalizedInputText(QStringView text);

}  // namespace tolvo_pdf::macos
