/*
 * Checks channel arguments by type and form, returning nothing or false on a mismatch.
 */
#include "platform/services/ServiceArguments.h"

#include "core/base/Hex.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

std::optional<std::int64_t> integerArgument(const FlutterValue& value, double minimum, double maximum) {
  if (value.isBool() || !TPInteger(value, minimum, maximum)) return std::nullopt;
  // The range check precedes this cast, so callers must pass bounds that fit in 64 bits.
  return static_cast<std::int64_t>(value.doubleValue());
}

bool hasTextKeys(const FlutterValue& value) {
  if (!value.isMap()) return false;
  // An empty map passes, having no key to refuse.
  for (const auto& [key, _] : value.map())
    if (!key.isString()) return false;
  return true;
}

std::optional<std::string> requestIdOf(const FlutterValue& arguments) {
  const FlutterValue& id = arguments["requestId"];
  if (!id.isString() || !isLowerHex(id.string(), kRequestIdBytes)) return std::nullopt;
  return id.string();
}

}  // namespace tolvo_pdf::macos
