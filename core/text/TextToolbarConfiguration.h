#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/text/RichText.h"

namespace tolvo_pdf::text {

/// The controls of the rich-text formatting row. `cancel` and `finish` are governed by
/// `TextToolbarConfiguration::showsCancel` and `showsFinish` and may not be listed among the controls.
enum class TextToolbarControl : std::int32_t {
  textStyle = 0,
  font = 1,
  decreaseSize = 2,
  size = 3,
  increaseSize = 4,
  color = 5,
  bold = 6,
  italic = 7,
  underline = 8,
  checklist = 9,
  bulletedList = 10,
  numberedList = 11,
  increaseIndent = 12,
  decreaseIndent = 13,
  lineSpacing = 14,
  alignment = 15,
  addFavorite = 16,
  favorites = 17,
  cancel = 18,
  finish = 19,
  link = 20,
};

/// The toolbar's appearance.
enum class TextToolbarTheme : std::int32_t { inherited = 0, light = 1, dark = 2 };

/// The edge of the visible area that the toolbar sits against, inset by `edgeInset`.
enum class TextToolbarPlacement : std::int32_t { largerY = 0, smallerY = 1 };

/// What the formatting toolbar shows and how it looks. A default-constructed value is the configuration that the
/// overlay starts from.
struct TextToolbarConfiguration {
  using Control = TextToolbarControl;

  std::vector<TextToolbarControl> controls = {
      Control::textStyle,    Control::font,           Control::decreaseSize,   Control::size,
      Control::increaseSize, Control::color,          Control::bold,           Control::italic,
      Control::underline,    Control::link,           Control::checklist,      Control::bulletedList,
      Control::numberedList, Control::increaseIndent, Control::decreaseIndent, Control::lineSpacing,
      Control::alignment,    Control::addFavorite,    Control::favorites};
  TextToolbarTheme theme = TextToolbarTheme::inherited;
  TextToolbarPlacement placement = TextToolbarPlacement::largerY;
  std::optional<Color> background;  ///< absent: grey of white level 0.065 when dark, 0.97 otherwise
  std::optional<Color> foreground;  ///< absent: the system label colour
  std::optional<Color> accent;      ///< absent: the system accent colour
  double height = 48;               ///< points, 40..72
  double spacing = 4;               ///< points between controls, 0..16
  double cornerRadius = 12;         ///< points, 0..24
  double edgeInset = 12;            ///< points from the chosen edge, 0..64
  double maxWidth = 1200;           ///< points, 160..4096
  bool showsCancel = true;
  bool showsFinish = true;
};

/// Refuses, in this order: an unknown, governed or repeated control; an unknown theme or placement; a geometry
/// value outside its range; a colour component outside 0..1.
void validateTextToolbarConfiguration(const TextToolbarConfiguration& configuration);

}  // namespace tolvo_pdf::text
