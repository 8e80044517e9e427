/*
 * Cuts an ink stroke along an eraser sweep and returns what remains as new marks. For each cubic
 * segment, `Cutter` finds the parameter ranges outside the eraser and `Fragments` turns them into
 * marks, joining a range to the previous fragment when nothing was removed between them. Distances
 * are measured on a copy in points, but the pieces are split from the segment in page units, so
 * the kept curve takes no rounding from the conversion. Visit, depth, fragment, point and metadata
 * limits bound the work.
 */
#include "core/drawing/hit/PartialErase.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/InkRibbon.h"
#include "core/drawing/geometry/StrokePattern.h"
#include "core/drawing/hit/HitGeometry.h"
#include "core/drawing/hit/HitTest.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr double kMaxPageSide = 65536;
constexpr double kMaxRadius = 65536;
constexpr double kMaxSweepCoordinate = 1e9;
constexpr std::uint64_t kMaxVisits = 262144;
constexpr int kMaxDepth = 30;
// Pieces that straddle the eraser's edge and are smaller than this (points) are erased.
constexpr double kResolution = 0.01;
// A fragment that holds this many points takes no further piece under `standard`: a cubic path holds 24577.
constexpr std::size_t kFragmentSplitPoints = 24575;

constexpr std::uint64_t kInteractiveFragments = 10000;
constexpr std::uint64_t kInteractivePoints = 500000;
constexpr std::uint64_t kInteractiveMetadataBytes = 1048576;

bool isCut(Tool tool) { return tool == Tool::pen || tool == Tool::marker || tool == Tool::pencil; }

// The part of `s` between parameters t0 < t1.
CubicSegment piece(CubicSegment s, double t0, double t1) {
  // The first split leaves a curve whose own parameter runs from 0 to 1 over 0 to t1, so t0 must
  // be rescaled. For 0.25 to 0.5 the second split is at 0.25 / 0.5 = 0.5.
  if (t1 < 1) s = splitCubic(s, t1).first;
  if (t0 > 0) s = splitCubic(s, t0 / t1).second;
  return s;
}

CubicSegment inPoints(const CubicSegment& s, PageSize size) {
  return {toPoints(s.start, size), toPoints(s.control1, size), toPoints(s.control2, size), toPoints(s.end, size)};
}

struct Interval {
  double t0;
  double t1;
};

// Decides which parts of one segment lie outside the eraser's capsule, dividing only the parts that straddle its
// edge.
class Cutter {
 public:
  Cutter(Point p0, Point p1, double radius, double halfWidth) : p0_(p0), p1_(p1), r_(radius), h_(halfWidth) {}

  // Must run before each segment's first visit, or ranges of the previous segment would be
  // reported again. Without a reset the visit budget is shared by the whole stroke.
  void startSegment(bool resetBudget) {
    kept_.clear();
    if (resetBudget) visits_ = 0;
  }
  const std::vector<Interval>& kept() const { return kept_; }

  // `g` is the centre line in points and `w` the width factors over the same range, held in x.
  // Halves are visited in order of t, which `keep` relies on to merge neighbours.
  void visit(const CubicSegment& g, const CubicSegment& w, double t0, double t1, int depth) {
    require(++visits_ <= kMaxVisits, "Partial erase complexity limit reached — use a shorter gesture");
    double wmax = std::max({w.start.x, w.control1.x, w.control2.x, w.end.x});
    double wmin = std::min({w.start.x, w.control1.x, w.control2.x, w.end.x});
    double flat = std::max(distance(g.control1, g.start, g.end), distance(g.control2, g.start, g.end));
    // The curve strays at most `flat` from its chord, so beyond this distance even the widest ink
    // is out of reach. With radius 5, half width 2, factor 1 and `flat` 0.5, a chord more than 7.5
    // points away is kept whole.
    if (segmentDistance(g.start, g.end, p0_, p1_) > flat + h_ * wmax + r_) {
      keep(t0, t1);
      return;
    }
    // The sweep widened by the narrowest half width is a convex capsule. A cubic stays in the hull
    // of its control points, so four points inside mean that the whole piece is erased.
    double inner = h_ * wmin + r_;
    if (distance(g.start, p0_, p1_) <= inner && distance(g.control1, p0_, p1_) <= inner &&
        distance(g.control2, p0_, p1_) <= inner && distance(g.end, p0_, p1_) <= inner)
      return;
    const Point c[4] = {g.start, g.control1, g.control2, g.end};
    double size = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) size = std::max(size, std::hypot(c[i].x - c[j].x, c[i].y - c[j].y));
    if (size + h_ * (wmax - wmin) <= kResolution) return;
    require(depth < kMaxDepth, "Partial erase could not meet boundary precision");
    auto [g1, g2] = splitCubic(g, 0.5);
    auto [w1, w2] = splitCubic(w, 0.5);
    double tm = (t0 + t1) / 2;
    visit(g1, w1, t0, tm, depth + 1);
    visit(g2, w2, tm, t1, depth + 1);
  }

 private:
  void keep(double t0, double t1) {
    // Exact equality is enough: both halves get the same `tm`, so touching ranges share a
    // bit-identical end. An untouched segment therefore comes back as the single range 0 to 1.
    if (!kept_.empty() && kept_.back().t1 == t0)
      kept_.back().t1 = t1;
    else
      kept_.push_back({t0, t1});
  }

  Point p0_, p1_;
  double r_, h_;
  std::uint64_t visits_ = 0;
  std::vector<Interval> kept_;
};

