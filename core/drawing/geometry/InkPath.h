#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

/// Points a path may hold: modes 0 and 1 up to 8192, mode 2 up to 24577 (8192 cubic segments).
constexpr std::size_t kMaxSampledInkPoints = 8192;
constexpr std::size_t kMaxCubicInkPoints = 24577;
/// The most points a flattened polyline may hold.
constexpr std::size_t kMaxFlattenedInkPoints = 262144;

/// Whether `count` points fit the shape of `mode`: any count in modes 0 and 1, 1 + 3k in mode 2.
bool validInkTopology(std::uint64_t count, InkSmoothing mode);
/// `validInkTopology` within the point limits of the mode.
bool validInkPointCount(std::uint64_t count, InkSmoothing mode);

/// Checks the mode and every point as `inkSegments` does ("Invalid ink path", "Invalid ink point").
void validateInkPath(std::span<const Point> points, InkSmoothing mode);
/// The number of segments of a path that passed `validateInkPath`.
std::size_t inkSegmentCount(std::size_t pointCount, InkSmoothing mode);
/// Segment `k` (below `inkSegmentCount`) of a path that passed `validateInkPath`. This is the one place where a
/// path becomes curves: streaming callers walk k = 0, 1, ... and get exactly the segments of `inkSegments`.
CubicSegment inkSegment(std::span<const Point> points, InkSmoothing mode, std::size_t k);

/// `segment` split at parameter `t` by de Casteljau: the part before and the part after.
std::pair<CubicSegment, CubicSegment> splitCubic(const CubicSegment& segment, double t);

/// The cubic segments of a path, in order. One point, or none in modes 0 and 1, has no segment.
std::vector<CubicSegment> inkSegments(std::span<const Point> points, InkSmoothing mode);

/// The path as a polyline within `tolerance` (in the unit of the points); it starts with the first point.
std::vector<Point> flattenInk(std::span<const Point> points, InkSmoothing mode, double tolerance);
/// `flattenInk` of a path whose segments are already known: `start` is its first point, `segments` its
/// `inkSegments`.
std::vector<Point> flattenInk(Point start, std::span<const CubicSegment> segments, double tolerance);

/// Arc length of one segment, within 1e-4, with a budget of 262144 evaluations.
double cubicLength(const CubicSegment& segment);
/// The same, counting evaluations on `counter` so that one budget spans many segments.
double cubicLength(const CubicSegment& segment, std::uint64_t& counter);

/// The closed 13-point cubic outline of the rectangle or ellipse framed by corners `a` and `b`.
std::vector<Point> shapeCubicPath(PathKind kind, Point a, Point b);

/// Exact bounds of the curve.
TextBox inkBounds(std::span<const Point> points, InkSmoothing mode);
/// Bounds of a path in page units: the curve must stay on the page (within 1e-10); the box is clamped to 0..1.
TextBox normalizedInkBounds(std::span<const Point> points, InkSmoothing mode);
/// `normalizedInkBounds` of the four points of one segment as a path of mode 2: the same checks, messages and
/// result, for callers that bound a stroke a segment at a time.
TextBox normalizedSegmentBounds(const CubicSegment& segment);

}  // namespace tolvo_pdf
