#pragma once

#include <vector>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

/// One shape of a Tape decoration, in page units. With `points` it is a filled closed polygon (`start` and `end`
/// are zero); otherwise a line from `start` to `end` stroked `width` points wide with round caps, or, when they
/// coincide, a filled disk of diameter `width` there.
struct TapeMotif {
  Point start;
  Point end;
  double width = 0;  ///< PDF points
  std::vector<Point> points;
};

/// The ink of a Tape's pattern: darker on light tape, lighter on dark tape, opaque; the other fields are kept.
StrokeStyle tapePatternStyle(StrokeStyle tape);

/// The motifs of `pattern` over `box` (page units) of a page of `page` points, for a Tape `tapeWidth` points
/// wide, in drawing order. The lattice patterns may reach one cell beyond the box; callers clip to the strip. The
/// lattice is coarsened to at most 4096 cells a page, so the count stays bounded on any page.
std::vector<TapeMotif> tapePatternMotifs(TapePattern pattern, PageSize page, const TextBox& box, double tapeWidth);

}  // namespace tolvo_pdf
