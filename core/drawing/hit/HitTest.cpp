/*
 * Decides whether one point touches a mark. `hitTest` checks its input, rejects against the
 * widened bounds, then picks one helper by join, width profile, ink path and tool, in that order.
 * Positions arrive in page units, fractions of the page's width and height; inside tests against
 * stored geometry stay in them, while distances are taken in points, because x and y scale
 * differently on a page that is not square.
 */
#include "core/drawing/hit/HitTest.h"

#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/StrokePattern.h"
#include "core/drawing/hit/HitGeometry.h"

namespace tolvo_pdf::drawing {
namespace {

// Interior tests flatten closed outlines this finely, in points.
constexpr double kInteriorFlatness = 0.05;

bool isClosedShape(Tool tool) { return tool == Tool::rectangle || tool == Tool::ellipse || tool == Tool::polygon; }

// Even-odd rule against the closed polygon `ring`.
bool insideRing(const std::vector<Point>& ring, Point p) {
  bool inside = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const Point& a = ring[j];
    const Point& b = ring[i];
    // An edge counts only when exactly one of its ends has y greater than p.y, so a shared vertex
    // is not counted twice and a horizontal edge never reaches the division. In the square
    // (0,0)-(10,10), p = (5,5) has one crossing to its right, at x = 10; the one at x = 0 is
    // behind it. One flip means inside.
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
  }
  return inside;
}

bool hitInk(const Mark& mark, Point p, PageSize size, double reach, bool interior) {
  std::vector<Point> points = toPoints(mark.points, size);
  if (isClosedShape(mark.tool) && interior) {
    std::vector<Point> ring = flattenInk(points, mark.smoothing, kInteriorFlatness);
    if (!ring.empty() && insideRing(ring, p)) return true;
  }
  // A lone point has no segments, so it is tested as a disc of radius `reach`.
  if (points.size() == 1) return distance(p, points[0], points[0]) <= reach;
  validateInkPath(points, mark.smoothing);
  std::size_t count = inkSegmentCount(points.size(), mark.smoothing);
  for (std::size_t k = 0; k < count; ++k)
    if (hitCurve(inkSegment(points, mark.smoothing, k), p, reach, 0)) return true;
  return false;
}

bool hitHighlight(const Mark& mark, Point p, PageSize size, double t) {
  // The tolerance becomes a fraction per axis: 6 points on a page of 600 by 800 give 0.01 and
  // 0.0075.
  double tx = t / size.width, ty = t / size.height;
  for (std::size_t i = 0; i + 1 < mark.points.size(); i += 2) {
    Point a = mark.points[i], b = mark.points[i + 1];
    if (a.x - tx <= p.x && p.x <= b.x + tx && a.y - ty <= p.y && p.y <= b.y + ty) return true;
  }
  return false;
}

bool hitFrame(const Mark& mark, Point p, PageSize size, double t) {
  require(mark.points.size() == 4, "Invalid image geometry");
  const auto& c = mark.points;
  Point d1{c[1].x - c[0].x, c[1].y - c[0].y};
  Point d3{c[3].x - c[0].x, c[3].y - c[0].y};
  Point q{p.x - c[0].x, p.y - c[0].y};
  // Solves q = u*d1 + v*d3, so a turned frame works too. With d1 = (0.4, 0), d3 = (0, 0.2) and q =
  // (0.1, 0.1), det is 0.08, u is 0.25 and v is 0.5: inside. When det is 0 the quotients are
  // infinite or NaN, the range test fails and the edges decide.
  double det = d1.x * d3.y - d3.x * d1.y;
  double u = (q.x * d3.y - d3.x * q.y) / det;
  double v = (d1.x * q.y - q.x * d1.y) / det;
  if (u >= 0 && u <= 1 && v >= 0 && v <= 1) return true;
  Point at = toPoints(p, size);
  for (std::size_t i = 0; i < 4; ++i)
    if (distance(at, toPoints(c[i], size), toPoints(c[(i + 1) % 4], size)) <= t) return true;
  return false;
}

bool hitNote(const Mark& mark, Point p, PageSize size, double t) {
  const TextBox& b = mark.bounds;
  double tx = t / size.width, ty = t / size.height;
  return b.left - tx <= p.x && p.x <= b.right + tx && b.top - ty <= p.y && p.y <= b.bottom + ty;
}

bool hitEllipse(const Mark& mark, Point p, PageSize size, double reach, bool interior) {
  EllipseChords e = ellipseChords(mark.bounds, size);
  // Must come before the divisions: no chords means that a radius is not positive.
  if (e.count == 0) return false;
  double nx = (p.x - e.center.x) / e.rx, ny = (p.y - e.center.y) / e.ry;
  if (interior && nx * nx + ny * ny <= 1) return true;
  for (std::size_t i = 1; i <= e.count; ++i)
    if (distance(p, e.vertex(i - 1), e.vertex(i)) <= reach) return true;
  return false;
}

bool hitRectangle(const Mark& mark, Point position, Point p, PageSize size, double reach, bool interior) {
  const TextBox& b = mark.bounds;
  if (interior && b.left <= position.x && position.x <= b.right && b.top <= position.y && position.y <= b.bottom)
    return true;
  const Point corners[5] = {
      {b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}, {b.left, b.top}};
  for (int i = 0; i < 4; ++i)
    if (distance(p, toPoints(corners[i], size), toPoints(corners[i + 1], size)) <= reach) return true;
  return false;
}

bool hitLine(const Mark& mark, Point p, PageSize size, double t, double reach) {
  Point a = toPoints(mark.points.front(), size);
  Point b = toPoints(mark.points.back(), size);
  double w = mark.style.width;
  // The distance test below rounds the line's ends; butt ends need their own test, given the point
  // as a sweep of no length.
  if (mark.tool == Tool::line && mark.style.cap == 1) return hitButtLineSweep(p, p, a, b, w, t);
  if (distance(p, a, b) <= reach) return true;
  if (mark.tool != Tool::arrow) return false;
  auto [left, right] = arrowHead(a, b, w);
  return distance(p, left, b) <= reach || distance(p, b, right) <= reach;
}

}  // namespace

