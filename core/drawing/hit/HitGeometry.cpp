/*
 * Decides whether a point, or the straight sweep from p0 to p1, comes within reach of a drawn
 * shape. distance and segmentDistance are the base, and the tests for boxes, butt lines, curves,
 * mitred rectangles and variable-width ribbons reduce their shapes to segments or convex pieces
 * measured with them. Marks hold page fractions, so toPoints has to be applied before lengths,
 * angles or stroke widths are compared. A sweep with p0 equal to p1 acts as a single point.
 */
#include "core/drawing/hit/HitGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/InkRibbon.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr int kMaxCurveDepth = 19;
constexpr double kCurveFlatness = 0.05;
constexpr double kMiterLimit = 10;
constexpr double kDegenerate = 1e-12;
constexpr double kInsideSlack = 1e-9;
constexpr double kRibbonTolerance = 0.02;
constexpr std::uint64_t kRibbonBatch = 1024;
constexpr double kChordLength = 0.2;
constexpr double kMinChords = 32;
constexpr double kMaxChords = 4096;

Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point plus(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point scaled(Point a, double k) { return {a.x * k, a.y * k}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double cross(Point u, Point v) { return u.x * v.y - v.x * u.y; }
bool opposite(double a, double b) { return (a < 0 && b > 0) || (a > 0 && b < 0); }

// A cubic stays inside the convex hull of its four control points, so anything outside this box is
// more than `grow` away from the curve.
TextBox controlBox(const CubicSegment& s, double grow) {
  return {std::min({s.start.x, s.control1.x, s.control2.x, s.end.x}) - grow,
          std::min({s.start.y, s.control1.y, s.control2.y, s.end.y}) - grow,
          std::max({s.start.x, s.control1.x, s.control2.x, s.end.x}) + grow,
          std::max({s.start.y, s.control1.y, s.control2.y, s.end.y}) + grow};
}

// Bounds how far the curve strays from its chord: both controls lie within this distance of the
// segment, and hence so does their hull.
double flatness(const CubicSegment& s) {
  return std::max(distance(s.control1, s.start, s.end), distance(s.control2, s.start, s.end));
}

bool insideBox(Point p, const TextBox& b) { return p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom; }

// A convex polygon given by its corners in order, closing edge included.
template <std::size_t N>
bool insideConvex(const std::array<Point, N>& polygon, Point p) {
  // Inside means on the same side of every edge. Tracking both signs accepts either winding, and
  // the slack counts points on an edge as inside.
  bool allBelow = true, allAbove = true;
  for (std::size_t i = 0; i < N; ++i) {
    double k = cross(minus(polygon[(i + 1) % N], polygon[i]), minus(p, polygon[i]));
    allBelow = allBelow && k <= kInsideSlack;
    allAbove = allAbove && k >= -kInsideSlack;
  }
  return allBelow || allAbove;
}

template <std::size_t N>
bool sweepTouchesConvex(const std::array<Point, N>& polygon, Point p0, Point p1, double tolerance) {
  // A sweep wholly inside a large polygon can be far from every edge, so the edge distances alone
  // would miss it.
  if (insideConvex(polygon, p0) || insideConvex(polygon, p1)) return true;
  for (std::size_t i = 0; i < N; ++i)
    if (segmentDistance(p0, p1, polygon[i], polygon[(i + 1) % N]) <= tolerance) return true;
  return false;
}

// Inside or on a quadrilateral: its four edge cross products are not of both strict signs.
bool insideQuad(const std::array<Point, 4>& q, Point p) {
  bool negative = false, positive = false;
  for (std::size_t i = 0; i < 4; ++i) {
    double k = cross(minus(q[(i + 1) % 4], q[i]), minus(p, q[i]));
    negative = negative || k < 0;
    positive = positive || k > 0;
  }
  return !(negative && positive);
}

}  // namespace

double distance(Point p, Point a, Point b) {
  Point d = minus(b, a);
  Point q = minus(p, a);
  double length = d.x * d.x + d.y * d.y;
  // `length` is the squared length, which makes s the clamped fraction along a-b. When a equals b,
  // s is 0 and the result is the distance to that point.
  double s = length == 0 ? 0 : std::clamp(dot(q, d) / length, 0.0, 1.0);
  return std::hypot(q.x - s * d.x, q.y - s * d.y);
}

double segmentDistance(Point a, Point b, Point c, Point d) {
  if (opposite(cross(minus(b, a), minus(c, a)), cross(minus(b, a), minus(d, a))) &&
      opposite(cross(minus(d, c), minus(a, c)), cross(minus(d, c), minus(b, c))))
    return 0;
  // Segments that do not properly cross are closest at one of their four ends. Touching segments
  // also get 0 here.
  return std::min({distance(a, c, d), distance(b, c, d), distance(c, a, b), distance(d, a, b)});
}

// With `interior` false only the outline counts, so a sweep deep inside the box misses.
bool hitBoxSweep(Point p0, Point p1, const TextBox& box, double tolerance, bool interior) {
  if (interior && (insideBox(p0, box) || insideBox(p1, box))) return true;
  const Point corners[5] = {
      {box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}, {box.left, box.top}};
  for (int i = 0; i < 4; ++i)
    if (segmentDistance(p0, p1, corners[i], corners[i + 1]) <= tolerance) return true;
  return false;
}

bool hitButtLineSweep(Point p0, Point p1, Point a, Point b, double width, double tolerance) {
  Point d = minus(b, a);
  double length = std::hypot(d.x, d.y);
  // A line without length has no direction to build the local frame from and, with butt ends,
  // covers no area.
  if (length == 0) return false;
  // Rotates into a frame with x along the line and y across it, where the stroke is an upright
  // box. For a = (0,0), b = (0,10) and width 4, the point (1,5) becomes (5,-1), inside 0..10 by
  // -2..2. Rotation keeps distances, so the tolerance applies unchanged.
  auto local = [&](Point q) {
    return Point{dot(minus(q, a), d) / length, ((q.y - a.y) * d.x - (q.x - a.x) * d.y) / length};
  };
  return hitBoxSweep(local(p0), local(p1), {0, -width / 2, length, width / 2}, tolerance, true);
}

bool hitCurve(const CubicSegment& s, Point p, double reach, int depth) {
  if (!insideBox(p, controlBox(s, reach))) return false;
  double flat = flatness(s);
  // Splitting stops once the piece is nearly straight: below 0.025 for reach 0.1, and 0.05 from
  // reach 0.2 upwards. The depth limit ends the recursion when that is not reached, as with a
  // curved piece and a reach of 0. Adding `flat` covers the gap between chord and curve, so the
  // approximation errs towards a hit.
  if (depth > kMaxCurveDepth || flat <= std::min(0.25 * reach, kCurveFlatness))
    return distance(p, s.start, s.end) <= reach + flat;
  auto [first, second] = splitCubic(s, 0.5);
  return hitCurve(first, p, reach, depth + 1) || hitCurve(second, p, reach, depth + 1);
}

bool hitCurveSweep(const CubicSegment& s, Point p0, Point p1, double reach, int depth) {
  TextBox box = controlBox(s, reach);
  // Compares bounding boxes only. A diagonal sweep may pass this and still miss, which the chord
  // distance settles.
  bool overlap = std::max(p0.x, p1.x) >= box.left && std::min(p0.x, p1.x) <= box.right &&
                 std::max(p0.y, p1.y) >= box.top && std::min(p0.y, p1.y) <= box.bottom;
  if (!overlap) return false;
  double flat = flatness(s);
  if (depth > kMaxCurveDepth || flat <= std::min(0.25 * reach, kCurveFlatness))
    return segmentDistance(p0, p1, s.start, s.end) <= reach + flat;
  auto [first, second] = splitCubic(s, 0.5);
  return hitCurveSweep(first, p0, p1, reach, depth + 1) || hitCurveSweep(second, p0, p1, reach, depth + 1);
}

bool hitMiterRectangle(const Mark& mark, Point p0, Point p1, PageSize size, double tolerance, bool interior) {
  std::array<Point, 4> c;
  if (mark.smoothing != InkSmoothing::cubic) {
    const TextBox& b = mark.bounds;
    c = {Point{b.left, b.top}, Point{b.right, b.top}, Point{b.right, b.bottom}, Point{b.left, b.bottom}};
  } else {
    require(mark.points.size() == 13, "Invalid miter rectangle path");
    // Four cubic edges take 3 * 4 + 1 = 13 points, with the corners at every third one.
    c = {mark.points[0], mark.points[3], mark.points[6], mark.points[9]};
  }
  // Must come before the normals: page width and height scale x and y differently, so right angles
  // and the stroke width only hold in points.
  for (Point& corner : c) corner = toPoints(corner, size);
  double area = cross(c[0], c[1]) + cross(c[1], c[2]) + cross(c[2], c[3]) + cross(c[3], c[0]);
  if (std::fabs(area) < kDegenerate) return false;
  std::array<Point, 4> normals;
  // The sign of the area gives the winding. Multiplying by it makes the normals point outwards
  // whichever way the corners run.
  double orientation = area > 0 ? 1 : -1;
  for (std::size_t i = 0; i < 4; ++i) {
    Point d = minus(c[(i + 1) % 4], c[i]);
    double length = std::hypot(d.x, d.y);
    if (length < kDegenerate) return false;
    normals[i] = scaled(Point{d.y, -d.x}, orientation / length);
  }
  if (interior && sweepTouchesConvex(c, p0, p1, tolerance)) return true;
  double h = mark.style.width / 2;
  for (std::size_t i = 0; i < 4; ++i) {
    Point u = c[i], v = c[(i + 1) % 4], n = normals[i];
    // Covers the edge half a stroke width to each side with square-cut ends, which leaves a wedge
    // open at each outer corner for the join below.
    std::array<Point, 4> band = {plus(u, scaled(n, h)), plus(v, scaled(n, h)), minus(v, scaled(n, h)),
                                 minus(u, scaled(n, h))};
    if (sweepTouchesConvex(band, p0, p1, tolerance)) return true;
    Point n0 = normals[(i + 3) % 4];
    double q = 1 + dot(n0, n);
    // The miter tip relative to the corner. At a right angle the normals are perpendicular, q is 1
    // and the tip is h * (n0 + n), about 1.41h away. As the edges fold back on each other q
    // approaches 0 and the tip runs off to infinity, hence the guard and the limit of 10h.
    Point m = q > kDegenerate ? scaled(plus(n0, n), h / q) : Point{};
    if (q > kDegenerate && std::hypot(m.x, m.y) <= kMiterLimit * h) {
      std::array<Point, 4> miter = {u, plus(u, scaled(n0, h)), plus(u, m), plus(u, scaled(n, h))};
      if (sweepTouchesConvex(miter, p0, p1, tolerance)) return true;
    } else {
      // Past the miter limit the join is just the triangle between the corner and the two outer
      // band ends.
      std::array<Point, 3> bevel = {u, plus(u, scaled(n0, h)), plus(u, scaled(n, h))};
      if (sweepTouchesConvex(bevel, p0, p1, tolerance)) return true;
    }
  }
  return false;
}

bool hitVariableSweep(const Mark& mark, Point p0, Point p1, PageSize size, double tolerance) {
  std::vector<Point> points = toPoints(mark.points, size);
  // The ribbon is an approximation built to kRibbonTolerance, so the reach grows by the same
  // amount.
  double reach = tolerance + kRibbonTolerance;
  bool hit = false;
  auto test = [&](const InkRibbon& ribbon) {
    // `!(hit = true)` records the hit and returns false in one step; a batch without a hit returns
    // true.
    for (const InkDisk& disk : ribbon.disks)
      if (distance(disk.center, p0, p1) <= reach + disk.radius) return !(hit = true);
    for (const auto& quad : ribbon.quads) {
      if (insideQuad(quad, p0) || insideQuad(quad, p1)) return !(hit = true);
      for (std::size_t i = 0; i < 4; ++i)
        if (segmentDistance(p0, p1, quad[i], quad[(i + 1) % 4]) <= reach) return !(hit = true);
    }
    return true;
  };
  detail::scanVariableInkRibbon(points, mark.widthFactors, mark.smoothing, mark.style.width, test, kRibbonTolerance,
                                kRibbonBatch);
  return hit;
}

double rejectionMargin(const Mark& mark, double tolerance) {
  double w = mark.style.width;
  double margin = tolerance + w / 2;
  // 5w equals kMiterLimit times half the width, the farthest a miter tip may reach, so the two
  // have to change together. With tolerance 3 and width 2 the margin is 4, or 14 with miter joins.
  if (mark.style.join == 1) margin += 5 * w;
  if (mark.tool == Tool::arrow) margin += std::max(4 * w, 8.0);
  return margin;
}

Point toPoints(Point p, PageSize size) { return {p.x * size.width, p.y * size.height}; }

std::vector<Point> toPoints(const std::vector<Point>& points, PageSize size) {
  std::vector<Point> out;
  out.reserve(points.size());
  for (const Point& p : points) out.push_back(toPoints(p, size));
  return out;
}

Point EllipseChords::vertex(std::size_t i) const {
  double theta = static_cast<double>(i) * 2 * std::numbers::pi / static_cast<double>(count);
  // Vertex 0 is returned without using theta, which would be NaN for a count of 0. Index `count`
  // comes back to the start only up to rounding.
  if (i == 0) return {center.x + rx, center.y};
  return {center.x + rx * std::cos(theta), center.y + ry * std::sin(theta)};
}

EllipseChords ellipseChords(const TextBox& b, PageSize size) {
  EllipseChords e;
  e.rx = (b.right - b.left) * size.width / 2;
  e.ry = (b.bottom - b.top) * size.height / 2;
  e.center = {(b.left + b.right) * size.width / 2, (b.top + b.bottom) * size.height / 2};
  // An ellipse without extent in either direction is returned before its chord count is set.
  if (!(e.rx > 0 && e.ry > 0)) return e;
  // A chord of n equal parts bulges from a circle by about r * pi^2 / (2n^2), so this n keeps the
  // gap near 0.1, half of kChordLength. Radius 100 gives 71 chords; radius 10 gives 23, raised to
  // 32.
  double n = std::ceil(std::numbers::pi * std::sqrt(std::max(e.rx, e.ry) / kChordLength));
  e.count = static_cast<std::size_t>(std::clamp(n, kMinChords, kMaxChords));
  return e;
}

}  // namespace tolvo_pdf::drawing
