/*
 * Turns lists of ink points into cubic segments, flattens and measures those, and builds cubic
 * outlines for shapes. `inkSegmentCount` and `inkSegment` define the curve of a path; the list
 * from `inkSegments` and the walk in `inkBounds` both rest on them, so a change there moves lines
 * and boxes together. Flattening and length work alike: a piece is tested against the tolerance,
 * else halved and tried again, under limits that throw rather than give a coarse result. Nothing
 * is kept between calls except a length counter that the caller passes in.
 */
#include "core/drawing/geometry/InkPath.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf {
namespace {

constexpr double kMaxSegmentCoordinate = 1e7;
// Wider than the limit for path points, because `cubicLength` takes segments directly, without
// `validateInkPath`.
constexpr double kMaxLengthCoordinate = 1e9;
constexpr int kMaxFlattenDepth = 20;
constexpr int kMaxLengthDepth = 24;
constexpr std::uint64_t kMaxLengthVisits = 262144;
constexpr double kLengthTolerance = 1e-4;
constexpr double kPageSlack = 1e-10;
// The usual control distance, as a share of the radius, for drawing a quarter ellipse as one
// cubic.
constexpr double kEllipseKappa = 0.5522847498307936;

Point lerp(Point a, Point b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }
Point midpoint(Point a, Point b) { return lerp(a, b, 0.5); }
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Controls at the thirds give a line travelled at even speed, which also counts as flat at once,
// so flattening emits only its end.
CubicSegment straight(Point a, Point b) { return {a, lerp(a, b, 1.0 / 3.0), lerp(a, b, 2.0 / 3.0), b}; }

// A quadratic piece (a, c, b) raised to a cubic.
CubicSegment raised(Point a, Point c, Point b) { return {a, lerp(a, c, 2.0 / 3.0), lerp(b, c, 2.0 / 3.0), b}; }

std::pair<CubicSegment, CubicSegment> split(const CubicSegment& s) { return splitCubic(s, 0.5); }

Point evaluate(const CubicSegment& s, double t) {
  Point ab = lerp(s.start, s.control1, t);
  Point bc = lerp(s.control1, s.control2, t);
  Point cd = lerp(s.control2, s.end, t);
  return lerp(lerp(ab, bc, t), lerp(bc, cd, t), t);
}

// Distance from `c` to the chord as a finite piece, not to the endless line through it. For a
// chord from (0,0) to (1,0) and `c` at (3,0), t is clamped from 3 to 1 and the result is 2, so a
// control that overshoots along the line still forces a split. A chord of zero length measures
// from `start`.
double chordDistance(Point c, Point start, Point end) {
  double ex = end.x - start.x;
  double ey = end.y - start.y;
  double length = ex * ex + ey * ey;
  double dx = c.x - start.x;
  double dy = c.y - start.y;
  double t = length == 0 ? 0 : std::clamp((dx * ex + dy * ey) / length, 0.0, 1.0);
  return std::hypot(dx - t * ex, dy - t * ey);
}

// Appends the polyline of one segment without its start, which must already be the last point of
// `out`. A cubic stays inside the hull of its four points, so when both controls lie within the
// tolerance of the chord, the curve does too.
void flattenSegment(const CubicSegment& s, double tolerance, int depth, std::vector<Point>& out) {
  // `out` is shared by all segments of a path, so this limit covers the whole polyline.
  require(out.size() < kMaxFlattenedInkPoints, "Flattened ink path exceeds point limit");
  double flatness = std::max(chordDistance(s.control1, s.start, s.end), chordDistance(s.control2, s.start, s.end));
  if (flatness <= tolerance) {
    out.push_back(s.end);
    return;
  }
  require(depth < kMaxFlattenDepth, "Cannot flatten ink to requested tolerance");
  auto [first, second] = split(s);
  flattenSegment(first, tolerance, depth + 1, out);
  flattenSegment(second, tolerance, depth + 1, out);
}

// The arc is never shorter than the chord nor longer than the control polygon, so their mean is
// off by at most half the gap. Each half gets half the tolerance, which keeps the summed error
// within that of the whole however deep the splitting goes.
double lengthVisit(const CubicSegment& s, double tolerance, int depth, std::uint64_t& counter) {
  ++counter;
  require(depth <= kMaxLengthDepth && counter <= kMaxLengthVisits, "Stroke arc length complexity limit");
  double chord = distance(s.start, s.end);
  double polygon = distance(s.start, s.control1) + distance(s.control1, s.control2) + distance(s.control2, s.end);
  if (polygon - chord <= tolerance) return (chord + polygon) / 2;
  auto [first, second] = split(s);
  double a = lengthVisit(first, tolerance / 2, depth + 1, counter);
  return a + lengthVisit(second, tolerance / 2, depth + 1, counter);
}

struct Box {
  double minX, minY, maxX, maxY;
  void take(Point p) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
};

// Takes in the curve points where one coordinate (values u0..u3) has an interior extreme.
void takeExtremes(const CubicSegment& s, double u0, double u1, double u2, double u3, Box& box) {
  // One third of the derivative is qa·t² + qb·t + qc, and its roots in 0..1 are the extremes. For
  // the values 0, 1, 1, 0 the differences are 1, 0, -1, so qa = 0, qb = -2, qc = 1, and the linear
  // branch finds t = 0.5, where the curve reaches 0.75.
  double a = u1 - u0, b = u2 - u1, c = u3 - u2;
  double qa = a - 2 * b + c, qb = 2 * (b - a), qc = a;
  double m = std::max({std::fabs(qa), std::fabs(qb), std::fabs(qc)});
  if (m == 0) return;
  // Scaled by the largest coefficient, so what counts as zero does not depend on the unit of the
  // points.
  double epsilon = m * 0x1p-47;
  auto candidate = [&](double t) {
    // The ends are left out because the callers take them in themselves.
    if (t > 0 && t < 1) box.take(evaluate(s, t));
  };
  if (std::fabs(qa) <= epsilon) {
    if (std::fabs(qb) > epsilon) candidate(-qc / qb);
    return;
  }
  double discriminant = qb * qb - 4 * qa * qc;
  // A discriminant below zero by no more than rounding is kept and treated as a double root;
  // otherwise a touching extreme could be lost.
  if (discriminant < -(qb * qb + std::fabs(4 * qa * qc)) * 0x1p-47) return;
  double sign = std::signbit(qb) ? -1.0 : 1.0;
  // Adding two terms of equal sign avoids cancellation, and the second root follows from the
  // product of the roots. For the values 0, 3, -2, 1: qa = 16, qb = -16, qc = 3, the discriminant
  // is 64, q = 12, and the roots are 12/16 = 0.75 and 3/12 = 0.25.
  double q = -(qb + sign * std::sqrt(std::max(discriminant, 0.0))) / 2;
  if (q != 0) {
    candidate(q / qa);
    candidate(qc / q);
  } else {
    // q is zero only when qb is zero and the discriminant is not positive. The root is then t = 0,
    // which `candidate` drops.
    candidate(-qb / (2 * qa));
  }
}

// NaN fails both comparisons, so each range check built on this refuses it as well.
bool inRange(double v, double low, double high) { return v >= low && v <= high; }

}  // namespace

