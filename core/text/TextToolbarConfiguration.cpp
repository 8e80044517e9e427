#include "core/text/TextToolbarConfiguration.h"

#include <bitset>

#include "core/base/Error.h"

namespace tolvo_pdf::text {
namespace {

constexpr std::int32_t kLastControl = static_cast<std::int32_t>(TextToolbarControl::link);

bool isListable(std::int32_t control) {
  return control >= 0 && control <= kLastControl && control != static_cast<std::int32_t>(TextToolbarControl::cancel) &&
         control != static_cast<std::int32_t>(TextToolbarControl::finish);
}

bool within(double value, double low, double high) { return value >= low && value <= high; }

bool validColor(const std::optional<Color>& color) {
  return !color || (within(color->red, 0, 1) && within(color->green, 0, 1) && within(color->blue, 0, 1) &&
                    within(color->alpha, 0, 1));
}

}  // namespace

void validateTextToolbarConfiguration(const TextToolbarConfiguration& configuration) {
  std::bitset<kLastControl + 1> seen;
  for (TextToolbarControl control : configuration.controls) {
    auto value = static_cast<std::int32_t>(control);
    require(isListable(value) && !seen.test(static_cast<std::size_t>(value)),
            "Invalid or duplicate text toolbar control");
    seen.set(static_cast<std::size_t>(value));
  }
  require(
      static_cast<std::uint32_t>(configuration.theme) <= 2 && static_cast<std::uint32_t>(configuration.placement) <= 1,
      "Invalid text toolbar presentation");
  require(within(configuration.height, 40, 72) && within(configuration.spacing, 0, 16) &&
              within(configuration.cornerRadius, 0, 24) && within(configuration.edgeInset, 0, 64) &&
              within(configuration.maxWidth, 160, 4096),
          "Invalid text toolbar geometry");
  for (const auto* color : {&configuration.background, &configuration.foreground, &configuration.accent}) {
    require(validColor(*color), "Invalid text toolbar color");
  }
}

}  // namespace tolvo_pdf::text
