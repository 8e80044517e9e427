#pragma once

#include <algorithm>
#include <cmath>

#include "core/drawing/Geometry.h"

// Point helpers shared by the canvas's gestures and drawing input.

namespace tolvo_pdf::macos {

/// `p` held inside the unit square of a page.
inline Point clampUnit(Point p) { return {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)}; }

inline double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace tolvo_pdf::macos
