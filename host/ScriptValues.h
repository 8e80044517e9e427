#pragma once

#include <stdexcept>

#include "platform/system/Json.h"
#include "platform/system/channel/FlutterChannel.h"

namespace tolvo_pdf::host {

using macos::FlutterReply;
using macos::FlutterValue;
using macos::Json;

/// A request line that makes no sense; answered {"hostError": what}.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A channel value from script JSON: an integer stays an integer, any other number is a double; {"$hex": "..."}
/// and {"$file": "path"} are bytes; other objects are maps with string keys. Throws `ScriptError`.
FlutterValue valueFromJson(const Json& json);

/// Script JSON from a channel value: bytes as {"$hex": "..."}, other typed data as lists of numbers, absent and
/// null as null. Map keys that are not strings are written as their own JSON text.
Json jsonFromValue(const FlutterValue& value);

/// {"result": ...}, {"error": {"code", "message", "details"}} or {"notImplemented": true}.
Json jsonFromReply(const FlutterReply& reply);

}  // namespace tolvo_pdf::host
