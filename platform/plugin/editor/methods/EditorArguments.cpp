/*
 * Screens one editor call before dispatch looks the method up or asks whether a document is open,
 * so malformed arguments are reported ahead of those refusals. The method name is matched against
 * small tables to test the shape of the whole argument, then the known option keys are tested by
 * value. The first failed test throws and ends the screening. Nothing is converted or stored, so
 * methods read the same values again afterwards.
 */
#include "platform/plugin/editor/methods/EditorArguments.h"

#include <algorithm>
#include <array>

#include "core/base/Error.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

// The array size must equal the number of names: extra slots would hold empty views, which match
// an empty method name.
constexpr std::array<std::string_view, 16> kCommandObjectMethods{
    "open",       "prepareLegacyInk", "tool",          "setBookmark", "insertPage",
    "removePage", "selectionStyle",   "stickyNote",    "stickyPaper", "pageText",
    "textBox",    "textStyle",        "textParagraph", "insertImage", "writeSyncJournal",
    "tapeReveal"};
constexpr std::array<std::string_view, 2> kPageMethods{"page", "pageSize"};
constexpr std::array<std::string_view, 2> kPolicyMethods{"accessSuspended", "screenCaptureAllowed"};
constexpr std::array<std::string_view, 4> kActionMethods{"textAction", "selectionAction", "textInputMode",
                                                         "imageCropAction"};
constexpr std::array<std::string_view, 8> kBooleanKeys{
    "readOnlyPreview", "requiresReauthorization", "screenCaptureAllowed", "enabled", "revealed", "bold", "italic",
    "underline"};
// These share one wide range starting at 0, so page 0 passes here; insertImage, for one, does its
// own narrower page check.
constexpr std::array<std::string_view, 4> kIntegerKeys{"page", "afterPage", "expectedRevision", "expectedEpoch"};

constexpr double kMinPage = 1, kMaxPage = 10000;
constexpr double kMinStrokeWidth = 0.25, kMaxStrokeWidth = 96;
constexpr double kMinOpacity = 0.01, kMaxOpacity = 1;
constexpr double kMinFontSize = 6, kMaxFontSize = 240;
constexpr std::size_t kMaxFontFamily = 128;

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

/// A key is present when it has any value, null included.
bool present(const FlutterValue& value) { return !value.isAbsent(); }

}  // namespace

void checkEditorArguments(std::string_view method, const FlutterValue& argument, const FlutterValue& options) {
  // Each test reads as "not in this table, or well shaped", so a method in no table, even an
  // unknown one, passes all four.
  require(!among(kCommandObjectMethods, method) || argument.isMap(), "Expected command object");
  require(!among(kPageMethods, method) || TPInteger(argument, kMinPage, kMaxPage), "Invalid page");
  require(!among(kPolicyMethods, method) || TPBoolean(argument), "Invalid policy");
  require(!among(kActionMethods, method) || argument.isString(), "Invalid action");
  for (std::string_view key : kBooleanKeys) {
    // A key sent as null is still tested here; only a missing key is skipped.
    const FlutterValue& value = options[key];
    require(!present(value) || TPBoolean(value), "Invalid boolean option");
  }
  for (std::string_view key : kIntegerKeys) {
    const FlutterValue& value = options[key];
    require(!present(value) || TPInteger(value, 0, kMaxIntegerOption), "Invalid integer option");
  }
  if (present(options["point"])) TPArrayNumbers(options["point"], 2);
  // Text style colors carry four numbers, other colors three: [0, 0, 0] suits "tool" but not
  // "textStyle".
  if (present(options["color"])) TPArrayNumbers(options["color"], method == "textStyle" ? 4 : 3);
  if (options["fill"].isPresent()) TPArrayNumbers(options["fill"], 3);  // null means no fill
  const FlutterValue& width = options["width"];
  require(!present(width) || TPNumber(width, kMinStrokeWidth, kMaxStrokeWidth), "Invalid stroke width");
  const FlutterValue& opacity = options["opacity"];
  require(!present(opacity) || TPNumber(opacity, kMinOpacity, kMaxOpacity), "Invalid opacity");
  const FlutterValue& fontSize = options["fontSize"];
  require(!present(fontSize) || TPNumber(fontSize, kMinFontSize, kMaxFontSize), "Invalid text size");
  const FlutterValue& family = options["fontFamily"];
  // The string test must precede the length tests. Length counts UTF-16 units, so a character
  // outside the basic plane uses two of the 128.
  require(
      !present(family) || (family.isString() && family.utf16Length() >= 1 && family.utf16Length() <= kMaxFontFamily),
      "Invalid font family");
  require(!present(options["action"]) || options["action"].isString(), "Invalid action");
  require(!present(options["token"]) || options["token"].isString(), "Invalid selection token");
}

}  // namespace tolvo_pdf::macos
