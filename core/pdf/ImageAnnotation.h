#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/drawing/Geometry.h"
#include "core/drawing/ImageAsset.h"

namespace tolvo_pdf {

/// An image mark to be written into a PDF page as an annotation.
struct ImageAnnotation {
  std::int32_t page = 0;
  /// The pixels; the shared object's identity decides which annotations share one image in the PDF.
  std::shared_ptr<const ImageAsset> image;
  /// In normalised page space: the image's top-left, top-right, bottom-right and bottom-left corners.
  std::array<Point, 4> corners{};
  double opacity = 1;  ///< 0.05..1
  /// Position in the page's annotation list before which the annotation goes; absent appends it.
  std::optional<std::size_t> insertionIndex;
  ImageCrop crop;  ///< the visible part, as fractions from the image's top-left
};

}  // namespace tolvo_pdf
