/*
 * Decides whether a freehand stroke is close enough to a clean shape and builds that shape as a
 * copy of the mark. The stroke is converted to points once, with its length, chord and box, and
 * the tests then run from strict to loose: line, upright rectangle, polygon, ellipse. The first
 * match wins, so their order is part of the result. Rectangle and ellipse share measures taken
 * from even samples, while the polygon search walks the stroke's own points as a closed ring.
 * Straightening on hold is a separate, far more lenient path that uses the same stroke measures.
 */
#include "core/drawing/ShapeRecognition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "core/base/Error.h"
#include "core/drawing/PageSpace.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/Polygon.h"

namespace tolvo_pdf::drawing {
namespace {

// Every length here is in PDF points.
constexpr std::size_t kMaxRecognitionPoints = 8192;
// Used by hold-to-straighten only, as is kLoopDiagonal: a stroke whose box diagonal is no larger
// than that is never treated as a loop.
constexpr double kMinStraightChord = 4;
constexpr double kLoopDiagonal = 16;
constexpr double kMinShapeLength = 24;
constexpr double kMinLineChord = 24;
constexpr double kMinClosedSide = 20;
constexpr double kMaxClosingGap = 16;
constexpr std::size_t kSamples = 128;
// Radians about the centre of the box, roughly 315 degrees, so a loop may stay a little open.
constexpr double kMinWinding = 5.5;
// Roughly 412 degrees of movement in either direction; leaves room for a wobble or a small overlap
// but not for a second lap.
constexpr double kMaxTurning = 7.2;
constexpr double kMaxEllipseError = 0.14;
constexpr double kDuplicate = 1e-6;
// Counts the two starting anchors; the search gives up on reaching 19, well above the eight
// corners allowed, because pruning may still remove some.
constexpr std::size_t kPolygonVertexCap = 19;
constexpr std::size_t kMinPolygonCorners = 3;
constexpr std::size_t kMaxPolygonCorners = 8;
constexpr double kMinPolygonEdge = 12;
constexpr double kCornerProbe = 0.15;
// Turns are changes of direction: 0 goes straight on, pi reverses. The range 0.3 to 2.8 is about
// 17 to 160 degrees, which rules out nearly flat vertices and spikes.
constexpr double kMinCornerTurn = 0.3;
constexpr double kMaxCornerTurn = 2.8;

Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
Point along(Point a, Point b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

// Distance from `p` to the segment a-b (to a when the ends coincide).
double segmentDistance(Point p, Point a, Point b) {
  Point e = minus(b, a), d = minus(p, a);
  double squared = e.x * e.x + e.y * e.y;
  if (squared == 0) return std::hypot(d.x, d.y);
  // The clamp turns the distance to the infinite line into the distance to the segment, measured
  // from an end when the foot falls outside.
  double t = std::clamp((d.x * e.x + d.y * e.y) / squared, 0.0, 1.0);
  return std::hypot(d.x - t * e.x, d.y - t * e.y);
}

void requirePoints(std::span<const Point> points) {
  // NaN fails these comparisons too, so the measures that follow work on finite numbers.
  for (const Point& p : points) require(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1, "Invalid recognition point");
}

// The stroke in points with its shared measures.
struct Stroke {
  std::vector<Point> points;
  double length = 0;
  double chord = 0;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;

  // Needs at least one point, as the chord reads both ends; callers turn away strokes of fewer
  // than two.
  Stroke(std::span<const Point> unitPoints, PageSize page) {
    points.reserve(unitPoints.size());
    for (const Point& u : unitPoints) {
      Point p = toPagePoints(u, page);
      if (!points.empty()) length += distance(points.back(), p);
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
      points.push_back(p);
    }
    chord = distance(points.front(), points.back());
  }
  double width() const { return maxX - minX; }
  double height() const { return maxY - minY; }
  double diagonal() const { return std::hypot(width(), height()); }
};

bool straightEnough(const Stroke& s) {
  // Also guarantees a chord above zero for the division below. The length limit rejects strokes
  // that run back and forth along the line, which the deviation test cannot see.
  if (!(s.chord >= kMinLineChord && s.length <= 1.12 * s.chord)) return false;
  Point a = s.points.front(), e = minus(s.points.back(), a);
  double largest = 0;
  for (const Point& p : s.points) {
    Point d = minus(p, a);
    // The cross product over the chord length is the distance from the line through both ends.
    largest = std::max(largest, std::fabs(e.x * d.y - e.y * d.x) / s.chord);
  }
  // The allowance grows with the chord inside fixed limits: 2.5 for a chord of 100, 1.5 for one of
  // 24, 5 for one of 400.
  return largest <= std::min(std::max(0.025 * s.chord, 1.5), 5.0);
}

// 128 samples evenly by arc length, each interpolated in the first segment whose end reaches its length.
std::vector<Point> resampled(const Stroke& s) {
  std::vector<Point> out;
  out.reserve(kSamples);
  // Targets only grow, so `segment` and `before` carry over from sample to sample and the stroke
  // is walked once. Needs at least two points.
  std::size_t segment = 1;
  double before = 0;  // arc length at the start of `segment`
  for (std::size_t k = 0; k < kSamples; ++k) {
    double target = s.length * static_cast<double>(k) / static_cast<double>(kSamples - 1);
    double piece = distance(s.points[segment - 1], s.points[segment]);
    // Stops on the last segment even if rounding leaves the summed length just short of the
    // target.
    while (before + piece < target && segment + 1 < s.points.size()) {
      before += piece;
      ++segment;
      piece = distance(s.points[segment - 1], s.points[segment]);
    }
    Point a = s.points[segment - 1], b = s.points[segment];
    out.push_back(piece == 0 ? a : along(a, b, std::min((target - before) / piece, 1.0)));
  }
  return out;
}

// What the samples say about a closed stroke against its bounding box.
struct Closure {
  bool allSides = false;
  double sideError = 0;    // the largest distance of a sample from its nearest side
  double radialError = 0;  // the largest deviation from the inscribed ellipse, in radii
  double winding = 0;      // signed total turn about the centre
  double turning = 0;      // absolute total turn
};

// Width and height must be above zero, since both radii are divisors; recognizedShape checks the
// sides first.
Closure closure(const Stroke& s, const std::vector<Point>& samples) {
  Closure c;
  std::array<bool, 4> sides{};
  double cx = (s.minX + s.maxX) / 2, cy = (s.minY + s.maxY) / 2;
  double rx = s.width() / 2, ry = s.height() / 2;
  double previous = 0;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    Point p = samples[k];
    std::array<double, 4> d{std::fabs(p.x - s.minX), std::fabs(p.x - s.maxX), std::fabs(p.y - s.minY),
                            std::fabs(p.y - s.maxY)};
    // Each sample votes for a single side, the first in left, right, top, bottom order on a tie.
    auto nearest = static_cast<std::size_t>(std::min_element(d.begin(), d.end()) - d.begin());
    sides[nearest] = true;
    c.sideError = std::max(c.sideError, d[nearest]);
    // In units of the radii the inscribed ellipse is the unit circle. A corner of the box lies at
    // about 1.41, an error of 0.41, so a full rectangle cannot pass as an ellipse.
    double nx = (p.x - cx) / rx, ny = (p.y - cy) / ry;
    c.radialError = std::max(c.radialError, std::fabs(std::hypot(nx, ny) - 1));
    double angle = std::atan2(ny, nx);
    if (k > 0) {
      // Takes the short way across the cut of atan2: from 3.1 to -3.1 is a turn of about 0.08, not
      // -6.2.
      double turn = std::remainder(angle - previous, 2 * std::numbers::pi);
      c.winding += turn;
      c.turning += std::fabs(turn);
    }
    previous = angle;
  }
  c.allSides = sides[0] && sides[1] && sides[2] && sides[3];
  return c;
}

// One clean lap gives about 6.28 for both sums. Either direction counts; two laps fail on turning,
// and a figure whose turns cancel fails on winding.
bool windsOnce(const Closure& c) { return std::fabs(c.winding) > kMinWinding && c.turning < kMaxTurning; }

// A box of 100 by 60 has perimeter 320, so the stroke must measure 272 to 377.6 and stay within
// 3.9 of the nearest side. A tilted rectangle strays from its box and is left to the polygon
// search.
bool rectangular(const Stroke& s, const Closure& c) {
  double perimeter = 2 * (s.width() + s.height());
  return c.allSides && windsOnce(c) && c.sideError <= std::min(0.065 * std::min(s.width(), s.height()), 5.0) &&
         s.length >= 0.85 * perimeter && s.length <= 1.18 * perimeter;
}

// The closed ring of stroke points that the polygon search walks: cyclic, without repeats.
class Ring {
 public:
  explicit Ring(std::span<const Point> stroke) {
    // The last stroke point is left out, as the ring closes by itself from the point before it to
    // the first.
    for (std::size_t i = 0; i + 1 < stroke.size(); ++i)
      if (points_.empty() || distance(stroke[i], points_.back()) > kDuplicate) points_.push_back(stroke[i]);
    // Drops a final point that coincides with the first, but keeps at least one point.
    if (points_.size() > 1 && distance(points_.back(), points_.front()) < kDuplicate) points_.pop_back();
  }
  std::size_t size() const { return points_.size(); }
  // Wraps around, so the index `size()` means the first point again; the ring must not be empty.
  const Point& operator[](std::size_t i) const { return points_[i % points_.size()]; }