// Gathers the kept pieces into fragment marks within the budgets of one erase.
class Fragments {
 public:
  Fragments(const Mark& mark, EraseFragmentLimits limits, std::uint64_t metadataCharge)
      : mark_(mark), limits_(limits), charge_(metadataCharge) {}

  std::size_t lastSize() const { return out_.back().points.size(); }

  void begin(Point start, double w0, double dashPhase) {
    // Room for four points is asked for because the piece appended next adds three to the start
    // point. The limits are compared by subtraction, as a sum could overflow when a limit is the
    // largest 64-bit value; the totals never exceed their limits, so the differences do not wrap.
    require(out_.size() < limits_.maxFragments && charge_ <= limits_.maxMetadataBytes - metadata_ &&
                limits_.maxPoints - points_ >= 4,
            "Partial erase fragment budget reached; use a shorter gesture");
    Mark f;
    f.tool = mark_.tool;
    f.page = mark_.page;
    f.style = mark_.style;
    if (mark_.style.pattern != 0) f.style.dashPhase = dashPhase;
    f.points = {start};
    f.smoothing = InkSmoothing::cubic;
    // Holds only the start until `finish` computes the real bounds.
    f.bounds = {start.x, start.y, start.x, start.y};
    if (!mark_.widthFactors.empty()) f.widthFactors = {w0};
    f.pencil = mark_.pencil;
    f.groupId = mark_.groupId;
    f.stickyParent = mark_.stickyParent;
    f.legacyMetadata = mark_.legacyMetadata;
    out_.push_back(std::move(f));
    points_ += 1;
    metadata_ += charge_;
  }

  // Needs an open fragment from `begin`. The start of `s` is not stored, since it is already the
  // fragment's last point.
  void append(const CubicSegment& s, const CubicSegment& w) {
    require(limits_.maxPoints - points_ >= 3, "Partial erase point limit reached");
    Mark& f = out_.back();
    f.points.insert(f.points.end(), {s.control1, s.control2, s.end});
    if (!mark_.widthFactors.empty()) f.widthFactors.insert(f.widthFactors.end(), {w.control1.x, w.control2.x, w.end.x});
    points_ += 3;
  }

  // Call once, at the end: it moves the list out.
  std::vector<Mark> finish() {
    for (Mark& f : out_) f.bounds = normalizedInkBounds(f.points, InkSmoothing::cubic);
    if (!out_.empty()) out_.front().id = mark_.id;
    return std::move(out_);
  }

 private:
  const Mark& mark_;
  EraseFragmentLimits limits_;
  std::uint64_t charge_;
  std::uint64_t points_ = 0;
  std::uint64_t metadata_ = 0;
  std::vector<Mark> out_;
};

EraseFragmentLimits admitted(EraseFragmentLimits limits) {
  require(limits.admission <= static_cast<std::uint32_t>(DrawingAdmission::complete), "Invalid erase admission");
  if (limits.admission == static_cast<std::uint32_t>(DrawingAdmission::standard)) {
    limits.maxFragments = std::min(limits.maxFragments, kInteractiveFragments);
    limits.maxPoints = std::min(limits.maxPoints, kInteractivePoints);
    limits.maxMetadataBytes = std::min(limits.maxMetadataBytes, kInteractiveMetadataBytes);
  }
  return limits;
}

bool inRange(double v, double low, double high) { return v >= low && v <= high; }

}  // namespace