// Both halves receive the same computed point `at`, so no gap opens between them.
std::pair<CubicSegment, CubicSegment> splitCubic(const CubicSegment& s, double t) {
  Point ab = lerp(s.start, s.control1, t);
  Point bc = lerp(s.control1, s.control2, t);
  Point cd = lerp(s.control2, s.end, t);
  Point abc = lerp(ab, bc, t);
  Point bcd = lerp(bc, cd, t);
  Point at = lerp(abc, bcd, t);
  return {{s.start, ab, abc, at}, {at, bcd, cd, s.end}};
}

bool validInkTopology(std::uint64_t count, InkSmoothing mode) {
  switch (mode) {
    case InkSmoothing::straight:
    case InkSmoothing::smoothed: return true;
    // The test for at least one point must come first: 0 - 1 wraps to the largest unsigned 64-bit
    // value, which is divisible by 3, so an empty path would pass.
    case InkSmoothing::cubic: return count >= 1 && (count - 1) % 3 == 0;
  }
  return false;
}

bool validInkPointCount(std::uint64_t count, InkSmoothing mode) {
  switch (mode) {
    case InkSmoothing::straight:
    case InkSmoothing::smoothed: return count <= kMaxSampledInkPoints;
    case InkSmoothing::cubic: return count >= 1 && count <= kMaxCubicInkPoints && (count - 1) % 3 == 0;
  }
  return false;
}