  // Puts the point farthest from the current first one first (the earliest on ties).
  void startAtFarthest() {
    std::size_t far = farthestFrom(0);
    std::rotate(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(far), points_.end());
  }
  std::size_t farthestFrom(std::size_t from) const {
    std::size_t best = 0;
    double bestDistance = -1;
    for (std::size_t i = 0; i < points_.size(); ++i) {
      double d = distance(points_[i], points_[from]);
      if (d > bestDistance) bestDistance = d, best = i;
    }
    return best;
  }

  // The point `length` of arc away from point `index`, walking forwards (`step` 1) or backwards (`step` -1).
  Point walk(std::size_t index, double length, int step) const {
    // At most one lap: a length beyond the whole ring ends back at the starting point.
    std::size_t n = points_.size();
    std::size_t at = index;
    for (std::size_t visited = 0; visited < n; ++visited) {
      std::size_t next = step > 0 ? (at + 1) % n : (at + n - 1) % n;
      double piece = distance(points_[at], points_[next]);
      // A zero piece gets here only when no length is left; returning the point avoids dividing
      // zero by zero.
      if (piece >= length) return piece == 0 ? points_[at] : along(points_[at], points_[next], length / piece);
      length -= piece;
      at = next;
    }
    return points_[at];
  }

 private:
  std::vector<Point> points_;
};

// Ramer-Douglas-Peucker between ring indexes `a` and `b`: marks the kept points; false once too many are kept.
bool simplify(const Ring& ring, std::size_t a, std::size_t b, double tolerance, std::vector<bool>& kept,
              std::size_t& count) {
  double largest = 0;
  std::size_t farthest = 0;
  // `b` may be the ring's size, which reads the first point, while `i` stays below it and so is a
  // valid index into `kept`.
  for (std::size_t i = a + 1; i < b; ++i) {
    double d = segmentDistance(ring[i], ring[a], ring[b]);
    if (d > largest) largest = d, farthest = i;
  }
  if (!(largest > tolerance)) return true;
  // `count` is shared by all recursive calls, so the cap holds for the whole ring and ends the
  // search early on a scribble.
  if (++count >= kPolygonVertexCap) return false;
  // The point lies strictly between `a` and `b`, so both halves are shorter and the recursion
  // ends.
  kept[farthest] = true;
  return simplify(ring, a, farthest, tolerance, kept, count) && simplify(ring, farthest, b, tolerance, kept, count);
}

// Removes, one at a time, the first vertex (ring indexes) that lies within `tolerance` of the segment joining
// its neighbours.
void prune(const Ring& ring, std::vector<std::size_t>& vertices, double tolerance) {
  bool removed = true;
  // The two anchors were kept without a test and may lie on an edge. After each removal the scan
  // restarts, because the neighbours of other vertices have changed; a triangle is never reduced.
  while (removed && vertices.size() > kMinPolygonCorners) {
    removed = false;
    std::size_t n = vertices.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (segmentDistance(ring[vertices[i]], ring[vertices[(i + n - 1) % n]], ring[vertices[(i + 1) % n]]) <=
          tolerance) {
        vertices.erase(vertices.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
        break;
      }
    }
  }
}

double angleOf(Point v) { return std::atan2(v.y, v.x); }

// The vertices, in page units, of the polygon of 3..8 corners that a closed stroke (in points) traces.
std::optional<std::vector<Point>> polygonCandidate(std::span<const Point> stroke, PageSize page, double minSide,
                                                   double strokeLength) {
  // A shorter side of 100 allows 2.5 points of deviation; 20 is raised to 1 and 200 is held at 4.
  double tolerance = std::clamp(0.025 * minSide, 1.0, 4.0);
  Ring ring(stroke);
  if (ring.size() < kMinPolygonCorners) return std::nullopt;
  // A point farthest from another lies on the outer hull, so a stroke begun in the middle of an
  // edge still gets an anchor at an extreme point. `opposite` is chosen likewise and splits the
  // ring into two open runs.
  ring.startAtFarthest();
  std::size_t opposite = ring.farthestFrom(0);
  std::size_t closing = ring.size();  // ring[closing] is ring[0] again

  std::vector<bool> kept(ring.size(), false);
  kept[0] = kept[opposite] = true;
  std::size_t count = 2;
  if (!simplify(ring, 0, opposite, tolerance, kept, count) ||
      !simplify(ring, opposite, closing, tolerance, kept, count))
    return std::nullopt;
  std::vector<std::size_t> corners;
  // Ascending ring indexes keep the corners in drawing order, which the neighbour lookups below
  // need.
  for (std::size_t i = 0; i < ring.size(); ++i)
    if (kept[i]) corners.push_back(i);
  prune(ring, corners, tolerance);
  std::size_t n = corners.size();
  if (n < kMinPolygonCorners || n > kMaxPolygonCorners) return std::nullopt;

  double perimeter = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Point v = ring[corners[i]];
    double previousLength = distance(ring[corners[(i + n - 1) % n]], v);
    double nextLength = distance(v, ring[corners[(i + 1) % n]]);
    // Directions are taken a little way along the stroke on both sides of the corner: edges of 60
    // and 40 give a probe of 6. A jagged tip therefore has little influence.
    double probe = kCornerProbe * std::min(previousLength, nextLength);
    if (!(std::min(previousLength, nextLength) >= kMinPolygonEdge)) return std::nullopt;
    Point a = ring.walk(corners[i], probe, -1);
    Point b = ring.walk(corners[i], probe, 1);
    // Incoming against outgoing direction: a square corner gives about 1.57 whichever way the
    // stroke runs.
    double turn = std::fabs(std::remainder(angleOf(minus(b, v)) - angleOf(minus(v, a)), 2 * std::numbers::pi));
    if (!(turn >= kMinCornerTurn && turn <= kMaxCornerTurn)) return std::nullopt;
    // Adds only the edge after the corner, so each edge counts once.
    perimeter += nextLength;
  }
  // For a perimeter of 300 the stroke must measure 270 to 330; a longer one has retraced edges or
  // scribbled inside.
  if (!(strokeLength >= 0.9 * perimeter && strokeLength <= 1.1 * perimeter)) return std::nullopt;
  // Pruning can move an edge away from points that fitted earlier, so the whole stroke is checked
  // against the final outline, including the last point that the ring left out.
  for (const Point& p : stroke) {
    double nearest = INFINITY;
    for (std::size_t i = 0; i < n; ++i)
      nearest = std::min(nearest, segmentDistance(p, ring[corners[i]], ring[corners[(i + 1) % n]]));
    if (!(nearest <= tolerance)) return std::nullopt;
  }

