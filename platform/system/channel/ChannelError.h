#pragma once

#include <optional>
#include <string_view>

#include "platform/system/channel/FlutterChannel.h"

namespace tolvo_pdf::macos {

/// The code of every error that the library's own checks and failures answer.
inline constexpr char kTolvoErrorCode[] = "tolvo_pdf_error";

/// The details of a channel error for `message`: {"reason": code, "exception": "none"} when the message is one of
/// the storage failures that the host tells apart (an exact, case-sensitive match of the whole text), else an empty
/// map; also an empty map for no message. Any thread.
FlutterValue TPStorageFailureContext(std::optional<std::string_view> message);

/// The channel error for a failure message: code "tolvo_pdf_error", the message, and the details of
/// `TPStorageFailureContext(message)` (never absent). Any thread.
FlutterError TPError(std::string_view message);

}  // namespace tolvo_pdf::macos
