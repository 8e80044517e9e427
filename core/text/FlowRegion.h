#pragma once

namespace tolvo_pdf::text {

/// A rectangle of an unrotated page through which rich text flows, in PDF points. Divided by the page's width (`x`,
/// `width`) and height (`y`, `height`) it gives the rectangle in the normalised units of marks, (`x`, `y`) being the
/// corner nearest their origin. A valid region is finite, starts at or beyond 0, has positive sides and ends at or
/// before 65536 in each direction.
struct FlowRegion {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

}  // namespace tolvo_pdf::text
