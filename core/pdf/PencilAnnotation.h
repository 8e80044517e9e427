#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"

namespace tolvo_pdf {

/// A Pencil stroke to be written into a PDF page as an ink annotation with a graphite appearance.
struct PencilAnnotation {
  std::int32_t page = 0;
  std::vector<Point> points;  ///< normalised page space, read according to `smoothing`
  StrokeStyle style;          ///< solid; colour, width in points, opacity
  InkSmoothing smoothing{};
  drawing::PencilStrokeData pencil;
  /// Position in the page's annotation list before which the annotation goes; absent appends it.
  std::optional<std::size_t> insertionIndex;
};

}  // namespace tolvo_pdf
