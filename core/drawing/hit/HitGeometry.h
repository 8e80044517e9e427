#pragma once

// Internal to hit testing and erasing: the geometric tests of a swept segment p0-p1 against the parts of a mark.
// A point test is the sweep with p0 == p1. Coordinates are PDF points unless a name says otherwise.

#include <vector>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

/// Distance from `p` to the nearest point of segment a-b.
double distance(Point p, Point a, Point b);
/// Distance between segments a-b and c-d: 0 when they cross.
double segmentDistance(Point a, Point b, Point c, Point d);

/// Whether the sweep comes within `tolerance` of the edges of `box`, or, with `interior`, starts or ends inside.
bool hitBoxSweep(Point p0, Point p1, const TextBox& box, double tolerance, bool interior);
/// Whether the sweep touches the line a-b drawn `width` wide with butt ends, within `tolerance`.
bool hitButtLineSweep(Point p0, Point p1, Point a, Point b, double width, double tolerance);
/// Whether `p` lies within `reach` of the curve.
bool hitCurve(const CubicSegment& segment, Point p, double reach, int depth);
/// Whether the sweep lies within `reach` of the curve.
bool hitCurveSweep(const CubicSegment& segment, Point p0, Point p1, double reach, int depth);
/// Whether the sweep touches the outline of a rectangle stroked with mitered corners (or its inside).
bool hitMiterRectangle(const Mark& mark, Point p0, Point p1, PageSize size, double tolerance, bool interior);
/// Whether the sweep touches the ribbon of a stroke with width factors.
bool hitVariableSweep(const Mark& mark, Point p0, Point p1, PageSize size, double tolerance);

/// The reach t + w/2 plus what lies outside a mark's bounds: miter tips and arrow heads.
double rejectionMargin(const Mark& mark, double tolerance);
/// `p` (page units) in points.
Point toPoints(Point p, PageSize size);
std::vector<Point> toPoints(const std::vector<Point>& points, PageSize size);

/// The chords that stand for the outline of the ellipse in `bounds`, in points; no chords unless both radii are
/// positive.
struct EllipseChords {
  Point center;
  double rx = 0;
  double ry = 0;
  std::size_t count = 0;
  Point vertex(std::size_t i) const;  ///< vertex 0 is (center.x + rx, center.y)
};
EllipseChords ellipseChords(const TextBox& bounds, PageSize size);

}  // namespace tolvo_pdf::drawing
