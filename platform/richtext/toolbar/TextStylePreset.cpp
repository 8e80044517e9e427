/*
 * Supplies the built-in style presets, checks a list of presets and finds the one a style already
 * matches. Both the check and the search work by applying a patch: the first to see whether it
 * throws, the second to see whether the style comes out unchanged.
 */
#include "platform/richtext/toolbar/TextStylePreset.h"

#include "core/base/Error.h"
#include "core/base/Utf8.h"

namespace tolvo_pdf::macos {
namespace {

bool validLabel(const std::string& label) {
  // `size` counts bytes, not characters: 65 letters of two bytes each make 130 and are refused.
  return !label.empty() && label.size() <= kMaxTextStylePresetBytes && label.find('\0') == std::string::npos &&
         utf8::valid(label);
}

TextStylePreset preset(const char* title, double size) {
  text::CharacterStylePatch patch;
  patch.fontSize = size;
  patch.bold = size >= 20;
  // Set to false rather than left unset, so choosing a preset also clears italic and underline,
  // and text that has either does not count as matching.
  patch.italic = false;
  patch.underline = false;
  return {title, title, patch};
}

}  // namespace

std::vector<TextStylePreset> defaultTextStylePresets() {
  return {preset("Large Title", 34), preset("Title 1", 28), preset("Title 2", 22),
          preset("Title 3", 20),     preset("Body", 18),    preset("Caption", 12)};
}

void validateTextStylePresets(const std::vector<TextStylePreset>& presets) {
  require(presets.size() <= kMaxTextStylePresets, "Too many text style presets");
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const TextStylePreset& entry = presets[i];
    require(validLabel(entry.id) && validLabel(entry.name), "Invalid text style preset");
    // Compares with the earlier entries alone, which finds each pair once; the limit of 32 entries
    // keeps this to 496 comparisons.
    for (std::size_t j = 0; j < i; ++j) require(presets[j].id != entry.id, "Invalid text style preset");
    text::applying(text::CharacterStyle(), entry.patch);
  }
}

std::optional<std::size_t> currentTextStylePreset(const std::vector<TextStylePreset>& presets,
                                                  const text::CharacterStyle& style) {
  for (std::size_t i = 0; i < presets.size(); ++i) {
    try {
      // Fields the patch leaves unset play no part: red text of 18 points, neither bold, italic
      // nor underlined, still matches "Body". Where two patches fit, the earlier entry wins.
      if (text::applying(style, presets[i].patch) == style) return i;
    } catch (const Error&) {
      // A preset that cannot apply to this style is not its current one.
    }
  }
  return std::nullopt;
}

}  // namespace tolvo_pdf::macos
