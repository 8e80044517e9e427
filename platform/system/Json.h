#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvo_pdf::macos {

/// JSON keeps the order of keys as written.
using Json = nlohmann::ordered_json;

constexpr int kMaxJsonDepth = 512;

/// Parses one JSON text. Returns nothing for malformed text, a byte-order mark, a NUL byte anywhere, bad UTF-8,
/// trailing content, or nesting deeper than `kMaxJsonDepth`. Never throws.
std::optional<Json> parseJson(std::string_view text);

/// Writes compact JSON with keys in their order. Numbers are formatted independently of the process locale.
std::string writeJson(const Json& value);

}  // namespace tolvo_pdf::macos
