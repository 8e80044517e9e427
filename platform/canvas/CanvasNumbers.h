#pragma once

#include <charconv>
#include <string>
#include <type_traits>

namespace tolvo_pdf::macos {

/// The text of `value` as status lines, selection tokens and diagnostics show it: plain decimal digits for an
/// integer, the shortest form that reads back to the same value for a floating-point number ("0.5", "1e+20").
/// The same whatever the locale.
template <typename Number>
requires std::is_arithmetic_v<Number> &&(!std::is_same_v<Number, bool>)std::string decimal(Number value) {
  char buffer[32];
  return {buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr};
}

/// "true" or "false", as diagnostics report a flag.
inline const char* flagText(bool value) { return value ? "true" : "false"; }

}  // namespace tolvo_pdf::macos
