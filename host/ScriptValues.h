#pragma once

#include <stdexcept>
#include <string_view>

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

/// The arguments of a call of `method` on `channel`, as `valueFromJson` makes them, except that a file named for an
/// argument whose receiver refuses anything longer than a limit of its own, whatever its content, is read only up to
/// one byte past that limit (see `readDocumentFile`): the receiver answers as it would for the whole file.
FlutterValue argumentsFromJson(const Json& json, std::string_view channel, std::string_view method);

/// Script JSON from a channel value: bytes as {"$hex": "..."}, other typed data as lists of numbers, absent and
/// null as null. Map keys that are not strings are written as their own JSON text.
Json jsonFromValue(const FlutterValue& value);

/// {"result": ...}, {"error": {"code", "message", "details"}} or {"notImplemented": true}.
Json jsonFromReply(const FlutterReply& reply);

}  // namespace tolvo_pdf::host
