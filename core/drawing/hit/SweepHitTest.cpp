/*
 * Tests a moving eraser disc against a mark by measuring from the segment of its centre, with the
 * radius added to the reach. `hitTestSweep` sends a sweep of no length to `hitTest`; otherwise it
 * rejects by bounds, converts both ends to points and picks a helper by join, fill, width profile,
 * path and tool. The helpers mirror those of the point test, with distances between segments in
 * place of distances from a point.
 */
#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/StrokePattern.h"
#include "core/drawing/hit/HitGeometry.h"
#include "core/drawing/hit/HitTest.h"

namespace tolvo_pdf::drawing {
namespace {

// The eraser reaches ellipse outlines a little beyond their chords, which lie inside the curve.
constexpr double kEllipseChordSlack = 0.1;

bool framed(Tool tool) { return tool == Tool::image || tool == Tool::textBox || tool == Tool::stickyNote; }

bool sweepInk(const Mark& mark, Point p0, Point p1, PageSize size, double reach) {
  std::vector<Point> points = toPoints(mark.points, size);
  // A lone point has no segments; swapping the roles measures from the dot to the sweep.
  if (points.size() == 1) return distance(points[0], p0, p1) <= reach;
  validateInkPath(points, mark.smoothing);
  std::size_t count = inkSegmentCount(points.size(), mark.smoothing);
  for (std::size_t k = 0; k < count; ++k)
    if (hitCurveSweep(inkSegment(points, mark.smoothing, k), p0, p1, reach, 0)) return true;
  return false;
}

bool sweepHighlight(const Mark& mark, Point p0, Point p1, PageSize size, double r) {
  // Points come in pairs, one box each. The pen width adds nothing here, so the radius alone is
  // the reach.
  for (std::size_t i = 0; i + 1 < mark.points.size(); i += 2) {
    Point a = toPoints(mark.points[i], size), b = toPoints(mark.points[i + 1], size);
    // With the inside counted, a sweep that stays within the box still touches it.
    if (hitBoxSweep(p0, p1, {a.x, a.y, b.x, b.y}, r, true)) return true;
  }
  return false;
}

TextBox boundsInPoints(const Mark& mark, PageSize size) {
  const TextBox& b = mark.bounds;
  return {b.left * size.width, b.top * size.height, b.right * size.width, b.bottom * size.height};
}

bool sweepEllipse(const Mark& mark, Point p0, Point p1, PageSize size, double reach) {
  EllipseChords e = ellipseChords(mark.bounds, size);
  // A radius that is not positive gives a count of 0, so the loop is skipped and the result is a
  // miss.
  for (std::size_t i = 1; i <= e.count; ++i)
    if (segmentDistance(p0, p1, e.vertex(i - 1), e.vertex(i)) <= reach + kEllipseChordSlack) return true;
  return false;
}

bool sweepLine(const Mark& mark, Point p0, Point p1, PageSize size, double r, double reach) {
  Point a = toPoints(mark.points.front(), size);
  Point b = toPoints(mark.points.back(), size);
  double w = mark.style.width;
  if (mark.tool == Tool::line && mark.style.cap == 1) return hitButtLineSweep(p0, p1, a, b, w, r);
  if (segmentDistance(p0, p1, a, b) <= reach) return true;
  if (mark.tool != Tool::arrow) return false;
  auto [left, right] = arrowHead(a, b, w);
  return segmentDistance(p0, p1, left, b) <= reach || segmentDistance(p0, p1, b, right) <= reach;
}

}  // namespace

bool hitTestSweep(const Mark& mark, Point from, Point to, PageSize size, double r) {
  require(!mark.pen.has_value(), "Profiled Pen hit testing is not integrated yet");
  require(std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(to.x) && std::isfinite(to.y) &&
              std::isfinite(size.width) && size.width > 0 && std::isfinite(size.height) && size.height > 0 &&
              std::isfinite(r) && r >= 0 && !mark.points.empty(),
          "Invalid sweep geometry");
  // Must precede the point fallback, because `hitTest` does count these tools and would let a tap
  // erase them.
  if (framed(mark.tool)) return false;
  if (from.x == to.x && from.y == to.y) return hitTest(mark, from, size, r, false);
  double m = rejectionMargin(mark, r);
  const TextBox& b = mark.bounds;
  // Compares the box around the sweep with the widened bounds. A sweep from x = 0.1 to 0.9 passes
  // over a mark at 0.5 although neither end is near it, so testing the ends alone would lose the
  // hit.
  if (std::max(from.x, to.x) < b.left - m / size.width || std::min(from.x, to.x) > b.right + m / size.width ||
      std::max(from.y, to.y) < b.top - m / size.height || std::min(from.y, to.y) > b.bottom + m / size.height)
    return false;
  Point p0 = toPoints(from, size), p1 = toPoints(to, size);
  // Handled before the fill test below, since this helper takes the fill as its inside flag.
  if (mark.style.join == 1) return hitMiterRectangle(mark, p0, p1, size, r, mark.fill.has_value());
  // A fill makes the inside count at the sweep's ends; the outline is still swept below, so that a fast stroke
  // across a filled shape, both ends outside it, touches it too.
  if (mark.fill && (hitTest(mark, from, size, r, false) || hitTest(mark, to, size, r, false))) return true;
  if (!mark.widthFactors.empty()) return hitVariableSweep(mark, p0, p1, size, r);
  double reach = r + mark.style.width / 2;
  if (isInkPathMark(mark)) return sweepInk(mark, p0, p1, size, reach);
  switch (mark.tool) {
    case Tool::textHighlight: return sweepHighlight(mark, p0, p1, size, r);
    case Tool::note: return hitBoxSweep(p0, p1, boundsInPoints(mark, size), r, true);
    case Tool::ellipse: return sweepEllipse(mark, p0, p1, size, reach);
    // The inside is left out: a filled rectangle has had its ends tested above, and an unfilled
    // one is touched only at its outline.
    case Tool::rectangle: return hitBoxSweep(p0, p1, boundsInPoints(mark, size), reach, false);
    default: return sweepLine(mark, p0, p1, size, r, reach);
  }
}

}  // namespace tolvo_pdf::drawing
