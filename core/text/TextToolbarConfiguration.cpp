/*
 * Checks a toolbar configuration before it is used and refuses it by throwing at the first rule it
 * breaks. The limits and small predicates above the entry point hold the rules, and the entry
 * point pairs each group with one message. Nothing is clamped or corrected, and the configuration
 * is left unchanged.
 */
#include "core/text/TextToolbarConfiguration.h"

#include <bitset>

#include "core/base/Error.h"

namespace tolvo_pdf::text {
namespace {

// The highest enumerator value, 20, not the last in display order. It bounds the accepted range
// and sizes the duplicate set, so a control numbered above it is refused until this moves.
constexpr std::int32_t kLastControl = static_cast<std::int32_t>(TextToolbarControl::link);

bool isListable(std::int32_t control) {
  return control >= 0 && control <= kLastControl && control != static_cast<std::int32_t>(TextToolbarControl::cancel) &&
         control != static_cast<std::int32_t>(TextToolbarControl::finish);
}

// Geometry ranges in points, bounds included.
constexpr double kMinHeight = 40, kMaxHeight = 72;
constexpr double kMaxSpacing = 16;
constexpr double kMaxCornerRadius = 24;
constexpr double kMaxEdgeInset = 64;
constexpr double kMinMaxWidth = 160, kMaxMaxWidth = 4096;

// Written so that NaN fails; a negative zero passes as zero.
bool within(double value, double low, double high) { return value >= low && value <= high; }

// An absent colour passes, since it stands for a default.
bool validColor(const std::optional<Color>& color) {
  return !color || (within(color->red, 0, 1) && within(color->green, 0, 1) && within(color->blue, 0, 1) &&
                    within(color->alpha, 0, 1));
}

}  // namespace

void validateTextToolbarConfiguration(const TextToolbarConfiguration& configuration) {
  std::bitset<kLastControl + 1> seen;
  for (TextToolbarControl control : configuration.controls) {
    auto value = static_cast<std::int32_t>(control);
    // The range test must come first: bitset::test throws std::out_of_range beyond its 21 bits,
    // and a value of -1 would become a huge index.
    require(isListable(value) && !seen.test(static_cast<std::size_t>(value)),
            "Invalid or duplicate text toolbar control");
    seen.set(static_cast<std::size_t>(value));
  }
  // Taken as unsigned, so that a negative value is refused too.
  require(static_cast<std::uint32_t>(configuration.theme) <= static_cast<std::uint32_t>(TextToolbarTheme::dark) &&
              static_cast<std::uint32_t>(configuration.placement) <=
                  static_cast<std::uint32_t>(TextToolbarPlacement::smallerY),
          "Invalid text toolbar presentation");
  // Infinities fail here too, as every range has two finite bounds.
  require(within(configuration.height, kMinHeight, kMaxHeight) && within(configuration.spacing, 0, kMaxSpacing) &&
              within(configuration.cornerRadius, 0, kMaxCornerRadius) &&
              within(configuration.edgeInset, 0, kMaxEdgeInset) &&
              within(configuration.maxWidth, kMinMaxWidth, kMaxMaxWidth),
          "Invalid text toolbar geometry");
  for (const auto* color : {&configuration.background, &configuration.foreground, &configuration.accent}) {
    require(validColor(*color), "Invalid text toolbar color");
  }
}

}  // namespace tolvo_pdf::text
