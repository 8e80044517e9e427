#pragma once

#include <cstddef>
#include <string>

#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

// The checks that every channel handler, and the import of the earlier annotation format, applies to its
// arguments. They read values only, and may be called from any thread.

/// True when `value` is a number (a boolean counts as 0 or 1) whose double value is finite and lies in
/// [minimum, maximum], both ends included.
bool TPNumber(const FlutterValue& value, double minimum, double maximum);

/// `TPNumber` of the same arguments, and the double value is whole (3.0 passes as well as 3, true as 1).
bool TPInteger(const FlutterValue& value, double minimum, double maximum);

/// A flag: `TPInteger(value, 0, 1)`, so true and false pass as well as 0 and 1. Read an accepted flag with
/// `TPBoolValue`.
bool TPBoolean(const FlutterValue& value);

/// `value` read as a flag wherever any value is taken: true for a number other than 0 (true among them), false for
/// every other value.
bool TPBoolValue(const FlutterValue& value);

/// Returns when `value` is a list of exactly `count` elements, each passing `TPNumber(element, 0, 1)`. Throws
/// `tolvo_pdf::Error` "Invalid numeric array" (not a list, or another count) or "Invalid numeric array value".
void TPArrayNumbers(const FlutterValue& value, std::size_t count);

/// The SHA-256 of `data` as 64 lowercase hexadecimal characters.
std::string TPHash(ByteSpan data);

}  // namespace tolvo_pdf::macos
