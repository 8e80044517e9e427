#pragma once

#include <algorithm>
#include <cmath>
#include <span>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

/// The largest page side, in PDF points, that the drawing geometry measures on.
constexpr double kMaxPageSide = 65536;

/// Whether both sides of `page` are finite, positive and at most `kMaxPageSide`.
inline bool usablePageSize(PageSize page) {
  return page.width > 0 && page.width <= kMaxPageSide && page.height > 0 && page.height <= kMaxPageSide;
}

inline bool finitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

/// A point in page units as PDF points of `page`, and back.
inline Point toPagePoints(Point p, PageSize page) { return {p.x * page.width, p.y * page.height}; }
inline Point fromPagePoints(Point p, PageSize page) { return {p.x / page.width, p.y / page.height}; }

/// The box spanned by two points.
inline TextBox spannedBox(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

/// The box of a non-empty list of points.
inline TextBox pointsBox(std::span<const Point> points) {
  TextBox box = spannedBox(points.front(), points.front());
  for (const Point& p : points) {
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x);
    box.bottom = std::max(box.bottom, p.y);
  }
  return box;
}

}  // namespace tolvo_pdf
