/*
 * Checks that a list of vertices forms a simple closed polygon, and converts such lists to and
 * from cubic paths whose edges are straight. validatePolygon is the gate the other public
 * functions share. The path builder and the vertex mover run it on their input, and reading a
 * path, moving a vertex and building a preset run it on their result. A vertex list therefore
 * leaves here only after passing it.
 */
#include "core/drawing/geometry/Polygon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/Error.h"

namespace tolvo_pdf {
namespace {

constexpr double kEpsilon = 1e-12;

Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double length(Point a) { return std::hypot(a.x, a.y); }
Point along(Point a, Point b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }
bool unit(double v) { return v >= 0 && v <= 1; }
bool opposite(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

// Only tells whether p lies on segment a-b when p is already known to be collinear with it, so
// edgesMeet pairs it with a near-zero cross product.
bool inWidenedBox(Point p, Point a, Point b) {
  return p.x >= std::min(a.x, b.x) - kEpsilon && p.x <= std::max(a.x, b.x) + kEpsilon &&
         p.y >= std::min(a.y, b.y) - kEpsilon && p.y <= std::max(a.y, b.y) + kEpsilon;
}

// A proper crossing needs the ends of each segment on strictly opposite sides of the other. The
// second test catches what that misses: an end resting on the other segment, and collinear
// segments that overlap.
bool edgesMeet(Point a, Point b, Point p, Point q) {
  double d1 = cross(minus(b, a), minus(p, a));
  double d2 = cross(minus(b, a), minus(q, a));
  double d3 = cross(minus(q, p), minus(a, p));
  double d4 = cross(minus(q, p), minus(b, p));
  if (opposite(d1, d2) && opposite(d3, d4)) return true;
  return (std::fabs(d1) <= kEpsilon && inWidenedBox(p, a, b)) || (std::fabs(d2) <= kEpsilon && inWidenedBox(q, a, b)) ||
         (std::fabs(d3) <= kEpsilon && inWidenedBox(a, p, q)) || (std::fabs(d4) <= kEpsilon && inWidenedBox(b, p, q));
}

bool near(Point a, Point b) { return length(minus(a, b)) <= kEpsilon; }

}  // namespace

void validatePolygon(std::span<const Point> v) {
  std::size_t n = v.size();
  require(n >= kMinPolygonVertices && n <= kMaxPolygonVertices, "Polygon requires 3 to 32 vertices");
  for (const Point& p : v) require(unit(p.x) && unit(p.y), "Polygon vertex outside page");
  double area = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Point a = v[i], b = v[(i + 1) % n], c = v[(i + 2) % n];
    require(length(minus(b, a)) > kEpsilon, "Polygon has an empty edge");
    // Neighbouring edges share b, so they can only overlap by folding back. For (0,0), (1,0),
    // (0.5,0) the cross product is 0 and the dot product is 0.5, which is refused. For (0,0),
    // (0.5,0), (1,0) the dot product is -0.25, so a straight run through b passes.
    require(!(std::fabs(cross(minus(b, a), minus(c, a))) <= kEpsilon && dot(minus(a, b), minus(c, b)) > 0),
            "Polygon has overlapping adjacent edges");
    for (std::size_t j = i + 2; j < n; ++j) {
      // The first and last edges meet at v[0] and would be reported as touching. Starting j at i +
      // 2 excludes the other adjacent pairs for the same reason.
      if (i == 0 && j == n - 1) continue;
      require(!edgesMeet(a, b, v[j], v[(j + 1) % n]), "Polygon edges cross or touch");
    }
    // Sums twice the signed area. The sign depends on the winding, hence the absolute value below.
    area += a.x * b.y - a.y * b.x;
  }
  require(std::fabs(area) > kEpsilon, "Polygon has no area");
}

std::vector<Point> polygonCubicPath(std::span<const Point> v) {
  validatePolygon(v);
  std::size_t n = v.size();
  std::vector<Point> path;
  path.reserve(3 * n + 1);
  path.push_back(v[0]);
  for (std::size_t i = 1; i <= n; ++i) {
    Point from = v[i - 1], to = v[i % n];
    path.insert(path.end(), {along(from, to, 1.0 / 3.0), along(from, to, 2.0 / 3.0), to});
  }
  return path;
}

std::vector<Point> polygonVertices(std::span<const Point> path) {
  std::size_t count = path.size();
  // Inverse of the 3n + 1 layout: 10 points give 3 segments. The guard keeps an empty path from
  // wrapping the unsigned subtraction.
  std::size_t segments = count >= 1 ? (count - 1) / 3 : 0;
  require(count >= 1 && (count - 1) % 3 == 0 && segments >= kMinPolygonVertices && segments <= kMaxPolygonVertices &&
              near(path.front(), path.back()),
          "Invalid closed polygon path");
  for (const Point& p : path) require(unit(p.x) && unit(p.y), "Polygon path outside page");
  std::vector<Point> vertices;
  vertices.reserve(segments);
  for (std::size_t k = 0; k < segments; ++k) {
    Point start = path[3 * k], end = path[3 * k + 3];
    // Control points must sit at the thirds, as polygonCubicPath places them. An edge that is
    // straight but has unevenly spaced controls is refused too.
    require(near(path[3 * k + 1], along(start, end, 1.0 / 3.0)) && near(path[3 * k + 2], along(start, end, 2.0 / 3.0)),
            "Polygon path contains curved edges");
    vertices.push_back(start);
  }
  validatePolygon(vertices);
  return vertices;
}

std::vector<Point> movedPolygonVertex(std::span<const Point> v, std::uint64_t index, Point to) {
  validatePolygon(v);
  // Compared at 64 bits before the cast to size_t, so a huge index cannot be narrowed into range.
  require(index < v.size(), "Invalid polygon vertex index");
  std::vector<Point> moved(v.begin(), v.end());
  moved[static_cast<std::size_t>(index)] = to;
  validatePolygon(moved);
  return moved;
}

std::vector<Point> polygonPreset(std::uint64_t count, const TextBox& box) {
  require(count >= kMinPolygonVertices && count <= kMaxPolygonVertices && unit(box.left) && unit(box.top) &&
              unit(box.right) && unit(box.bottom) && box.left < box.right && box.top < box.bottom,
          "Invalid polygon preset bounds or vertex count");
  std::vector<Point> v;
  v.reserve(static_cast<std::size_t>(count));
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (std::uint64_t k = 0; k < count; ++k) {
    // Subtracting a quarter turn puts vertex 0 at the top, since y grows downwards.
    double angle = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(count) - std::numbers::pi / 2;
    Point p{std::cos(angle), std::sin(angle)};
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    v.push_back(p);
  }
  // Rescales by the extent actually reached, not by the unit circle. A triangle spans y from -1 to
  // 0.5, so dividing by 1.5 brings its base down to box.bottom.
  for (Point& p : v) {
    p.x = box.left + (p.x - minX) / (maxX - minX) * (box.right - box.left);
    p.y = box.top + (p.y - minY) / (maxY - minY) * (box.bottom - box.top);
  }
  // A valid but tiny box can still fail here, because its edges or area fall under kEpsilon.
  validatePolygon(v);
  return v;
}

}  // namespace tolvo_pdf
