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

/// The two base corners of the arrow head whose tip is `to`.
std::pair<Point, Point> arrowHead(Point from, Point to, double width);

}  // namespace tolvo_pdf
