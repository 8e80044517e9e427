/*
 * Moves, turns and rescales a selection as one body. Moving and resizing derive one map from the
 * union box of the marks and apply it to each copy. Rotation turns every outline first, measures
 * the turned union, and only then shifts all marks by one common offset, so their layout is kept.
 * Marks are stored in page units from 0 to 1, while rotation goes through points and back. The
 * input span is never written; a throw part way through leaves the caller's marks as they were.
 */
#include "core/drawing/SelectionTransform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/drawing/DirectManipulation.h"
#include "core/drawing/PageSpace.h"
#include "core/drawing/SelectionStyle.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/InkRibbon.h"

namespace tolvo_pdf::drawing {
namespace {

// In points. A double near 1e7 still resolves about 2e-9, finer than the fit slack, so subtracting
// the pivot and adding it back costs little accuracy.
constexpr double kMaxPivot = 1e7;
constexpr double kNoRotation = 1e-12;
// Lets a selection as large as the page turn by half a turn although rounding makes its extent a
// hair too big.
constexpr double kFitSlackPoints = 1e-8;

bool sampledStroke(Tool tool) {
  return tool == Tool::pen || tool == Tool::marker || tool == Tool::tape || tool == Tool::pencil;
}

// The cubic path of a sampled list: its first value, then two controls and an end per segment.
template <typename Segments, typename Take>
void appendSegments(const Segments& segments, Take take) {
  // Path points and width factors both pass through this loop, which is what gives the two lists
  // the same layout.
  for (const CubicSegment& s : segments) {
    take(s.control1);
    take(s.control2);
    take(s.end);
  }
}

// Starts inverted, so the first box taken replaces all four sides.
struct Extent {
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  void take(const TextBox& b) {
    minX = std::min(minX, b.left);
    minY = std::min(minY, b.top);
    maxX = std::max(maxX, b.right);
    maxY = std::max(maxY, b.bottom);
  }
};

// The shift that brings [low, high] back into [0, side].
double overhang(double low, double high, double side) {
  // With low = -3 the shift is 3. The caller has already checked that the span fits, so at most
  // rounding slack can stick out on both ends; the low end then wins.
  if (low < 0) return -low;
  if (high > side) return side - high;
  return 0;
}

}  // namespace

// Works in place. The profiled pen is refused before the cubic test, so such a stroke throws even
// when its path is already cubic.
void explicitGeometry(Mark& mark) {
  require(!mark.pen, "Profiled Pen rotation is not integrated yet");
  if (mark.smoothing == InkSmoothing::cubic) return;
  if (mark.tool == Tool::rectangle || mark.tool == Tool::ellipse) {
    PathKind kind = mark.tool == Tool::rectangle ? PathKind::rectangle : PathKind::ellipse;
    mark.points = shapeCubicPath(kind, mark.points.front(), mark.points.back());
    mark.smoothing = InkSmoothing::cubic;
    return;
  }
  if (!sampledStroke(mark.tool)) return;

  std::vector<CubicSegment> segments = inkSegments(mark.points, mark.smoothing);
  std::vector<Point> path;
  // Four segments give 13 points: the start and three per segment.
  path.reserve(1 + 3 * segments.size());
  path.push_back(mark.points.front());
  appendSegments(segments, [&](Point p) { path.push_back(p); });
  // Widths are smoothed like the points; the factor travels in the x of each control point.
  if (!mark.widthFactors.empty()) {
    std::vector<CubicSegment> widths = inkWidthSegments(mark.widthFactors, mark.smoothing);
    std::vector<double> factors;
    factors.reserve(path.size());
    factors.push_back(mark.widthFactors.front());
    appendSegments(widths, [&](Point p) { factors.push_back(p.x); });
    mark.widthFactors = std::move(factors);
  }
  mark.points = std::move(path);
  // Changed last, because both segment calls above must see the smoothing under which the samples
  // were stored.
  mark.smoothing = InkSmoothing::cubic;
}

TextBox selectionBounds(std::span<const Mark> marks) {
  // Callers also rely on this function for its checks: a non-empty selection on a single page.
  require(!marks.empty(), "No drawings selected");
  TextBox b = marks.front().bounds;
  for (const Mark& mark : marks) {
    require(mark.page == marks.front().page, "Selection spans multiple pages");
    b.left = std::min(b.left, mark.bounds.left);
    b.top = std::min(b.top, mark.bounds.top);
    b.right = std::max(b.right, mark.bounds.right);
    b.bottom = std::max(b.bottom, mark.bounds.bottom);
  }
  return b;
}

std::vector<Mark> translatedSelection(std::span<const Mark> marks, Point offset) {
  require(finitePoint(offset), "Invalid selection translation");
  TextBox b = selectionBounds(marks);
  // A selection starting at 0.1 and moved by -0.3 moves by -0.1. The clamp uses the union box, so
  // all marks stop together instead of each at its own edge.
  if (offset.x < -b.left) {
    offset.x = -b.left;
  } else if (offset.x > 1 - b.right) {
    offset.x = 1 - b.right;
  }
  if (offset.y < -b.top) {
    offset.y = -b.top;
  } else if (offset.y > 1 - b.bottom) {
    offset.y = 1 - b.bottom;
  }
  std::vector<Mark> out;
  out.reserve(marks.size());
  for (const Mark& mark : marks) out.push_back(translated(mark, offset));
  return out;
}

SelectionRotationResult rotateSelection(std::span<const Mark> marks, PageSize page, double radians, Point pivot) {
  require(selectionStyleSummary(marks).canRotate && usablePageSize(page) && std::isfinite(radians),
          "This selection cannot be rotated");
  // Called only for its check that the marks share a page; one `page` size serves them all.
  selectionBounds(marks);
  require(finitePoint(pivot) && std::fabs(pivot.x) <= kMaxPivot && std::fabs(pivot.y) <= kMaxPivot,
          "Invalid selection rotation pivot");
  // Wraps to the shortest equal turn: 3/2 pi becomes -1/2 pi.
  double angle = std::remainder(radians, 2 * std::numbers::pi);
  double s = std::sin(angle), c = std::cos(angle);

  SelectionRotationResult result{{marks.begin(), marks.end()}, {pivot, {0, 0}, 0}};
  // Without a turn the marks keep their stored form and are not converted to cubic paths.
  if (std::fabs(angle) < kNoRotation) return result;

  // Turn every outline in points and measure the union before anything is shifted.
  std::vector<std::vector<Point>> turned;
  turned.reserve(result.marks.size());
  Extent extent;
  for (Mark& mark : result.marks) {
    // Must precede the turning: two turned corners of a rectangle would merely span another
    // upright box. It also fixes the point count that the second loop relies on.
    explicitGeometry(mark);
    std::vector<Point> points;
    points.reserve(mark.points.size());
    for (const Point& p : mark.points) {
      double dx = p.x * page.width - pivot.x, dy = p.y * page.height - pivot.y;
      points.push_back({pivot.x + (c * dx - s * dy), pivot.y + (s * dx + c * dy)});
    }
    extent.take(inkBounds(points, mark.smoothing));
    turned.push_back(std::move(points));
  }
  // Only the size is tested here, since a position off the page is cured by the shift below.
  if (extent.maxX - extent.minX > page.width + kFitSlackPoints ||
      extent.maxY - extent.minY > page.height + kFitSlackPoints)
    throw RotationFitError();
  double dx = overhang(extent.minX, extent.maxX, page.width);
  double dy = overhang(extent.minY, extent.maxY, page.height);

  for (std::size_t i = 0; i < result.marks.size(); ++i) {
    Mark& mark = result.marks[i];
    if (mark.pencil) {
      // The whole motion as an affine map in page units: the image of (0, 0) and of both unit
      // axes. On a 600 by 800 page a quarter turn sends the x axis to (0, 0.75) and the y axis to
      // (-1.333, 0).
      Point origin{(pivot.x - c * pivot.x + s * pivot.y + dx) / page.width,
                   (pivot.y - s * pivot.x - c * pivot.y + dy) / page.height};
      mark.pencil->frame = transformedPencilTextureFrame(mark.pencil->frame, origin, {c, s * page.width / page.height},
                                                         {-s * page.height / page.width, c});
    }
    bool cubic = mark.smoothing == InkSmoothing::cubic;
    for (std::size_t k = 0; k < mark.points.size(); ++k) {
      Point p{(turned[i][k].x + dx) / page.width, (turned[i][k].y + dy) / page.height};
      // Removes rounding overshoot at the edge. Cubic control points may lie off the page while
      // the curve stays on it, so clamping them would bend the curve.
      if (!cubic) p = {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)};
      mark.points.edit()[k] = p;
    }
    clampPolygonOntoPage(mark);
    // Taken after the last change to the points, so that the box describes what is stored.
    mark.bounds = normalizedInkBounds(mark.points, mark.smoothing);
  }
  result.transform = {pivot, {dx, dy}, angle};
  return result;
}