  std::vector<Point> vertices;
  vertices.reserve(n);
  for (std::size_t i : corners) vertices.push_back(fromPagePoints(ring[i], page));
  // A rejected polygon counts as no match instead of a failure, so the caller can still try the
  // ellipse.
  try {
    validatePolygon(vertices);
  } catch (const Error&) {
    return std::nullopt;
  }
  return vertices;
}

}  // namespace

std::optional<Mark> recognizedShape(const Mark& stroke, PageSize page) {
  require(usablePageSize(page), "Invalid shape recognition page");
  bool considered = stroke.tool == Tool::pen && stroke.widthFactors.empty() && stroke.smoothing != InkSmoothing::cubic;
  // Other marks return nothing before the point checks, so an unsuitable mark never throws for its
  // size or coordinates.
  if (!considered || stroke.points.size() < 2) return std::nullopt;
  require(stroke.points.size() <= kMaxRecognitionPoints, "Shape recognition point budget exceeded");
  requirePoints(stroke.points);
  Stroke s(stroke.points, page);
  if (s.length < kMinShapeLength) return std::nullopt;

  Mark shape = stroke;
  shape.smoothing = InkSmoothing::straight;
  if (straightEnough(s)) {
    // Takes the ends from the stored points, not from the converted ones, so they stay exactly
    // where they were drawn.
    Point a = stroke.points.front(), b = stroke.points.back();
    shape.tool = Tool::line;
    shape.points = {a, b};
    shape.bounds = spannedBox(a, b);
    return shape;
  }
  // The gap between the ends may be 12 for a diagonal of 100, and 16 at most for large strokes.
  // The side limits also keep the divisions in `closure` away from zero.
  if (!(s.width() >= kMinClosedSide && s.height() >= kMinClosedSide &&
        s.chord <= std::min(0.12 * s.diagonal(), kMaxClosingGap)))
    return std::nullopt;

  Closure c = closure(s, resampled(s));
  TextBox box = pointsBox(stroke.points);
  auto onBox = [&](Tool tool) {
    shape.tool = tool;
    shape.points = {{box.left, box.top}, {box.right, box.bottom}};
    shape.bounds = box;
    return shape;
  };
  // Comes before the polygon search, which could accept the same stroke with four slightly uneven
  // corners instead of an upright box.
  if (rectangular(s, c)) return onBox(Tool::rectangle);
  if (auto vertices = polygonCandidate(s.points, page, std::min(s.width(), s.height()), s.length)) {
    shape.tool = Tool::polygon;
    shape.smoothing = InkSmoothing::cubic;
    shape.points = polygonCubicPath(*vertices);
    shape.bounds = normalizedInkBounds(shape.points, InkSmoothing::cubic);
    return shape;
  }
  // Last, because it is tolerant: a regular octagon with sides on its box deviates by only about
  // 0.08 and would pass as an ellipse.
  if (c.radialError <= kMaxEllipseError && windsOnce(c)) return onBox(Tool::ellipse);
  return std::nullopt;
}

