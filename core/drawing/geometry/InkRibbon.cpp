/*
 * Turns a centre line with one width factor per point into a chain of disks joined by quads that
 * together cover the stroke. Factors go through the same segment formula as the points, so
 * position and width share one parameter and are split together. `subdivide` emits the end disk of
 * each piece, which means the disk of the first point has to be placed beforehand. The result is
 * either one whole ribbon or batches handed to a visitor, and a single smoothed piece can be
 * produced from the few samples it depends on.
 */
#include "core/drawing/geometry/InkRibbon.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"

namespace tolvo_pdf {
namespace {

// A factor scales the base width, and a disk has half of the product as radius: factor 0.5 at base
// 4 gives radius 1.
constexpr double kMinFactor = 0.05;
constexpr double kMaxFactor = 1;
constexpr double kMinBaseWidth = 0.25;
constexpr double kMaxBaseWidth = 40;
constexpr double kMinTolerance = 0.001;
constexpr double kMaxTolerance = 0.25;
constexpr double kMaxSampleCoordinate = 1e7;
constexpr int kMaxSubdivisionDepth = 24;
constexpr std::uint64_t kMaxSubdivisionVisits = 262144;

bool inRange(double v, double low, double high) { return v >= low && v <= high; }
bool validFactor(double f) { return inRange(f, kMinFactor, kMaxFactor); }
Point lerp(Point a, Point b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }
double length(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// A width profile as points (f, 0), so that the one segment formula of ink paths serves it too.
std::vector<Point> factorPoints(std::span<const double> factors) {
  std::vector<Point> out;
  out.reserve(factors.size());
  for (double f : factors) out.push_back({f, 0});
  return out;
}

// Splits a centre segment and its width segment until each piece is within `tolerance` of a straight disk chain,
// handing the end disk of each piece to `add`.
template <typename AddDisk>
void subdivide(const CubicSegment& s, const CubicSegment& w, double base, double tolerance, int depth,
               std::uint64_t& counter, const char* limit, AddDisk& add) {
  // The counter belongs to the caller, who decides whether the budget covers one segment or the
  // whole path.
  ++counter;
  require(depth <= kMaxSubdivisionDepth && counter <= kMaxSubdivisionVisits, limit);
  // A straight cubic at even speed has its controls at the thirds. Comparing with these, rather
  // than with the distance to the chord, also catches uneven speed, which would put the right
  // width at the wrong place.
  Point third = lerp(s.start, s.end, 1.0 / 3.0);
  Point twoThirds = lerp(s.start, s.end, 2.0 / 3.0);
  double centre = std::max(length(s.control1, third), length(s.control2, twoThirds));
  double w0 = w.start.x, w1 = w.control1.x, w2 = w.control2.x, w3 = w.end.x;
  // The same test for the width: how far its controls are from those of a linear change between
  // the end factors.
  double width = std::max(std::fabs(w1 - (2 * w0 + w3) / 3), std::fabs(w2 - (w0 + 2 * w3) / 3));
  // Base times half the factor error is an error in radius, so it adds to the centre error in the
  // same unit. With base 20, a factor error of 0.01 uses 0.1 of the tolerance.
  if (centre + base * width / 2 <= tolerance) {
    add(InkDisk{s.end, w3 * base / 2});
    return;
  }
  // Both are cut at the same parameter; otherwise the widths would slide along the centre line.
  auto [s1, s2] = splitCubic(s, 0.5);
  auto [v1, v2] = splitCubic(w, 0.5);
  subdivide(s1, v1, base, tolerance, depth + 1, counter, limit, add);
  subdivide(s2, v2, base, tolerance, depth + 1, counter, limit, add);
}

// Appends `disk` to `ribbon`, joined to `last` by their outer tangents unless one contains the other.
void join(InkRibbon& ribbon, const InkDisk& last, const InkDisk& disk) {
  Point c0 = last.center, c1 = disk.center;
  double r0 = last.radius, r1 = disk.radius;
  double d = length(c0, c1);
  // False when one disk contains the other, where no outer tangent is needed because the larger
  // covers both. It also rules out d = 0, so the divisions below are sound.
  if (d > std::fabs(r1 - r0)) {
    Point u{(c1.x - c0.x) / d, (c1.y - c0.y) / d};
    // The unit normals e1 and e2 of the two tangents lean by -k along the axis u, where k is the
    // change of radius per distance. For centres (0,0) and (10,0) with radius 2 each, k = 0 and s
    // = 1, and the quad is (0,2), (0,-2), (10,-2), (10,2).
    double k = (r1 - r0) / d;
    // Rounding can leave 1 - k² just below zero when the disks nearly contain each other.
    double s = std::sqrt(std::max(1 - k * k, 0.0));
    Point e1{-k * u.x - s * u.y, -k * u.y + s * u.x};
    Point e2{-k * u.x + s * u.y, -k * u.y - s * u.x};
    ribbon.quads.push_back({Point{c0.x + r0 * e1.x, c0.y + r0 * e1.y}, Point{c0.x + r0 * e2.x, c0.y + r0 * e2.y},
                            Point{c1.x + r1 * e2.x, c1.y + r1 * e2.y}, Point{c1.x + r1 * e1.x, c1.y + r1 * e1.y}});
  }
  // Must stay last: `last` may refer to an element of ribbon.disks, and growing the vector can
  // invalidate it.
  ribbon.disks.push_back(disk);
}

bool sameDisk(const InkDisk& a, const InkDisk& b) {
  return a.center.x == b.center.x && a.center.y == b.center.y && a.radius == b.radius;
}

// Batches of a streamed ribbon; the last disk outlives a flush so that the next batch opens with its joint.
class RibbonStream {
 public:
  RibbonStream(const std::function<bool(const InkRibbon&)>& visitor, std::size_t batch)
      : visitor_(visitor), batch_(batch) {
    ribbon_.disks.reserve(batch);
    ribbon_.quads.reserve(batch);
  }

  // Has to run before any other disk is added, since it sets the disk that the next one is joined
  // to. With a batch of 1 it is handed over at once.
  void first(const InkDisk& disk) {
    ribbon_.disks.push_back(disk);
    last_ = disk;
    flushIfFull();
  }

  void operator()(const InkDisk& disk) {
    // After a stop the recursion of the current segment still runs to its end, and its disks are
    // dropped here. An exact repeat of the last disk would add no area.
    if (stopped_ || sameDisk(disk, last_)) return;
    join(ribbon_, last_, disk);
    last_ = disk;
    flushIfFull();
  }

  void finish() {
    // Hands over the remainder, if there is one. With a batch of 2, five distinct disks, none
    // containing its neighbour, arrive as 2, 2 and 1 disks with 1, 2 and 1 quads.
    if (!stopped_ && !ribbon_.disks.empty()) visitor_(ribbon_);
  }
  bool stopped() const { return stopped_; }

 private:
  void flushIfFull() {
    if (ribbon_.disks.size() < batch_) return;
    // The visitor gets a reference to a buffer that is emptied right afterwards, so it must copy
    // whatever it wants to keep.
    stopped_ = !visitor_(ribbon_);
    ribbon_.disks.clear();
    ribbon_.quads.clear();
  }

  // Held by reference, so the function must outlive the stream.
  const std::function<bool(const InkRibbon&)>& visitor_;
  std::size_t batch_;
  InkRibbon ribbon_;
  InkDisk last_;
  bool stopped_ = false;
};

}  // namespace

std::vector<CubicSegment> inkWidthSegments(std::span<const double> factors, InkSmoothing mode) {
  // Empty input is refused here because `inkSegments` would accept it in the sampled modes.
  require(!factors.empty() && validInkTopology(factors.size(), mode), "Invalid ink width profile");
  for (double f : factors) require(validFactor(f), "Invalid ink width factor");
  return inkSegments(factorPoints(factors), mode);
}

InkRibbon variableInkRibbon(std::span<const Point> points, std::span<const double> factors, InkSmoothing mode,
                            double base, double tolerance) {
  require(!points.empty() && factors.size() == points.size() && inRange(base, kMinBaseWidth, kMaxBaseWidth) &&
              inRange(tolerance, kMinTolerance, kMaxTolerance),
          "Invalid variable ink geometry");
  // Equal sizes and the same mode give both lists the same number of segments, so index k fits
  // both.
  std::vector<CubicSegment> centre = inkSegments(points, mode);
  std::vector<CubicSegment> widths = inkWidthSegments(factors, mode);
  InkRibbon ribbon;
  ribbon.disks.push_back({points[0], factors[0] * base / 2});
  auto add = [&](const InkDisk& disk) {
    require(ribbon.disks.size() < kMaxInkRibbonDisks, "Variable ink geometry limit reached");
    join(ribbon, ribbon.disks.back(), disk);
  };
  // One counter for all segments, so the subdivision budget covers the whole path.
  std::uint64_t counter = 0;
  for (std::size_t k = 0; k < centre.size(); ++k)
    subdivide(centre[k], widths[k], base, tolerance, 0, counter, "Variable ink subdivision limit reached", add);
  return ribbon;
}

namespace detail {

void scanVariableInkRibbon(std::span<const Point> points, std::span<const double> factors, InkSmoothing mode,
                           double base, const std::function<bool(const InkRibbon&)>& visitor, double tolerance,
                           std::uint64_t batch) {
  require(!points.empty() && factors.size() == points.size() && validInkTopology(points.size(), mode) && visitor &&
              batch >= 1 && batch <= kMaxInkRibbonBatch && inRange(base, kMinBaseWidth, kMaxBaseWidth) &&
              inRange(tolerance, kMinTolerance, kMaxTolerance),
          "Invalid variable ink stream");
  // All samples are checked before the first disk, so a bad one throws before the visitor has seen
  // anything. A subdivision limit, by contrast, can throw after batches were delivered.
  for (std::size_t i = 0; i < points.size(); ++i) {
    require(inRange(points[i].x, -kMaxSampleCoordinate, kMaxSampleCoordinate) &&
                inRange(points[i].y, -kMaxSampleCoordinate, kMaxSampleCoordinate),
            "Invalid ink input sample");
    require(validFactor(factors[i]), "Invalid ink width factor");
  }
  std::vector<Point> widthPoints = factorPoints(factors);
  RibbonStream stream(visitor, static_cast<std::size_t>(batch));
  // A path of one point has no segments; this disk is then its whole ribbon.
  stream.first({points[0], factors[0] * base / 2});
  std::size_t count = inkSegmentCount(points.size(), mode);
  for (std::size_t k = 0; k < count && !stream.stopped(); ++k) {
    // Counted afresh for each segment, so a long stroke does not run out of budget by its length
    // alone.
    std::uint64_t counter = 0;
    subdivide(inkSegment(points, mode, k), inkSegment(widthPoints, mode, k), base, tolerance, 0, counter,
              "Variable ink curve subdivision limit reached", stream);
  }
  stream.finish();
}

}  // namespace detail

void visitVariableInkRibbon(std::span<const Point> points, std::span<const double> factors, InkSmoothing mode,
                            double base, const InkRibbonVisitor& visitor, double tolerance, std::uint64_t batch) {
  // Needed here because the lambda below is callable even when `visitor` is empty, so the check in
  // the scan would not notice.
  require(static_cast<bool>(visitor), "Invalid variable ink stream");
  detail::scanVariableInkRibbon(
      points, factors, mode, base,
      [&](const InkRibbon& ribbon) {
        visitor(ribbon);
        // This visitor cannot stop the scan, so each batch is delivered.
        return true;
      },
      tolerance, batch);
}

void visitMidpointInkRibbonCurve(std::span<const Point> points, std::span<const double> factors, double base,
                                 std::uint64_t index, const InkRibbonVisitor& visitor, double tolerance,
                                 std::uint64_t batch, PageSize page) {
  std::size_t n = points.size();
  // One or two samples form a single piece, index 0; from three on there is one piece per sample.
  require(n >= 1 && factors.size() == n && index < (n < 3 ? 1 : n), "Invalid live ink curve");
  require(std::isfinite(page.width) && page.width > 0 && std::isfinite(page.height) && page.height > 0,
          "Invalid live ink coordinate scale");
  // The samples that the piece reads: a window of up to three around `index`.
  std::size_t from = n < 3 ? 0 : std::min<std::size_t>(index == 0 ? 0 : index - 1, n - 3);
  // With 10 samples, index 0 reads 0 to 2, index 5 reads 4 to 6 and index 9 reads 7 to 9.
  std::size_t to = n < 3 ? n : from + 3;
  std::vector<Point> window;
  std::vector<Point> widthWindow;
  for (std::size_t i = from; i < to; ++i) {
    // Scaled before the range check, so the limit, the base width and the tolerance all apply to
    // the scaled coordinates.
    Point p{points[i].x * page.width, points[i].y * page.height};
    require(inRange(p.x, -kMaxSampleCoordinate, kMaxSampleCoordinate) &&
                inRange(p.y, -kMaxSampleCoordinate, kMaxSampleCoordinate),
            "Invalid ink input sample");
    require(validFactor(factors[i]), "Invalid ink width factor");
    window.push_back(p);
    widthWindow.push_back({factors[i], 0});
  }
  if (n < 3) {
    visitVariableInkRibbon(window, factors, InkSmoothing::smoothed, base, visitor, tolerance, batch);
    return;
  }
  // Piece `index` of the midpoint chain, from the same formula as whole paths.
  std::size_t k = static_cast<std::size_t>(index) - from;
  CubicSegment s = inkSegment(window, InkSmoothing::smoothed, k);
  CubicSegment w = inkSegment(widthWindow, InkSmoothing::smoothed, k);
  // The finished piece is passed on as a cubic path of four points, which yields exactly this one
  // segment and is not smoothed again.
  Point cubic[4] = {s.start, s.control1, s.control2, s.end};
  double widths[4] = {w.start.x, w.control1.x, w.control2.x, w.end.x};
  visitVariableInkRibbon(cubic, widths, InkSmoothing::cubic, base, visitor, tolerance, batch);
}

}  // namespace tolvo_pdf
