/*
 * Cuts a mark down to the seed that its metadata archive holds, and turns a stroke's points into
 * cubic segments and their bounds without keeping the whole path. `seed` checks the full mark
 * before it shortens the copy. A stream takes its points through `append` in order and must then
 * be closed with `finish`, which checks the count.
 */
#include "core/store/MarkSeed.h"

#include <algorithm>
#include <cmath>

#include "core/archive/session/SessionArchive.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/store/Store.h"
#include "core/store/AnnotationMark.h"

namespace tolvo_pdf::drawing {

// Never destroyed: a worker that reads stored marks may still run while the process's statics go.
const std::string& metadataNamespace = *new std::string(kSourceIdentityLength, '0');

namespace detail {
namespace {

constexpr double kBoundsTolerance = 1e-10;
constexpr std::size_t kFreehandSeedPoints = 2;
constexpr std::size_t kCubicSeedPoints = 4;      // one whole segment
constexpr std::size_t kHighlightSeedPoints = 2;  // the first rectangle

// Strokes shorter than the limit keep all their points, and tools other than freehand and
// highlight are not cut.
std::size_t seedPointCount(const Mark& mark) {
  std::size_t n = mark.points.size();
  if (isFreehandTool(mark.tool)) {
    return std::min(n, mark.smoothing == InkSmoothing::cubic ? kCubicSeedPoints : kFreehandSeedPoints);
  }
  if (mark.tool == Tool::textHighlight) return std::min(n, kHighlightSeedPoints);
  return n;
}

Point lerp(Point a, Point b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

}  // namespace

bool sampleInRange(Point p, InkSmoothing smoothing) {
  double low = smoothing == InkSmoothing::cubic ? -4.0 : 0.0;
  double high = smoothing == InkSmoothing::cubic ? 5.0 : 1.0;
  return std::isfinite(p.x) && std::isfinite(p.y) && p.x >= low && p.x <= high && p.y >= low && p.y <= high;
}

Mark seed(const Mark& mark) {
  require(!mark.pen, "Profiled Pen segmented storage is not integrated yet");
  std::uint32_t smoothing = static_cast<std::uint32_t>(mark.smoothing);
  // A cubic path is one start point plus three points a segment, so 4, 7 or 10 points pass and 5
  // does not.
  require(mark.page == 0 && !mark.id.isZero() && !mark.points.empty() && smoothing <= 2 &&
              (mark.smoothing != InkSmoothing::cubic || mark.points.size() % 3 == 1),
          "Invalid page-local annotation identity or geometry");
  if (mark.tool == Tool::textHighlight) {
    require(mark.points.size() >= 2 && mark.points.size() % 2 == 0, "Invalid annotation highlight geometry");
  }
  Mark copy = mark;
  copy.page = 0;
  copy.stickyParent = MarkId{};
  copy.pen.reset();
  std::size_t kept = seedPointCount(mark);
  copy.points.resize(kept);
  if (!mark.widthFactors.empty()) {
    // Compared with the uncut point count, as both lists are then cut to the same length.
    require(mark.widthFactors.size() == mark.points.size(), "Invalid annotation width profile");
    copy.widthFactors.resize(kept);
  }
  Store store(DrawingAdmission::standard);
  store.replace({copy}, 1);
  return store.marks().front();
}

std::vector<std::uint8_t> seedArchive(const Mark& seed, PageSize pageSize) {
  Session session;
  session.source = metadataNamespace;
  session.pageSizes = {pageSize};
  session.marks = {seed};
  return encodeSession(session);
}

InkStream::InkStream(InkSmoothing mode, std::uint64_t expected, std::function<void(const CubicSegment&)> sink)
    : mode_(mode), expected_(expected), sink_(std::move(sink)) {}

void InkStream::append(Point p) {
  if (mode_ == InkSmoothing::cubic) {
    if (count_ == 0) {
      start_ = p;
    } else {
      // Points 1, 2 and 3 fill places 0, 1 and 2; the third completes the segment and starts the
      // next.
      pending_[(count_ - 1) % 3] = p;
      if (count_ % 3 == 0) {
        sink_({start_, pending_[0], pending_[1], pending_[2]});
        start_ = p;
      }
    }
  } else if (count_ == 0) {
    anchor_ = p;
  } else if (mode_ == InkSmoothing::straight || expected_ == 2) {
    // Control points at one and two thirds make the cubic a straight line. A smoothed stroke of
    // two points is drawn this way too.
    sink_({last_, lerp(last_, p, 1.0 / 3.0), lerp(last_, p, 2.0 / 3.0), p});
  } else {
    // The curve runs between midpoints with the previous point as its quadratic control, raised to
    // a cubic. For x = 0, 6, 12 the first segment ends at 3; the second runs from 3 to 9 with
    // controls 5 and 7.
    Point m = lerp(last_, p, 0.5);
    sink_({anchor_, lerp(anchor_, last_, 2.0 / 3.0), lerp(m, last_, 2.0 / 3.0), m});
    anchor_ = m;
  }
  // Updated only now, because the branches above need the previous point.
  last_ = p;
  ++count_;
}

void InkStream::finish() {
  require(count_ == expected_, "Incomplete annotation ink stream");
  // Joins the last midpoint to the last point, 9 to 12 in that example. Two points were already
  // drawn whole by `append`.
  if (mode_ == InkSmoothing::smoothed && count_ >= 3) sink_({anchor_, lerp(anchor_, last_, 2.0 / 3.0), last_, last_});
}

void InkBounds::add(const CubicSegment& segment) { add(normalizedSegmentBounds(segment)); }

void InkBounds::add(const TextBox& b) {
  box_.left = std::min(box_.left, b.left);
  box_.top = std::min(box_.top, b.top);
  box_.right = std::max(box_.right, b.right);
  box_.bottom = std::max(box_.bottom, b.bottom);
}

// A NaN on either side makes its comparison false, so such boxes do not agree.
bool boundsAgree(const TextBox& a, const TextBox& b) {
  return std::abs(a.left - b.left) <= kBoundsTolerance && std::abs(a.top - b.top) <= kBoundsTolerance &&
         std::abs(a.right - b.right) <= kBoundsTolerance && std::abs(a.bottom - b.bottom) <= kBoundsTolerance;
}

}  // namespace detail
}  // namespace tolvo_pdf::drawing
