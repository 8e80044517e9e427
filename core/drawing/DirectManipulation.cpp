/*
 * Computes the results of dragging, moving and resizing marks by hand. Points are stored as
 * fractions of the page, so code that needs true lengths or angles first multiplies by the page's
 * width and height and divides again at the end. The editing operations check their input, work on
 * a copy of the mark, change its points and then recompute the bounds from them. A pencil texture
 * frame gets the same mapping as the points.
 */
#include "core/drawing/DirectManipulation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/Error.h"
#include "core/drawing/PageSpace.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/Polygon.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr double kSnapStep = std::numbers::pi / 12;  // 15 degrees
// The sine or cosine of a snapped right angle can come out near 1e-16 instead of 0; anything this
// small counts as zero.
constexpr double kNegligibleTrig = 1e-12;
constexpr double kMinLinePoints = 1;

bool unit(double v) { return v >= 0 && v <= 1; }
bool unitPoint(Point p) { return unit(p.x) && unit(p.y); }
Point clampedToPage(Point p) { return {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)}; }

// The factor that shortens the vector (vx, vy) of points from `s` so that its end stays on the page.
double pageFit(Point s, double vx, double vy, PageSize page) {
  // Each limit is the room left divided by the travel: from s.x = 0.8 on a 600-point page, vx =
  // 240 has 120 points of room, so f = 0.5. One factor for both axes keeps the direction.
  double f = 1;
  if (vx > 0) f = std::min(f, (1 - s.x) * page.width / vx);
  if (vx < 0) f = std::min(f, -s.x * page.width / vx);
  if (vy > 0) f = std::min(f, (1 - s.y) * page.height / vy);
  if (vy < 0) f = std::min(f, -s.y * page.height / vy);
  return f;
}

}  // namespace

Point constrainedShapePoint(Tool tool, Point s, Point c, PageSize page) {
  require(usablePageSize(page) && unitPoint(s) && unitPoint(c), "Invalid shape constraint");
  double dx = (c.x - s.x) * page.width;
  double dy = (c.y - s.y) * page.height;
  double vx = 0, vy = 0;
  switch (tool) {
    case Tool::rectangle:
    case Tool::ellipse: {
      // The longer side wins and each sign is kept: (30, -50) becomes (50, -50).
      double k = std::max(std::fabs(dx), std::fabs(dy));
      vx = std::copysign(k, dx);
      vy = std::copysign(k, dy);
      break;
    }
    case Tool::line:
    case Tool::arrow: {
      double angle = std::round(std::atan2(dy, dx) / kSnapStep) * kSnapStep;
      double length = std::hypot(dx, dy);
      double sine = std::sin(angle), cosine = std::cos(angle);
      // Without the zeroing, a horizontal line along the bottom edge could carry a tiny downward
      // residue, and the page fit would shrink it to nothing.
      vy = std::fabs(sine) < kNegligibleTrig ? 0 : length * sine;
      vx = std::fabs(cosine) < kNegligibleTrig ? 0 : length * cosine;
      break;
    }
    default: return c;
  }
  double f = pageFit(s, vx, vy, page);
  return clampedToPage({s.x + vx * f / page.width, s.y + vy * f / page.height});
}

std::optional<Mark> movedLineEndpoint(const Mark& mark, std::uint64_t end, Point q, PageSize page, double step) {
  require((mark.tool == Tool::line || mark.tool == Tool::arrow) && end <= 1 && mark.points.size() == 2 && !mark.locked,
          "Endpoint editing requires an unlocked line or arrow");
  require(usablePageSize(page) && unitPoint(q) && step >= 0 && step <= std::numbers::pi, "Invalid endpoint geometry");
  require(unitPoint(mark.points[0]) && unitPoint(mark.points[1]), "Invalid line endpoint");

  Point o = mark.points[1 - end];
  double dx = (q.x - o.x) * page.width;
  double dy = (q.y - o.y) * page.height;
  double length = std::hypot(dx, dy);
  if (length < kMinLinePoints) return std::nullopt;

  Point moved = q;
  if (step > 0) {
    double theta = std::atan2(dy, dx);
    // The remainder is the signed distance to the nearest multiple: with a 15 degree step, 23
    // leaves -7 and becomes 30.
    theta -= std::remainder(theta, step);
    double cosine = std::cos(theta), sine = std::sin(theta);
    double t = length;
    if (cosine > kNegligibleTrig) {
      t = std::min(t, (1 - o.x) * page.width / cosine);
    } else if (cosine < -kNegligibleTrig) {
      t = std::min(t, -o.x * page.width / cosine);
    }
    if (sine > kNegligibleTrig) {
      t = std::min(t, (1 - o.y) * page.height / sine);
    } else if (sine < -kNegligibleTrig) {
      t = std::min(t, -o.y * page.height / sine);
    }
    // The page edge may have cut the snapped line below the minimum that the pointer itself met.
    if (t < kMinLinePoints) return std::nullopt;
    moved = clampedToPage({o.x + t * cosine / page.width, o.y + t * sine / page.height});
  }
  Mark result = mark;
  result.points.edit()[end] = moved;
  result.bounds = pointsBox(result.points);
  return result;
}

