#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

// Argument checks that the service channels share. They read values only; any thread.

/// Request ids of the service channels: exactly 32 characters of "0123456789abcdef".
inline constexpr std::size_t kRequestIdBytes = 32;

/// An integer argument: a number that is no boolean, finite and whole, within [minimum, maximum] as a double.
std::optional<std::int64_t> integerArgument(const FlutterValue& value, double minimum, double maximum);

/// True when `value` is a map whose every key is a string.
bool hasTextKeys(const FlutterValue& value);

/// The "requestId" of `arguments` when it is a string of the request-id form; nothing otherwise.
std::optional<std::string> requestIdOf(const FlutterValue& arguments);

}  // namespace tolvo_pdf::macos
