/*
 * Converts between UTF-8 bytes, scalar values and UTF-16 units. The strict rules sit in one
 * decoding step: validation and the conversion to UTF-16 call it in a loop over a running offset
 * and stop at the first sequence it rejects. The encoding side checks nothing, so it relies on
 * being given scalar values.
 */
#include "core/base/Utf8.h"

namespace tolvo_pdf::utf8 {

std::optional<char32_t> next(std::string_view text, std::size_t& offset) {
  if (offset >= text.size()) return std::nullopt;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(offset);
  if (lead < 0x80) {
    ++offset;
    return lead;
  }
  std::size_t length;
  char32_t value;
  char32_t minimum;
  // 0xC0 and 0xC1 are absent because they could only begin overlong forms of ASCII; 0xF5 and above
  // would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - offset < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char c = byte(offset + i);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (c & 0x3F);
  }
  // Catches what the bit patterns alone do not show: E0 80 80 decodes to 0, below 0x800, and ED A0
  // 80 to the surrogate U+D800.
  if (value < minimum || !isScalar(value)) return std::nullopt;
  offset += length;
  return value;
}

bool valid(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    // ASCII runs are the common case.
    if (static_cast<unsigned char>(text[offset]) < 0x80) {
      ++offset;
      continue;
    }
    if (!next(text, offset)) return false;
  }
  return true;
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(char32_t scalar) {
  std::string out;
  append(out, scalar);
  return out;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ++units;  // one unit per lead byte
    if (b >= 0xF0) ++units;           // and a second for a supplementary character
  }
  return units;
}

std::optional<std::u16string> toUtf16(std::string_view text) {
  std::u16string out;
  // UTF-8 takes at least as many bytes as UTF-16 takes units, so this capacity suffices.
  out.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    auto scalar = next(text, offset);
    if (!scalar) return std::nullopt;
    if (*scalar < 0x10000) {
      out.push_back(static_cast<char16_t>(*scalar));
    } else {
      // U+1F600 leaves 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
      char32_t v = *scalar - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::optional<std::string> fromUtf16(std::u16string_view text, std::optional<char32_t> replacement) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    // The length test must precede the look at the next unit. D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = U+1F600, and the extra step skips the low half.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      append(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (isSurrogate(unit)) {
      if (!replacement) return std::nullopt;
      // Each lone surrogate gets a replacement of its own; a high one followed by an ordinary unit
      // does not swallow that unit.
      append(out, *replacement);
    } else {
      append(out, unit);
    }
  }
  return out;
}

}  // namespace tolvo_pdf::utf8