std::optional<std::vector<Mark>> eraseInkSweep(const Mark& mark, Point from, Point to, PageSize size, double r,
                                               EraseFragmentLimits limits) {
  require(!mark.pen.has_value(), "Profiled Pen partial erase is not integrated yet");
  require(std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(to.x) && std::isfinite(to.y) &&
              inRange(size.width, 0, kMaxPageSide) && size.width > 0 && inRange(size.height, 0, kMaxPageSide) &&
              size.height > 0 && inRange(r, 0, kMaxRadius),
          "Invalid partial erase geometry");
  if (!isCut(mark.tool)) return std::nullopt;
  // Settles a miss before any segment is built.
  if (!hitTestSweep(mark, from, to, size, r)) return std::nullopt;
  Point p0 = toPoints(from, size), p1 = toPoints(to, size);
  for (double v : {p0.x, p0.y, p1.x, p1.y})
    require(inRange(v, -kMaxSweepCoordinate, kMaxSweepCoordinate), "Partial erase coordinates exceed limit");

  bool profiled = !mark.widthFactors.empty();
  std::vector<CubicSegment> widths;
  if (profiled) widths = inkWidthSegments(mark.widthFactors, mark.smoothing);
  std::vector<CubicSegment> segments = inkSegments(mark.points, mark.smoothing);
  double h = mark.style.width / 2;
  // A dot cannot be divided: it goes as a whole, giving an empty list, or stays, giving no result.
  if (mark.points.size() == 1) {
    double f = profiled ? mark.widthFactors[0] : 1;
    if (distance(toPoints(mark.points[0], size), p0, p1) <= h * f + r) return std::vector<Mark>{};
    return std::nullopt;
  }

  limits = admitted(limits);
  bool complete = limits.admission == static_cast<std::uint32_t>(DrawingAdmission::complete);
  Fragments fragments(mark, limits, legacyMetadataStorageCharge(mark.legacyMetadata));
  bool patterned = mark.style.pattern != 0;
  double period = 0;
  if (patterned) {
    auto [dash, gap] = strokeDashes(mark.style);
    period = dash + gap;
  }
  Cutter cutter(p0, p1, r, h);
  // Stands in for a missing width profile, with factor 1 along the whole segment.
  const CubicSegment constant{{1, 0}, {1, 0}, {1, 0}, {1, 0}};
  std::uint64_t lengthCounter = 0;
  double travelled = 0;
  bool continuing = false;
  bool changed = false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // Under `complete` both work budgets start afresh for each segment, so a long stroke is not
    // refused for its length alone.
    cutter.startSegment(complete);
    if (complete) lengthCounter = 0;
    const CubicSegment& w = profiled ? widths[i] : constant;
    CubicSegment g = inPoints(segments[i], size);
    double segmentLength = patterned ? cubicLength(g, lengthCounter) : 0;
    cutter.visit(g, w, 0, 1, 0);
    const std::vector<Interval>& kept = cutter.kept();
    if (!(kept.size() == 1 && kept[0].t0 == 0 && kept[0].t1 == 1)) changed = true;
    for (const Interval& k : kept) {
      CubicSegment s = piece(segments[i], k.t0, k.t1);
      CubicSegment ws = piece(w, k.t0, k.t1);
      // A piece joins the open fragment only if it starts its segment and the previous one was
      // kept to its end. Under `standard` a full fragment is closed as well: sizes run 1, 4, 7 and
      // so on, so 24574 still takes a piece and 24577 does not.
      bool extend = k.t0 == 0 && continuing && !(!complete && fragments.lastSize() >= kFragmentSplitPoints);
      if (!extend) {
        double phase = 0;
        if (patterned) {
          double before = k.t0 > 0 ? cubicLength(splitCubic(g, k.t0).first, lengthCounter) : 0;
          // The dash pattern goes on as if nothing had been cut. With a period of 10, a phase of 0
          // and 23 points of stroke before the fragment, it starts at phase 3.
          phase = std::fmod(mark.style.dashPhase + travelled + before, period);
        }
        fragments.begin(s.start, ws.start.x, phase);
      }
      fragments.append(s, ws);
      continuing = k.t1 == 1;
    }
    // With no range kept the loop above did not run, so the flag would still hold the previous
    // segment's value and bridge the gap.
    if (kept.empty()) continuing = false;
    travelled += segmentLength;
  }
  // Fragments may have been built by now, but a stroke kept in full is reported as unchanged.
  if (!changed) return std::nullopt;
  return fragments.finish();
}

}  // namespace tolvo_pdf::drawing
