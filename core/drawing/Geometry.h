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

/// How the points of a path become curves.
enum class InkSmoothing : std::uint32_t {
  straight = 0,  ///< consecutive points joined by straight segments
  smoothed = 1,  ///< a curve through the midpoints of consecutive points, each point the control between them
  cubic = 2,     ///< an explicit cubic path: a start point, then two controls and an end per segment (1 + 3k points)
};

/// One cubic Bezier curve: the one curve form of renderers, writers, hit testing, erasing and transforms.
struct CubicSegment {
  Point start;
  Point control1;
  Point control2;
  Point end;
};

/// The kind of a drawn path. The shape outlines take `rectangle` and `ellipse`; the PDF annotation writer
/// gives meaning to every value.
enum class PathKind : std::uint32_t {
  ink = 0,  ///< pen and Tape
  rectangle = 1,
  ellipse = 2,
  line = 3,
  arrow = 4,
  marker = 5,
  polygon = 6,
};

/// The decoration of a Tape strip; values above `checkerboard` are invalid.
enum class TapePattern : std::uint8_t {
  none = 0,
  diagonalStripes = 1,
  grid = 2,
  dots = 3,
  stars = 4,
  flowers = 5,
  hearts = 6,
  waves = 7,
  checkerboard = 8,
};
constexpr std::uint8_t kMaxTapePattern = 8;

/// The fill colour of a rectangle, ellipse or polygon; each component 0..1.
struct ShapeFill {
  double red = 0;
  double green = 0;
  double blue = 0;
};

}  // namespace tolvo_pdf