// Asks for no straightness at all: a strongly curved stroke is also replaced by its chord, and
// only short chords and loops are refused.
std::optional<Mark> recognizedStraightStroke(const Mark& stroke, PageSize page) {
  bool considered = (stroke.tool == Tool::pen || stroke.tool == Tool::marker || stroke.tool == Tool::tape) &&
                    stroke.widthFactors.empty() && stroke.smoothing != InkSmoothing::cubic;
  if (!considered || stroke.points.size() < 2) return std::nullopt;
  require(stroke.points.size() <= kMaxRecognitionPoints, "Shape recognition point budget exceeded");
  require(usablePageSize(page), "Invalid shape recognition page");
  requirePoints(stroke.points);
  Stroke s(stroke.points, page);
  if (s.chord < kMinStraightChord) return std::nullopt;
  // All three must hold. With a diagonal of 40, a chord of 5 and a length of 90 count as a loop; a
  // chord of 7 does not.
  if (s.diagonal() > kLoopDiagonal && s.chord < 0.15 * s.diagonal() && s.length > 2 * s.diagonal()) return std::nullopt;

  Mark straight = stroke;
  // Only the pen changes its tool; marker and tape strokes keep theirs with two points left.
  if (straight.tool == Tool::pen) straight.tool = Tool::line;
  straight.smoothing = InkSmoothing::straight;
  Point a = stroke.points.front(), b = stroke.points.back();
  straight.points = {a, b};
  straight.bounds = spannedBox(a, b);
  return straight;
}

}  // namespace tolvo_pdf::drawing
