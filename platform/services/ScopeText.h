#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/ServiceError.h"

namespace tolvo_pdf::macos {

// Scopes are JSON arrays of strings that the host composes to name where cached or recorded data belongs. These
// are the checks that every kind of scope shares. Pure functions; any thread.

/// The most user-perceived characters (extended grapheme clusters) of one string of a scope.
inline constexpr std::size_t kMaximumScopeStringCharacters = 512;

/// Reads `text` as the platform's JSON reader did without options: malformed text, or a top level that is neither
/// an array nor an object, is the reader's error (Cocoa 3840). Otherwise the strings of the array, or nothing when
/// the value is not an array of strings.
Result<std::optional<std::vector<std::string>>> parseScopeStrings(std::string_view text);

/// True when `text` is a usable string of a scope: not empty, no NUL, valid UTF-8, and at most
/// `kMaximumScopeStringCharacters` user-perceived characters.
bool isScopeString(const std::string& text);

}  // namespace tolvo_pdf::macos
