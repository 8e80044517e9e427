/*
 * Cuts ink paths into dashes or dots and computes the base of arrow heads. Both streaming
 * functions create a PatternWalker, which flattens one segment at a time into straight legs, cuts
 * the legs by the pattern and passes the pieces to the visitor in batches. The pattern's place
 * along the stroke travels in a StrokePatternState, first derived from the dash phase by
 * strokePatternStart. strokeDotCenters instead flattens the whole path and returns the dots in one
 * list.
 */
#include "core/drawing/geometry/StrokePattern.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"

namespace tolvo_pdf {
namespace {

constexpr double kPatternTolerance = 0.001;
constexpr std::size_t kMaxDots = 262144;

bool inRange(double v, double low, double high) { return v >= low && v <= high; }
Point along(Point a, Point b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }
double legLength(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Walks a dash pattern along the legs of flattened segments; its position carries over from leg to leg.
class PatternWalker {
 public:
  PatternWalker(StrokeStyle style, StrokePatternState state, const StrokePatternVisitor& visitor, std::size_t batch)
      : visitor_(visitor),
        batch_(batch),
        dotted_(style.pattern == static_cast<std::int32_t>(StrokePatternKind::dotted)),
        position_(state.position),
        nextDot_(state.nextDot) {
    // strokeDashes also validates the style, so an invalid join, cap or phase throws before
    // anything is walked.
    auto [dash, gap] = strokeDashes(style);
    dash_ = dash;
    period_ = dash + gap;
    buffer_.reserve(batch);
  }

  /// Walks segment `k` of the path.
  void segment(std::span<const Point> points, InkSmoothing mode, std::size_t k) {
    CubicSegment s = inkSegment(points, mode, k);
    Point cubic[4] = {s.start, s.control1, s.control2, s.end};
    std::vector<Point> leg = flattenInk(cubic, InkSmoothing::cubic, kPatternTolerance);
    for (std::size_t i = 1; i < leg.size(); ++i) this->leg(leg[i - 1], leg[i]);
  }

  StrokePatternState state() const { return {position_, nextDot_}; }

  void leg(Point a, Point b) {
    double length = legLength(a, b);
    // A leg without length has no direction to interpolate along, and its zero step would trip the
    // resolution check below.
    if (!(length > 0)) return;
    if (dotted_) {
      // With width 2 the period is 6. Starting from nextDot_ 0, a leg of length 10 gets dots at 0
      // and 6, leaving nextDot_ at 12, and subtracting the leg makes that 2 into the next one. A
      // dot exactly at the end belongs to this leg, and adding the period keeps the next leg from
      // repeating it.
      while (nextDot_ <= length) {
        Point c = along(a, b, std::clamp(nextDot_ / length, 0.0, 1.0));
        emit({c, c});
        nextDot_ += period_;
      }
      nextDot_ -= length;
      return;
    }
    double x = 0;
    do {
      bool inside = position_ < dash_;
      // Each step ends at the next dash or gap boundary or at the end of the leg. With width 2
      // (dash 6, period 12), position 4 and a leg of 10, the steps are a dash over 0..2, a gap
      // over 2..8 and a dash over 8..10, leaving position 2. A dash that spans several legs comes
      // out as one piece per leg.
      double step = std::min((inside ? dash_ : period_) - position_, length - x);
      double next = x + step;
      // When a step is too small to change x in floating point, the loop would make no progress.
      // This turns that case into an error.
      require(step > 0 && next > x, "Stroke pattern numeric resolution exceeded");
      if (inside) emit({along(a, b, x / length), along(a, b, next / length)});
      position_ += step;
      if (position_ >= period_) position_ = 0;
      x = next;
    } while (x < length);
  }

  void emit(StrokePatternPiece piece) {
    buffer_.push_back(piece);
    if (buffer_.size() == batch_) flush();
  }

  void flush() {
    // Returning early keeps empty batches from the visitor when the last full batch has already
    // gone out.
    if (buffer_.empty()) return;
    visitor_(std::span<const StrokePatternPiece>(buffer_));
    buffer_.clear();
  }

 private:
  // Held by reference, so the visitor must outlive the walker.
  const StrokePatternVisitor& visitor_;
  std::size_t batch_;
  bool dotted_;
  double dash_ = 0;
  double period_ = 0;
  double position_ = 0;
  double nextDot_ = 0;
  std::vector<StrokePatternPiece> buffer_;
};

}  // namespace

bool strokeStyleInRange(const StrokeStyle& s) {
  return inRange(s.red, 0, 1) && inRange(s.green, 0, 1) && inRange(s.blue, 0, 1) &&
         inRange(s.width, kMinStrokeWidth, kMaxStrokeWidth) && inRange(s.opacity, kMinStrokeOpacity, 1);
}

bool validStrokePattern(StrokeStyle s) {
  // The unsigned casts let one comparison reject negatives as well: -1 becomes 4294967295.
  return static_cast<std::uint32_t>(s.join) <= 1 && static_cast<std::uint32_t>(s.cap) <= 1 &&
         static_cast<std::uint32_t>(s.pattern) <= 2 && inRange(s.dashPhase, 0, kMaxDashPhase) &&
         (s.dashPhase == 0 || s.pattern != 0);
}

std::pair<double, double> strokeDashes(StrokeStyle s) {
  require(validStrokePattern(s) && std::isfinite(s.width) && s.width > 0, "Invalid stroke pattern");
  switch (static_cast<StrokePatternKind>(s.pattern)) {
    case StrokePatternKind::dashed: return {3 * s.width, 3 * s.width};
    case StrokePatternKind::dotted: return {0, 3 * s.width};
    case StrokePatternKind::solid: break;
  }
  return {0, 0};
}

std::vector<Point> strokeDotCenters(std::span<const Point> points, InkSmoothing mode, StrokeStyle style) {
  require(style.pattern == static_cast<std::int32_t>(StrokePatternKind::dotted), "Dot centers require dotted style");
  double gap = strokeDashes(style).second;
  std::vector<Point> q = flattenInk(points, mode, kPatternTolerance);
  // A lone point is returned as the single dot, whatever the phase.
  if (q.size() <= 1) return q;
  double r = std::fmod(style.dashPhase, gap);
  // Turns the phase into the distance to the first dot. With gap 6 and phase 8 the remainder is 2,
  // so the first dot lies at 4. Here `next` is measured from the start of the stroke, unlike the
  // walker's nextDot_, which is relative to the current leg.
  double next = r == 0 ? 0 : gap - r;
  double travelled = 0;
  std::vector<Point> dots;
  for (std::size_t i = 1; i < q.size(); ++i) {
    double length = legLength(q[i - 1], q[i]);
    if (length == 0) continue;
    while (next <= travelled + length) {
      require(dots.size() < kMaxDots, "Dotted stroke exceeds geometry limit");
      dots.push_back(along(q[i - 1], q[i], std::clamp((next - travelled) / length, 0.0, 1.0)));
      next += gap;
    }
    travelled += length;
  }
  return dots;
}

StrokePatternState strokePatternStart(StrokeStyle style) {
  auto [dash, gap] = strokeDashes(style);
  const double period = dash + gap;
  // A solid style yields a period of 0 and is refused before fmod divides by it.
  require(period > 0, "Invalid streamed stroke pattern");
  const double position = std::fmod(style.dashPhase, period);
  return {position, position == 0 ? 0 : period - position};
}

void visitStrokePatternPieces(std::span<const Point> points, InkSmoothing mode, StrokeStyle style,
                              const StrokePatternVisitor& visitor, std::uint64_t batch) {
  require(!points.empty() && batch >= 1 && batch <= kMaxPatternBatch && visitor &&
              (style.pattern == static_cast<std::int32_t>(StrokePatternKind::dashed) ||
               style.pattern == static_cast<std::int32_t>(StrokePatternKind::dotted)) &&
              static_cast<std::uint32_t>(style.join) <= 1 && static_cast<std::uint32_t>(style.cap) <= 1 &&
              inRange(style.dashPhase, 0, kMaxDashPhase) && inRange(style.width, kMinStrokeWidth, kMaxStrokeWidth),
          "Invalid streamed stroke pattern");
  validateInkPath(points, mode);
  PatternWalker walker(style, strokePatternStart(style), visitor, static_cast<std::size_t>(batch));
  // A single point has no leg to walk, so its dot is emitted directly. This ignores the phase and
  // applies to dashed strokes too.
  if (points.size() == 1) walker.emit({points[0], points[0]});
  std::size_t count = inkSegmentCount(points.size(), mode);
  for (std::size_t k = 0; k < count; ++k) walker.segment(points, mode, k);
  walker.flush();
}

// The pattern fields are checked by strokeDashes in the walker's constructor. Each call flushes
// its remaining pieces, so batch boundaries depend on how the segments are split into runs.
void visitStrokePatternSegments(std::span<const Point> points, InkSmoothing mode, StrokeStyle style, std::size_t first,
                                std::size_t last, StrokePatternState& state, const StrokePatternVisitor& visitor,
                                std::uint64_t batch) {
  require(points.size() >= 2 && batch >= 1 && batch <= kMaxPatternBatch && visitor &&
              (style.pattern == static_cast<std::int32_t>(StrokePatternKind::dashed) ||
               style.pattern == static_cast<std::int32_t>(StrokePatternKind::dotted)) &&
              inRange(style.width, kMinStrokeWidth, kMaxStrokeWidth) && first <= last &&
              last <= inkSegmentCount(points.size(), mode),
          "Invalid streamed stroke pattern");
  PatternWalker walker(style, state, visitor, static_cast<std::size_t>(batch));
  for (std::size_t k = first; k < last; ++k) walker.segment(points, mode, k);
  walker.flush();
  // Written back only after the last flush, so a visitor that throws leaves the caller's state
  // where this run began.
  state = walker.state();
}

std::pair<Point, Point> arrowHead(Point from, Point to, double width) {
  double length = legLength(from, to);
  require(std::isfinite(length) && length > 0 && std::isfinite(width) && width > 0, "Invalid arrow geometry");
  // The head is at least 8 long but at most 0.45 of the line, so a short arrow keeps some shaft.
  // Width 1 gives 8 on a line of 100, but 4.5 on a line of 10.
  double size = std::min(std::max(4 * width, 8.0), 0.45 * length);
  Point u{(to.x - from.x) / length, (to.y - from.y) / length};
  Point c{to.x - size * u.x, to.y - size * u.y};
  // The corners lie half a head length to each side of c, perpendicular to the shaft. From (0,0)
  // to (100,0) at width 1, c is (92,0) and the corners are (92,4) and (92,-4).
  return {{c.x - 0.5 * size * u.y, c.y + 0.5 * size * u.x}, {c.x + 0.5 * size * u.y, c.y - 0.5 * size * u.x}};
}

}  // namespace tolvo_pdf
