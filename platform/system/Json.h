#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvo_pdf::macos {

/// JSON keeps the order of keys as written. A key written twice keeps its first place and its last value.
using Json = nlohmann::ordered_json;

/// The deepest nesting of arrays and objects that `parseJson` accepts.
constexpr int kMaxJsonDepth = 512;

/// Parses one JSON text (RFC 8259; a lone scalar counts). Returns nothing for malformed text, a byte-order mark, a
/// NUL byte anywhere, bad UTF-8, trailing content, or nesting deeper than `kMaxJsonDepth`. An escaped "\u0000" in
/// a string is a character like any other. Never throws.
std::optional<Json> parseJson(std::string_view text) noexcept;

/// Writes compact JSON with keys in their order. Numbers are formatted independently of the process locale, and
/// the shortest form that reads back as the same double; a NaN or an infinity is written as null. Bad UTF-8 in a
/// string is written as U+FFFD. Throws only when memory runs out.
std::string writeJson(const Json& value);

}  // namespace tolvo_pdf::macos
