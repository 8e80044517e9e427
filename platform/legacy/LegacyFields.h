#pragma once

// Readers of single fields of legacy records, shared by the record, extras and text appearance readers. Internal
// to platform/legacy. Pure; any thread.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/text/RichText.h"
#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos::legacy {

/// Limits of the bounded text fields.
inline constexpr std::size_t kApplicationDigestLimit = 64;
inline constexpr std::size_t kTextLimit = 65536;
inline constexpr std::size_t kFontFamilyLimit = 256;
/// Paragraph alignments are 0 natural, 1 left, 2 centre, 3 right, 4 justified.
inline constexpr double kMaxAlignment = 4;

/// Whether `key` is one of `keys`.
inline bool listed(std::string_view key, std::span<const char* const> keys) {
  return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; });
}

/// A string of at most `limit` UTF-16 code units ("Invalid legacy text field", also for no string at all) whose
/// UTF-8 form has at most `limit` bytes ("Legacy text byte limit exceeded"). Returns the UTF-8, possibly empty.
std::string readLegacyTextField(const FlutterValue& value, std::size_t limit);

/// A number that equals true (1) or false (0); nothing for anything else, absent and null included.
std::optional<bool> booleanValue(const FlutterValue& value);

/// True only for a number equal to true (1); any other value, or none, is false.
bool isTrue(const FlutterValue& value);

/// A list of exactly three numbers, each a fraction 0..1: red, green, blue. Nothing otherwise.
std::optional<text::Color> fractionColor(const FlutterValue& value);

/// The string, when `value` is one that equals one of `choices` exactly; its index among them.
template <std::size_t N>
std::optional<std::size_t> choiceOf(const FlutterValue& value, const char* const (&choices)[N]) {
  if (!value.isString()) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i)
    if (value.string() == choices[i]) return i;
  return std::nullopt;
}

}  // namespace tolvo_pdf::macos::legacy
