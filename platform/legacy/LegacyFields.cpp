#include "platform/legacy/LegacyFields.h"

#include "core/base/Utf8.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos::legacy {

std::string readLegacyTextField(const FlutterValue& value, std::size_t limit) {
  require(value.isString(), "Invalid legacy text field");
  const std::string& text = value.string();
  // A string with no UTF-8 form (bytes that are not UTF-8, where the platform had an unpaired surrogate) cannot be
  // counted in UTF-16 either; it fails as the platform's failed conversion did.
  require(utf8::valid(text), "Legacy text byte limit exceeded");
  require(utf8::utf16Length(text) <= limit, "Invalid legacy text field");
  require(text.size() <= limit, "Legacy text byte limit exceeded");
  return text;
}

std::optional<bool> booleanValue(const FlutterValue& value) {
  if (!TPBoolean(value)) return std::nullopt;
  return TPBoolValue(value);
}

bool isTrue(const FlutterValue& value) { return booleanValue(value) == true; }

std::optional<text::Color> fractionColor(const FlutterValue& value) {
  if (!value.isList() || value.list().size() != 3) return std::nullopt;
  const FlutterValue::List& c = value.list();
  for (const FlutterValue& component : c)
    if (!TPNumber(component, 0, 1)) return std::nullopt;
  return text::Color{c[0].doubleValue(), c[1].doubleValue(), c[2].doubleValue(), 1};
}

}  // namespace tolvo_pdf::macos::legacy
