#include "platform/system/channel/ChannelArguments.h"

#include <cmath>

#include "core/base/Sha256.h"

namespace tolvo_pdf::macos {

bool TPNumber(const FlutterValue& value, double minimum, double maximum) {
  if (!value.isNumber()) return false;
  double number = value.doubleValue();
  // Written so that NaN fails.
  return std::isfinite(number) && number >= minimum && number <= maximum;
}

bool TPInteger(const FlutterValue& value, double minimum, double maximum) {
  return TPNumber(value, minimum, maximum) && std::floor(value.doubleValue()) == value.doubleValue();
}

bool TPBoolean(const FlutterValue& value) { return TPInteger(value, 0, 1); }

bool TPBoolValue(const FlutterValue& value) { return value.isNumber() && value.doubleValue() != 0; }

void TPArrayNumbers(const FlutterValue& value, std::size_t count) {
  require(value.isList() && value.list().size() == count, "Invalid numeric array");
  for (const auto& element : value.list()) require(TPNumber(element, 0, 1), "Invalid numeric array value");
}

std::string TPHash(ByteSpan data) { return sha256Hex(data); }

}  // namespace tolvo_pdf::macos
