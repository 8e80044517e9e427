#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

enum class StrokePatternKind : std::int32_t { solid = 0, dashed = 1, dotted = 2 };
enum class StrokeCap : std::int32_t { round = 0, butt = 1 };
enum class StrokeJoin : std::int32_t { round = 0, miter = 1 };

constexpr double kMinStrokeWidth = 0.25;
constexpr double kMaxStrokeWidth = 40;
constexpr double kMinStrokeOpacity = 0.05;
constexpr double kMaxDashPhase = 1e9;
/// The most dots or pieces a streamed batch may hold.
constexpr std::uint64_t kMaxPatternBatch = 4096;

/// Whether colour, width and opacity lie in the ranges where a drawing may begin (inclusive; NaN fails).
bool strokeStyleInRange(const StrokeStyle& style);

/// Whether the pattern fields are valid: join, cap and pattern in range, a phase of 0..1e9 that is zero on a
/// solid stroke.
bool validStrokePattern(StrokeStyle style);

/// (dash, gap) of the pattern: solid (0, 0), dashed (3w, 3w), dotted (0, 3w).
std::pair<double, double> strokeDashes(StrokeStyle style);

/// The dot centres of a dotted stroke, in the unit of the points (which is that of the width).
std::vector<Point> strokeDotCenters(std::span<const Point> points, InkSmoothing mode, StrokeStyle style);

/// One visible piece of a patterned stroke; a dot has `start` equal to `end`.
struct StrokePatternPiece {
  Point start;
  Point end;
};

/// Receives a batch of pieces; the span is valid only during the call.
using StrokePatternVisitor = std::function<void(std::span<const StrokePatternPiece>)>;

/// Streams the dashes or dots of a dashed or dotted stroke in order, in batches of 1..`batch` pieces. Pieces
/// handed over before a failure stay handed.
void visitStrokePatternPieces(std::span<const Point> points, InkSmoothing mode, StrokeStyle style,
                              const StrokePatternVisitor& visitor, std::uint64_t batch);

/// Where a dash pattern stands along a stroke: a walk of later segments begun from it shows the dashes or dots
/// the whole stroke shows there.
struct StrokePatternState {
  double position = 0;  ///< how far into the period a dashed stroke is
  double nextDot = 0;   ///< how far on the next dot of a dotted stroke lies
};

/// Where a dashed or dotted stroke's pattern stands at its first point.
StrokePatternState strokePatternStart(StrokeStyle style);

/// Streams the pieces of segments [first, last) of a dashed or dotted stroke of two or more points that passed
/// `validateInkPath`, walked from `state`, and moves `state` past them. Walking a stroke's segments run by run
/// hands over the pieces `visitStrokePatternPieces` hands over for the whole.
void visitStrokePatternSegments(std::span<const Point> points, InkSmoothing mode, StrokeStyle style, std::size_t first,
                                std::size_t last, StrokePatternState& state, const StrokePatternVisitor& visitor,
                                std::uint64_t batch);

/// The two base corners of the arrow head whose tip is `to`.
std::pair<Point, Point> arrowHead(Point from, Point to, double width);

}  // namespace tolvo_pdf
