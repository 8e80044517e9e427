#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

/// A sticky sheet of paper to be written into a PDF page as an annotation.
struct PaperAnnotation {
  std::int32_t page = 0;  ///< zero-based page index
  PaperTemplate paper;    ///< ruling, in points of the paper's own space
  double width = 0;       ///< the paper's own width in points, 24..4096
  double height = 0;      ///< the paper's own height in points, 24..4096
  /// Corners in normalised page space: 0 is where the paper's origin lands, 1 the end of its x edge, 3 the end of
  /// its y edge and 2 the corner opposite 0. They form a parallelogram.
  std::array<Point, 4> corners{};
  double opacity = 1;  ///< 0.05..1
  /// Position in the page's annotation list before which the annotation goes; absent appends it.
  std::optional<std::size_t> insertionIndex;
};

constexpr double kMinPaperAnnotationSide = 24;
constexpr double kMaxPaperAnnotationSide = 4096;
constexpr std::uint64_t kMaxPaperAnnotationPatternWork = 32768;

/// Checks the placement (as an image's), the paper size and the template of `annotation` and returns the vector
/// work of its pattern, at most 32768; an export adds these up against a budget of its own.
std::uint64_t validatePaperAnnotation(const PaperAnnotation& annotation);

}  // namespace tolvo_pdf
