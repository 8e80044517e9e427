#pragma once

#include <cstdint>

namespace tolvo_pdf {

/// The profile of a pressure-sensitive pen. Valid: kind and taper 0..2, sensitivity and tip sharpness 0..100.
struct PenStyle {
  std::int32_t kind = 0;
  double sensitivity = 0;
  double tipSharpness = 0;
  bool simulatePressure = false;
  std::int32_t taper = 0;
};

/// Throws "Invalid pen outline settings" unless `style` is in range.
void validate(const PenStyle& style);

}  // namespace tolvo_pdf
