/*
 * Copies styled text by putting its plain characters and a numeric token on the system clipboard,
 * while the styled original stays in one process-wide record. A read hands that record back if the
 * clipboard still carries the same token and the same characters, and nothing otherwise.
 */
#include "platform/richtext/view/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>

#include <cstdint>

namespace tolvo_pdf::macos::pasteboard {
namespace {

constexpr const char* kStyledFormat = "application/x-tolvo-pdf-styled-text";

struct StyledCopy {
  std::uint64_t token = 0;
  AttributedString text;
};

StyledCopy& lastCopy() {
  // Tokens start at random, so that a copy made by another process of ours is not taken for this one's.
  static StyledCopy copy{QRandomGenerator::global()->generate64() >> 1, {}};
  return copy;
}

QByteArray tokenBytes(std::uint64_t token) { return QByteArray::number(static_cast<qulonglong>(token)); }

}  // namespace

void writeText(const AttributedString& text) {
  StyledCopy& copy = lastCopy();
  // A new number per copy makes earlier tokens stale: once 41 has become 42, a clipboard that
  // still holds 41 no longer matches.
  copy.token += 1;
  copy.text = text;
  auto* data = new QMimeData();
  data->setText(text.string());
  data->setData(kStyledFormat, tokenBytes(copy.token));
  // The clipboard takes ownership of the data object, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(data);
}

std::optional<AttributedString> readStyledText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasFormat(kStyledFormat)) return std::nullopt;
  const StyledCopy& copy = lastCopy();
  if (copy.text.empty() || data->data(kStyledFormat) != tokenBytes(copy.token)) return std::nullopt;
  if (data->text() != copy.text.string()) return std::nullopt;
  return copy.text;
}

QString readPlainText() { return QGuiApplication::clipboard()->text(); }

}  // namespace tolvo_pdf::macos::pasteboard
