/*
 * Filters text in one pass into a new string, folding line breaks to a line feed and dropping
 * refused characters without replacement.
 */
#include "platform/richtext/text/InputText.h"

namespace tolvo_pdf::macos {

QString normalizedInputText(QStringView text) {
  QString result;
  result.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    char16_t c = text[i].unicode();
    if (c == u'\r') {
      // Skips the second half of a pair, so "a\r\nb" gives one line feed, not two.
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      result += u'\n';
    } else if (c == 0x2029) {
      result += u'\n';
    } else if ((c < 0x20 && c != u'\t' && c != u'\n') || (c >= 0x7F && c <= 0x9F)) {
      continue;
    } else if (QChar::isHighSurrogate(c)) {
      if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        result += text[i];
        result += text[++i];
      }
    } else if (!QChar::isLowSurrogate(c)) {
      result += QChar(c);
    }
  }
  return result;
}

}  // namespace tolvo_pdf::macos