// Does not apply the point limits of `validInkPointCount`, and lets an empty path through in the
// straight and smoothed modes.
void validateInkPath(std::span<const Point> points, InkSmoothing mode) {
  require(mode == InkSmoothing::straight || mode == InkSmoothing::smoothed || validInkTopology(points.size(), mode),
          "Invalid ink path");
  for (const Point& p : points)
    require(inRange(p.x, -kMaxSegmentCoordinate, kMaxSegmentCoordinate) &&
                inRange(p.y, -kMaxSegmentCoordinate, kMaxSegmentCoordinate),
            "Invalid ink point");
}

std::size_t inkSegmentCount(std::size_t n, InkSmoothing mode) {
  if (n < 2) return 0;
  switch (mode) {
    case InkSmoothing::straight: return n - 1;
    // From three points on, the midpoint chain has one piece per point: four points give 4
    // smoothed segments, against 3 straight ones or 1 cubic.
    case InkSmoothing::smoothed: return n == 2 ? 1 : n;
    case InkSmoothing::cubic: return (n - 1) / 3;
  }
  return 0;
}

// Nothing is checked here: an index at or above the segment count would read past the points.
CubicSegment inkSegment(std::span<const Point> p, InkSmoothing mode, std::size_t k) {
  std::size_t n = p.size();
  if (mode == InkSmoothing::cubic) return {p[3 * k], p[3 * k + 1], p[3 * k + 2], p[3 * k + 3]};
  if (mode == InkSmoothing::straight || n == 2) return straight(p[k], p[k + 1]);
  // The midpoint chain: piece k runs from the previous midpoint (or the first point) to the midpoint of p[k]
  // and p[k + 1] with p[k] as control; the last piece runs straight on to the last point.
  if (k + 1 == n) return raised(midpoint(p[n - 2], p[n - 1]), p[n - 1], p[n - 1]);
  // For k = 0 the start and the control are both the first point, so the chain opens with a
  // straight run to the first midpoint.
  Point from = k == 0 ? p[0] : midpoint(p[k - 1], p[k]);
  return raised(from, p[k], midpoint(p[k], p[k + 1]));
}

std::vector<CubicSegment> inkSegments(std::span<const Point> points, InkSmoothing mode) {
  std::vector<CubicSegment> out;
  // Only the sampled modes accept no points; an empty cubic path goes on to validation and throws.
  if ((mode == InkSmoothing::straight || mode == InkSmoothing::smoothed) && points.empty()) return out;
  validateInkPath(points, mode);
  out.reserve(points.size());
  std::size_t count = inkSegmentCount(points.size(), mode);
  for (std::size_t k = 0; k < count; ++k) out.push_back(inkSegment(points, mode, k));
  return out;
}

std::vector<Point> flattenInk(std::span<const Point> points, InkSmoothing mode, double tolerance) {
  require(std::isfinite(tolerance) && tolerance > 0, "Invalid ink flattening tolerance");
  std::vector<CubicSegment> segments = inkSegments(points, mode);
  // Comes after `inkSegments`, so an empty path of a mode that forbids it has already thrown, and
  // before points[0] is read.
  if (points.empty()) return {};
  return flattenInk(points[0], segments, tolerance);
}

std::vector<Point> flattenInk(Point start, std::span<const CubicSegment> segments, double tolerance) {
  require(std::isfinite(tolerance) && tolerance > 0, "Invalid ink flattening tolerance");
  std::vector<Point> out;
  out.push_back(start);
  // Only segment ends are written, so the segments must join; a gap would turn into a straight
  // line.
  for (const CubicSegment& s : segments) flattenSegment(s, tolerance, 0, out);
  return out;
}

double cubicLength(const CubicSegment& segment) {
  std::uint64_t counter = 0;
  return cubicLength(segment, counter);
}

// The counter is never reset here, so a caller that reuses it spends one budget over many
// segments.
double cubicLength(const CubicSegment& s, std::uint64_t& counter) {
  for (const Point& p : {s.start, s.control1, s.control2, s.end})
    require(inRange(p.x, -kMaxLengthCoordinate, kMaxLengthCoordinate) &&
                inRange(p.y, -kMaxLengthCoordinate, kMaxLengthCoordinate),
            "Invalid arc length geometry");
  return lengthVisit(s, kLengthTolerance, 0, counter);
}

