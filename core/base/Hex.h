#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/Bytes.h"

namespace tolvo_pdf {

/// Lowercase hexadecimal, high nibble first.
std::string toHex(ByteSpan data);

/// Decodes lowercase or uppercase hexadecimal; empty when the length is odd or a character is not a digit.
std::optional<Bytes> fromHex(std::string_view text);

/// True when `text` is exactly `length` characters of "0123456789abcdef".
bool isLowerHex(std::string_view text, std::size_t length);

}  // namespace tolvo_pdf
