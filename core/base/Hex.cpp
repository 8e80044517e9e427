#include "core/base/Hex.h"

#include <array>

namespace tolvo_pdf {
namespace {

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string toHex(ByteSpan data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(data.size() * 2, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0xF];
  }
  return out;
}

std::optional<Bytes> fromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int high = nibble(text[2 * i]);
    int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return out;
}

namespace {

// Digests are checked on every object read, so the test is one table load a character, without branches.
constexpr std::array<std::uint8_t, 256> kLowerHexDigit = [] {
  std::array<std::uint8_t, 256> table{};
  for (char c : std::string_view("0123456789abcdef")) table[static_cast<unsigned char>(c)] = 1;
  return table;
}();

}  // namespace

bool isLowerHex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  unsigned all = 1;
  for (char c : text) all &= kLowerHexDigit[static_cast<unsigned char>(c)];
  return all != 0;
}

}  // namespace tolvo_pdf