std::vector<Point> shapeCubicPath(PathKind kind, Point a, Point b) {
  // Equal x or equal y is refused, so the frame has a real width and height.
  require((kind == PathKind::rectangle || kind == PathKind::ellipse) && std::isfinite(a.x) && std::isfinite(a.y) &&
              std::isfinite(b.x) && std::isfinite(b.y) && a.x != b.x && a.y != b.y,
          "Invalid shape outline");
  double minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
  double minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
  if (kind == PathKind::rectangle) {
    // The first corner is repeated so that the fourth edge closes the outline exactly; one start
    // and three points per edge make 13.
    const Point corners[5] = {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}, {minX, minY}};
    std::vector<Point> out{corners[0]};
    for (int edge = 0; edge < 4; ++edge) {
      CubicSegment s = straight(corners[edge], corners[edge + 1]);
      out.insert(out.end(), {s.control1, s.control2, s.end});
    }
    return out;
  }
  double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
  double kx = kEllipseKappa * ((maxX - minX) / 2), ky = kEllipseKappa * ((maxY - minY) / 2);
  // Starts at the middle of the right side and runs through the largest y. For corners (0,0) and
  // (2,2) the first control is about (2, 1.552), and the last point equals the first.
  return {{maxX, cy},      {maxX, cy + ky}, {cx + kx, maxY}, {cx, maxY},      {cx - kx, maxY},
          {minX, cy + ky}, {minX, cy},      {minX, cy - ky}, {cx - kx, minY}, {cx, minY},
          {cx + kx, minY}, {maxX, cy - ky}, {maxX, cy}};
}

TextBox inkBounds(std::span<const Point> points, InkSmoothing mode) {
  require(!points.empty(), "Empty ink bounds");
  // The segments of `inkSegments`, taken one at a time: bounds are asked of single segments far more often than
  // of whole paths, and need not hold them.
  validateInkPath(points, mode);
  // Starting from the first point gives a path of one point a box without area.
  Box box{points[0].x, points[0].y, points[0].x, points[0].y};
  const std::size_t count = inkSegmentCount(points.size(), mode);
  for (std::size_t k = 0; k < count; ++k) {
    const CubicSegment s = inkSegment(points, mode, k);
    box.take(s.end);
    takeExtremes(s, s.start.x, s.control1.x, s.control2.x, s.end.x, box);
    takeExtremes(s, s.start.y, s.control1.y, s.control2.y, s.end.y, box);
  }
  return {box.minX, box.minY, box.maxX, box.maxY};
}

namespace {

TextBox onPage(const TextBox& b) {
  // Rounding may push an extreme just past the edge: a right side of 1 + 5e-11 is accepted and
  // clamped to 1, while 1.001 throws.
  require(b.left >= -kPageSlack && b.top >= -kPageSlack && b.right <= 1 + kPageSlack && b.bottom <= 1 + kPageSlack,
          "Drawing curve outside page");
  return {std::clamp(b.left, 0.0, 1.0), std::clamp(b.top, 0.0, 1.0), std::clamp(b.right, 0.0, 1.0),
          std::clamp(b.bottom, 0.0, 1.0)};
}

}  // namespace

TextBox normalizedInkBounds(std::span<const Point> points, InkSmoothing mode) {
  // Cubic controls may lie off the page while the curve itself stays on it, hence the wider range.
  // In the other modes the curve never leaves the hull of its points, so they must be on the page.
  double low = mode == InkSmoothing::cubic ? -4 : 0;
  double high = mode == InkSmoothing::cubic ? 5 : 1;
  for (const Point& p : points)
    require(inRange(p.x, low, high) && inRange(p.y, low, high), "Invalid normalized ink point");
  return onPage(inkBounds(points, mode));
}

// Repeats the steps of `inkBounds` without a point list; a change to either must be made in both.
TextBox normalizedSegmentBounds(const CubicSegment& s) {
  for (const Point& p : {s.start, s.control1, s.control2, s.end})
    require(inRange(p.x, -4, 5) && inRange(p.y, -4, 5), "Invalid normalized ink point");
  // Points within -4..5 pass every check of `inkBounds`, and four of them make exactly this one segment.
  Box box{s.start.x, s.start.y, s.start.x, s.start.y};
  box.take(s.end);
  takeExtremes(s, s.start.x, s.control1.x, s.control2.x, s.end.x, box);
  takeExtremes(s, s.start.y, s.control1.y, s.control2.y, s.end.y, box);
  return onPage({box.minX, box.minY, box.maxX, box.maxY});
}

}  // namespace tolvo_pdf
