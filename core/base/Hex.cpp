#include "core/base/Hex.h"

#include <cstdint>
#include <cstring>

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

// Eight characters at a time, each byte a lane: a lane is a lowercase hexadecimal digit when it is below 0x80, at
// least '0' and below ':', or at least 'a' and below 'g'. Adding 0x80 - c to a lane below 0x80 sets its top bit
// exactly when the lane is at least c, and never carries into the next lane. Digests are checked on every object
// read, so this is the hot form of the test.
bool lowerHexWord(std::uint64_t word) {
  constexpr std::uint64_t kLanes = 0x0101010101010101;
  constexpr std::uint64_t kTop = 0x8080808080808080;
  auto atLeast = [&](std::uint64_t low) { return word + (0x80 - low) * kLanes; };
  std::uint64_t digit = atLeast('0') & ~atLeast(':');
  std::uint64_t letter = atLeast('a') & ~atLeast('g');
  return (word & kTop) == 0 && ((digit | letter) & kTop) == kTop;
}

bool lowerHexChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool isLowerHex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  std::size_t i = 0;
  bool all = true;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    all &= lowerHexWord(word);
  }
  for (; i < text.size(); ++i) all &= lowerHexChar(text[i]);
  return all;
}

}  // namespace tolvo_pdf
