#pragma once

#include <cstdint>
#include <optional>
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

/// A pen profile with its nominal width in the unit of the samples, 0.25..40.
struct PenOutlineSettings {
  std::int32_t kind = 0;
  double sensitivity = 0;
  double tipSharpness = 0;
  bool simulatePressure = false;
  std::int32_t taper = 0;
  double size = 2;
};

/// One sample of a profiled stroke; a pressure, when given, lies in 0..1.
struct PenOutlineSample {
  Point point;
  std::optional<double> pressure;
};

/// The outline of a profiled stroke: the full width at each sample, and the two sides, each half a width away
/// from the sample across the stroke's direction.
struct PenOutline {
  std::vector<double> widths;
  std::vector<Point> left;
  std::vector<Point> right;
};

/// The most samples `penOutline` takes.
constexpr std::size_t kMaxPenOutlineSamples = 500000;

/// Throws "Invalid pen outline settings" unless `style` is in range.
void validate(const PenStyle& style);
/// The checks of `PenStyle`, then "Invalid pen outline size" unless the size is 0.25..40.
void validate(const PenOutlineSettings& settings);

/// The outline of a profiled stroke, one width and one point a side for each sample; none for no samples.
/// Widths are never below 0.3.
PenOutline penOutline(std::span<const PenOutlineSample> samples, const PenOutlineSettings& settings);

}  // namespace tolvo_pdf
