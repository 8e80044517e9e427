/*
 * Writes plain text and a numeric token to a given pasteboard and keeps the styled original in one
 * process-wide record. A read first compares the token and then the characters with that record,
 * and yields styled text when both agree.
 */
#include "platform/richtext/view/StyledTextPasteboard.h"

#include <QRandomGenerator>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/base/Bytes.h"

namespace tolvo_pdf::macos::pasteboard {
namespace {

constexpr std::string_view kStyledFormat = "application/x-tolvo-pdf-styled-text";
/// A token is a decimal number below 2^64.
constexpr std::size_t kMaxTokenBytes = 20;

struct StyledCopy {
  std::uint64_t token = 0;
  AttributedString text;
};

StyledCopy& lastCopy() {
  // Tokens start at random, so that a copy made by another process of ours is not taken for this one's.
  static StyledCopy copy{QRandomGenerator::global()->generate64() >> 1, {}};
  return copy;
}

std::string tokenText(std::uint64_t token) { return std::to_string(token); }

}  // namespace

void writeText(const AttributedString& text, Pasteboard& board) {
  StyledCopy& copy = lastCopy();
  copy.token += 1;
  copy.text = text;
  const std::string token = tokenText(copy.token);
  const Pasteboard::Representation styled{kStyledFormat, asBytes(token)};
  board.writeStringItem(text.string().toStdString(), std::span(&styled, 1));
}

std::optional<AttributedString> readStyledText(const Pasteboard& board) {
  // Twenty bytes are enough for the longest token: 18446744073709551615, the largest 64-bit value,
  // has 20 digits.
  const std::optional<Bytes> token = board.data(kStyledFormat, kMaxTokenBytes);
  if (!token) return std::nullopt;
  const StyledCopy& copy = lastCopy();
  if (copy.text.empty() || std::string(token->begin(), token->end()) != tokenText(copy.token)) return std::nullopt;
  // The token alone does not prove that the characters beside it are still the copied ones, so
  // they are compared too, after decoding.
  if (readPlainText(board) != copy.text.string()) return std::nullopt;
  return copy.text;
}

QString readPlainText(const Pasteboard& board) {
  const std::optional<Bytes> bytes = board.data(kPlainTextPasteboardType, std::numeric_limits<std::size_t>::max());
  if (!bytes) return {};
  // The size is passed along, so the bytes need no terminating zero.
  return QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

}  // namespace tolvo_pdf::macos::pasteboard
