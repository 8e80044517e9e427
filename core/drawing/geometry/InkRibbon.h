#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

/// A disk of a ribbon, in the unit of the points it was made from.
struct InkDisk {
  Point center;
  double radius = 0;
};

/// The filled outline of a variable-width stroke: the union of its disks and quadrilaterals, in stroke order.
/// Each quadrilateral joins two consecutive disks along their outer common tangents; its corners are the first
/// disk's tangent points on side one and side two, then the second disk's on side two and side one.
struct InkRibbon {
  std::vector<InkDisk> disks;
  std::vector<std::array<Point, 4>> quads;
};

/// Receives one batch of a streamed ribbon; the ribbon is valid only during the call.
using InkRibbonVisitor = std::function<void(const InkRibbon&)>;

/// The most disks of a whole ribbon, and of one streamed batch.
constexpr std::size_t kMaxInkRibbonDisks = 32768;
constexpr std::uint64_t kMaxInkRibbonBatch = 4096;

/// The factor curve of a width profile: segment k carries in its x coordinates the factors along segment k of
/// the centre path of the same mode. Throws "Invalid ink width profile" or "Invalid ink width factor".
std::vector<CubicSegment> inkWidthSegments(std::span<const double> factors, InkSmoothing mode);

/// The whole ribbon of a stroke whose width at each point is its factor times `baseWidth` (0.25..40), within
/// `tolerance` (0.001..0.25), in the unit of the points. At most 32768 disks and 262144 subdivision steps.
InkRibbon variableInkRibbon(std::span<const Point> points, std::span<const double> factors, InkSmoothing mode,
                            double baseWidth, double tolerance);

/// The same ribbon streamed in batches of 1..`batch` disks with the quadrilaterals that lead to them. A disk equal
/// to the one before is left out; the subdivision budget restarts at every segment, so any length can be drawn.
/// Batches handed over before a failure stay handed.
void visitVariableInkRibbon(std::span<const Point> points, std::span<const double> factors, InkSmoothing mode,
                            double baseWidth, const InkRibbonVisitor& visitor, double tolerance, std::uint64_t batch);

/// Streams the ribbon of the one smoothed piece around sample `index` of a live stroke, in page points: visiting
/// every index in turn draws exactly the mode-1 ribbon of the normalised `points` on a page of `page`.
void visitMidpointInkRibbonCurve(std::span<const Point> points, std::span<const double> factors, double baseWidth,
                                 std::uint64_t index, const InkRibbonVisitor& visitor, double tolerance,
                                 std::uint64_t batch, PageSize page);

namespace detail {
/// `visitVariableInkRibbon` for a caller that may stop early: the stream ends when `visitor` returns false.
void scanVariableInkRibbon(std::span<const Point> points, std::span<const double> factors, InkSmoothing mode,
                           double baseWidth, const std::function<bool(const InkRibbon&)>& visitor, double tolerance,
                           std::uint64_t batch);
}  // namespace detail

}  // namespace tolvo_pdf
