#pragma once

#include <cstdint>

namespace tolvo_pdf {

/// A position. In a mark, normalised units of the unrotated page: 0..1 spans it, y grows downwards.
struct Point {
  double x = 0;
  double y = 0;
};

/// A page's size in PDF points (1/72 inch), of the unrotated page.
struct PageSize {
  double width = 0;
  double height = 0;
};

/// An axis-aligned rectangle in page units; the core's own results have left <= right and top <= bottom.
struct TextBox {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

/// The crop of an image as fractions of its pixels; {0, 0, 1, 1} is the whole image.
struct ImageCrop {
  double left = 0;
  double top = 0;
  double right = 1;
  double bottom = 1;
};

/// The look of a stroke. Ranges are enforced where a drawing begins and where a record is admitted.
struct StrokeStyle {
  double red = 0.9;
  double green = 0.16;
  double blue = 0.16;
  double width = 2.0;        ///< PDF points, 0.25..40
  double opacity = 1.0;      ///< 0.05..1
  std::int32_t pattern = 0;  ///< 0 solid, 1 dashed, 2 dotted
  double dashPhase = 0;
  std::int32_t cap = 0;   ///< 0 round, 1 butt
  std::int32_t join = 0;  ///< 0 round, 1 miter
};

struct PaperColor {
  double red = 0;
  double green = 0;
  double blue = 0;
};

/// The ruling of a paper page or of a sticky note's paper; lengths in PDF points.
struct PaperTemplate {
  std::uint8_t kind = 0;
  double spacing = 0;
  double margin = 0;
  double lineWidth = 0;
  PaperColor background;
  PaperColor line;
};

}  // namespace tolvo_pdf
