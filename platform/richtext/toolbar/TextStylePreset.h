#pragma once

#include <string>
#include <vector>

#include "core/text/CharacterFormatting.h"

namespace tolvo_pdf::macos {

/// A named character-style change of the toolbar's style pop-up: unset fields of the patch are left alone.
struct TextStylePreset {
  std::string id;    // 1..128 bytes of UTF-8 without NUL, unique within a list
  std::string name;  // 1..128 bytes of UTF-8 without NUL; shown in the pop-up
  text::CharacterStylePatch patch;
};

inline constexpr std::size_t kMaxTextStylePresets = 32;
inline constexpr std::size_t kMaxTextStylePresetBytes = 128;

/// "Large Title", "Title 1", "Title 2", "Title 3", "Body", "Caption": sizes 34, 28, 22, 20, 18, 12, bold from
/// 20 points up, italic and underline off; family, face, colour, strikethrough and link are left alone.
std::vector<TextStylePreset> defaultTextStylePresets();

/// Throws "Too many text style presets", "Invalid text style preset" (an id or name of 0 or more than 128 bytes,
/// with a NUL or not UTF-8, or a repeated id), or the model's message for a patch that does not apply to the
/// default style.
void validateTextStylePresets(const std::vector<TextStylePreset>& presets);

/// The index of the first preset whose patch leaves `style` unchanged, if any.
std::optional<std::size_t> currentTextStylePreset(const std::vector<TextStylePreset>& presets,
                                                  const text::CharacterStyle& style);

}  // namespace tolvo_pdf::macos
