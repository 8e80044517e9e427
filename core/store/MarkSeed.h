#pragma once

// Internal to core/store: what the stored mark, its reader and the mark content digest share.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing::detail {

/// Whether a sample lies in the coordinate range of `smoothing`: 0..1, or -4..5 for explicit cubic paths, whose
/// control points may leave the page. NaN is outside.
bool sampleInRange(Point p, InkSmoothing smoothing);

/// The copy of `mark` that a stored mark's metadata archive holds: every attribute, the seed points and as many
/// width factors, page 0, no sticky parent and no pen data, as a fresh drawing store of admission 0 keeps it.
Mark seed(const Mark& mark);

/// The one-page session archive of a seed on a page of `pageSize`, under `metadataNamespace`.
std::vector<std::uint8_t> seedArchive(const Mark& seed, PageSize pageSize);

/// Turns the points of one stroke, arriving one at a time, into the cubic segments of its path, each handed to the
/// sink as soon as it is complete: the segments of `inkSegments`, without holding the path.
class InkStream {
 public:
  InkStream(InkSmoothing mode, std::uint64_t expected, std::function<void(const CubicSegment&)> sink);

  void append(Point p);
  /// Throws "Incomplete annotation ink stream" unless exactly the expected points arrived; emits the closing
  /// segment of a smoothed stroke.
  void finish();

 private:
  InkSmoothing mode_;
  std::uint64_t expected_;
  std::uint64_t count_ = 0;
  Point last_;
  Point anchor_;
  Point start_;
  Point pending_[3];
  std::function<void(const CubicSegment&)> sink_;
};

/// The union of the bounds of a stroke's segments, started from its first point.
class InkBounds {
 public:
  explicit InkBounds(Point first) : box_{first.x, first.y, first.x, first.y} {}
  /// Throws as `normalizedInkBounds` does for a curve that leaves the page.
  void add(const CubicSegment& segment);
  void add(const TextBox& box);
  const TextBox& box() const { return box_; }

 private:
  TextBox box_;
};

/// Whether each value of `a` lies within 1e-10 of the one of `b`.
bool boundsAgree(const TextBox& a, const TextBox& b);

}  // namespace tolvo_pdf::drawing::detail
