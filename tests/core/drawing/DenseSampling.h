#pragma once

// Reference geometry for tests: curves sampled densely and measured by brute force, independent of the
// subdivision that the code under test uses.

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf::testing_support {

inline Point bezier(const CubicSegment& s, double t) {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * s.start.x + b * s.control1.x + c * s.control2.x + d * s.end.x,
          a * s.start.y + b * s.control1.y + c * s.control2.y + d * s.end.y};
}

/// `perSegment` + 1 samples of every segment, in order.
inline std::vector<Point> sample(std::span<const CubicSegment> segments, int perSegment) {
  std::vector<Point> out;
  for (const CubicSegment& s : segments)
    for (int i = 0; i <= perSegment; ++i) out.push_back(bezier(s, static_cast<double>(i) / perSegment));
  return out;
}

inline Point scaled(Point p, PageSize page) { return {p.x * page.width, p.y * page.height}; }

inline double pointSegmentDistance(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double length = dx * dx + dy * dy;
  double t = length == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/// Smallest distance from `p` to the samples, in points on `page`.
inline double nearestSample(Point p, std::span<const Point> samples, PageSize page) {
  double best = INFINITY;
  Point q = scaled(p, page);
  for (const Point& s : samples) {
    Point t = scaled(s, page);
    best = std::min(best, std::hypot(q.x - t.x, q.y - t.y));
  }
  return best;
}

}  // namespace tolvo_pdf::testing_support
