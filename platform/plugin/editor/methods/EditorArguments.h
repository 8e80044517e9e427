#pragma once

#include <string_view>

#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

/// The checks that run before every editor method, so that a key has one meaning and one range on every method:
/// the shape of the argument of some methods, then every well-known key of the argument map (`options`, empty
/// when the argument is not a map), whether or not the method reads it. Throws `tolvo_pdf::Error` with the
/// first failure ("Expected command object", "Invalid page", "Invalid policy", "Invalid action", "Invalid boolean
/// option", "Invalid integer option", the numeric-array messages, "Invalid stroke width", "Invalid opacity",
/// "Invalid text size", "Invalid font family", "Invalid selection token"). Pure.
void checkEditorArguments(std::string_view method, const FlutterValue& argument, const FlutterValue& options);

/// The largest integer the channel's integer options may hold: 2^53 - 1.
inline constexpr double kMaxIntegerOption = 9007199254740991.0;

}  // namespace tolvo_pdf::macos