Mark translated(const Mark& mark, Point d) {
  require(finitePoint(d) && !mark.points.empty(), "Invalid translation");
  const TextBox& b = mark.bounds;
  // Bounds from 0.2 to 0.5 turn an offset of 0.7 into 0.5 and one of -0.3 into -0.2.
  d.x = std::max(std::min(d.x, 1 - b.right), -b.left);
  d.y = std::max(std::min(d.y, 1 - b.bottom), -b.top);

  Mark result = mark;
  if (result.pencil) result.pencil->frame = transformedPencilTextureFrame(mark.pencil->frame, d, {1, 0}, {0, 1});
  bool cubic = mark.smoothing == InkSmoothing::cubic;
  for (Point& p : result.points.edit()) {
    p = {p.x + d.x, p.y + d.y};
    // Control points of a cubic path may lie outside the page while the curve stays inside;
    // clamping them would bend it.
    if (!cubic) p = clampedToPage(p);
  }
  clampPolygonOntoPage(result);
  result.bounds = transformedBounds(result);
  return result;
}

Mark resized(const Mark& mark, const TextBox& target) {
  bool valid = !mark.points.empty() && std::isfinite(target.left) && std::isfinite(target.top) &&
               std::isfinite(target.right) && std::isfinite(target.bottom) && target.left >= 0 && target.top >= 0 &&
               target.right <= 1 && target.bottom <= 1 && target.right >= target.left && target.bottom >= target.top;
  require(valid, "Invalid resize bounds");
  const TextBox& old = mark.bounds;
  double ow = old.right - old.left, oh = old.bottom - old.top;
  // A side with extent must keep some, or its points would fall together and no later resize could
  // spread them.
  require(!(ow > 0 && target.right == target.left) && !(oh > 0 && target.bottom == target.top),
          "Resize would collapse drawing");
  double nw = target.right - target.left, nh = target.bottom - target.top;
  double sx = ow == 0 ? 1 : nw / ow;
  double sy = oh == 0 ? 1 : nh / oh;

  Mark result = mark;
  if (result.pencil) {
    // The point mapping written as scale and shift: 0.2..0.4 onto 0.5..0.9 has sx = 2 and a shift
    // of 0.5 - 2 * 0.2 = 0.1.
    result.pencil->frame = transformedPencilTextureFrame(
        mark.pencil->frame, {target.left - sx * old.left, target.top - sy * old.top}, {sx, 0}, {0, sy});
  }
  bool cubic = mark.smoothing == InkSmoothing::cubic;
  for (Point& p : result.points.edit()) {
    p.x = ow == 0 ? target.left : target.left + ((p.x - old.left) / ow) * nw;
    p.y = oh == 0 ? target.top : target.top + ((p.y - old.top) / oh) * nh;
    if (!cubic) p = clampedToPage(p);
  }
  clampPolygonOntoPage(result);
  result.bounds = transformedBounds(result);
  return result;
}

void clampPolygonOntoPage(Mark& mark) {
  std::vector<Point>& path = mark.points.edit();
  // The minimum size is tested first, so size() - 1 cannot wrap on an empty path.
  if (mark.tool != Tool::polygon || mark.smoothing != InkSmoothing::cubic || path.size() < 4 ||
      (path.size() - 1) % 3 != 0)
    return;
  if (std::all_of(path.begin(), path.end(), unitPoint)) return;
  std::vector<Point> vertices;
  vertices.reserve(path.size() / 3);
  // Of 13 points, 0, 3, 6 and 9 are taken as vertices; the end point 12 is left out.
  for (std::size_t k = 0; k + 1 < path.size(); k += 3) vertices.push_back(clampedToPage(path[k]));
  // Rebuilding the edges from the clamped vertices keeps every control point exactly on its edge.
  path = polygonCubicPath(vertices);
}

TextBox transformedBounds(const Mark& mark) {
  if (mark.smoothing == InkSmoothing::cubic) return normalizedInkBounds(mark.points, InkSmoothing::cubic);
  return pointsBox(mark.points);
}

}  // namespace tolvo_pdf::drawing
