#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvo_pdf::utf8 {

/// Decodes the scalar value that starts at `offset` and advances `offset` past it. Returns nothing, leaving
/// `offset` unchanged, for a truncated sequence, a stray continuation byte, an overlong form, a surrogate or a
/// value above U+10FFFF. This is the program's one UTF-8 decoder.
std::optional<char32_t> next(std::string_view text, std::size_t& offset);

/// True when `text` is well-formed UTF-8 throughout.
bool valid(std::string_view text);

/// Appends the UTF-8 form of a scalar value; `scalar` must not be a surrogate or above U+10FFFF.
void append(std::string& out, char32_t scalar);
std::string encode(char32_t scalar);

/// UTF-16 code units needed for `text`, which must be valid UTF-8 (supplementary characters count two).
std::size_t utf16Length(std::string_view text);

/// Converts valid UTF-8 to UTF-16. Returns nothing for invalid input.
std::optional<std::u16string> toUtf16(std::string_view text);

/// Converts UTF-16 to UTF-8. A lone surrogate makes the conversion fail unless `replacement` is given, in which
/// case it becomes that scalar (typically U+FFFD).
std::optional<std::string> fromUtf16(std::u16string_view text, std::optional<char32_t> replacement = std::nullopt);

constexpr bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
constexpr bool isScalar(char32_t c) { return c <= 0x10FFFF && !isSurrogate(c); }

}  // namespace tolvo_pdf::utf8
