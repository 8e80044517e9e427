#pragma once

#include <array>
#include <string>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf::macos {

/// A link of laid-out text on a page: its target and its rectangle's corners on the page, in points, in the order
/// (x, y), (x + width, y), (x + width, y + height), (x, y + height) of the rectangle in text coordinates.
struct TextPDFLink {
  std::string url;
  std::array<Point, 4> corners;
};

}  // namespace tolvo_pdf::macos
