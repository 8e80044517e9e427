#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/drawing/Geometry.h"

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

/// The width factors of a variable-width stroke as cubic segments whose x coordinates carry the factor curve:
/// segment k lines up with segment k of the centre path and follows the same smoothing. Throws "Invalid ink
/// width profile" for no factors or a count that does not fit `mode`, "Invalid ink width factor" for a factor
/// outside 0.05..1.
std::vector<CubicSegment> inkWidthSegments(std::span<const double> factors, InkSmoothing mode);

}  // namespace tolvo_pdf