SelectionRotationResult rotateSelection(std::span<const Mark> marks, PageSize page, double radians) {
  TextBox b = selectionBounds(marks);
  // A box from 0.2 to 0.6 on a page 600 wide puts the pivot at x = 240.
  Point pivot{page.width * (b.left + b.right) / 2, page.height * (b.top + b.bottom) / 2};
  return rotateSelection(marks, page, radians, pivot);
}

std::vector<Mark> rotatedSelection(std::span<const Mark> marks, PageSize page, double radians) {
  return rotateSelection(marks, page, radians).marks;
}

Point SelectionRotationTransform::apply(Point p) const {
  require(finitePoint(p) && finitePoint(pivot) && finitePoint(offset) && std::isfinite(radians),
          "Invalid rotation transform");
  double s = std::sin(radians), c = std::cos(radians);
  double dx = p.x - pivot.x, dy = p.y - pivot.y;
  Point out{offset.x + (pivot.x + c * dx - s * dy), offset.y + (pivot.y + s * dx + c * dy)};
  require(finitePoint(out), "Rotation transform exceeds coordinate range");
  return out;
}

std::vector<Mark> resizedSelection(std::span<const Mark> marks, const TextBox& target) {
  TextBox b = selectionBounds(marks);
  double bw = b.right - b.left, bh = b.bottom - b.top;
  double tw = target.right - target.left, th = target.bottom - target.top;
  // NaN and infinity fail here, as does squashing a side that has length to zero, which could not
  // be undone by a later resize.
  bool valid = std::isfinite(target.left) && std::isfinite(target.top) && std::isfinite(target.right) &&
               std::isfinite(target.bottom) && target.left >= 0 && target.left <= target.right && target.right <= 1 &&
               target.top >= 0 && target.top <= target.bottom && target.bottom <= 1 && !(bw > 0 && tw == 0) &&
               !(bh > 0 && th == 0);
  require(valid, "Invalid selection resize");
  // A side without length has no ratio; 1 leaves that axis unscaled.
  double sx = bw > 0 ? tw / bw : 1;
  double sy = bh > 0 ? th / bh : 1;
  // Mapping 0.2..0.6 onto 0.1..0.9 takes 0.4 to 0.5. The clamp catches rounding just outside the
  // page.
  auto mapX = [&](double x) {
    return std::clamp(bw > 0 ? target.left + (x - b.left) / bw * tw : target.left, 0.0, 1.0);
  };
  auto mapY = [&](double y) { return std::clamp(bh > 0 ? target.top + (y - b.top) / bh * th : target.top, 0.0, 1.0); };

  std::vector<Mark> out;
  out.reserve(marks.size());
  for (const Mark& mark : marks) {
    const TextBox& m = mark.bounds;
    Mark copy = resized(mark, {mapX(m.left), mapY(m.top), mapX(m.right), mapY(m.bottom)});
    if (copy.pencil) {
      // The same map as mapX and mapY in origin and axes form, applied to the source mark's frame
      // so that it counts exactly once.
      copy.pencil->frame = transformedPencilTextureFrame(
          mark.pencil->frame, {target.left - sx * b.left, target.top - sy * b.top}, {sx, 0}, {0, sy});
    }
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace tolvo_pdf::drawing