bool hitTest(const Mark& mark, Point position, PageSize size, double t, bool interior) {
  require(!mark.pen.has_value(), "Profiled Pen hit testing is not integrated yet");
  require(std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(size.width) && size.width > 0 &&
              std::isfinite(size.height) && size.height > 0 && std::isfinite(t) && t >= 0 && !mark.points.empty(),
          "Invalid hit-test geometry");
  double m = rejectionMargin(mark, t);
  const TextBox& b = mark.bounds;
  // The margin is in points, so it is divided by the page size. The negated form also rejects a
  // mark whose bounds are NaN.
  if (!(position.x >= b.left - m / size.width && position.x <= b.right + m / size.width &&
        position.y >= b.top - m / size.height && position.y <= b.bottom + m / size.height))
    return false;
  interior = interior || mark.fill.has_value();
  Point p = toPoints(position, size);
  // Comes before the path and tool branches, which would round the corners by measuring plain
  // distance to the outline.
  if (mark.style.join == 1) return hitMiterRectangle(mark, p, p, size, t, interior);
  if (!mark.widthFactors.empty()) return hitVariableSweep(mark, p, p, size, t);
  double reach = t + mark.style.width / 2;
  if (isInkPathMark(mark)) return hitInk(mark, p, size, reach, interior);
  switch (mark.tool) {
    case Tool::textHighlight: return hitHighlight(mark, position, size, t);
    case Tool::image:
    case Tool::textBox:
    case Tool::stickyNote: return hitFrame(mark, position, size, t);
    case Tool::note: return hitNote(mark, position, size, t);
    case Tool::ellipse: return hitEllipse(mark, p, size, reach, interior);
    case Tool::rectangle: return hitRectangle(mark, position, p, size, reach, interior);
    default: return hitLine(mark, p, size, t, reach);
  }
}

}  // namespace tolvo_pdf::drawing
