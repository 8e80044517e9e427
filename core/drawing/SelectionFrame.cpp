/*
 * Resizes marks along the edges of a possibly rotated or skewed parallelogram. `FrameBasis`
 * validates such a frame and converts between page points and frame coordinates; the resizing
 * functions convert each point, scale it in frame coordinates and convert it back, so that
 * stretching follows the frame rather than the page axes. Results are built on copies, and
 * outlines are checked against the page before the new bounds are stored.
 */
#include "core/drawing/SelectionFrame.h"

#include <algorithm>
#include <cmath>

#include "core/drawing/DirectManipulation.h"
#include "core/drawing/PageSpace.h"
#include "core/drawing/SelectionStyle.h"
#include "core/drawing/SelectionTransform.h"
#include "core/drawing/geometry/InkPath.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr double kMaxFrameCoordinate = 8;
// Relative to the product of the edge lengths, so it limits the sine of the angle between the
// edges whatever their size.
constexpr double kParallelSlack = 1e-10;
constexpr double kParallelogramSlack = 1e-9;
constexpr double kCanonicalSlack = 1e-7;
constexpr double kSameSize = 1e-8;
constexpr double kMinShapeSide = 1;
constexpr double kMinFrameExtent = 1e-8;
constexpr double kNoDrag = 1e-12;
// How far an outline may stray past the page edge, as the ink bounds allow.
constexpr double kPageSlack = 1e-10;
// A start point and four cubic pieces of three points each: 1 + 4 * 3.
constexpr std::size_t kClosedShapePoints = 13;

const char* const kShapeDoesNotFit =
    "This size does not fit here. Move the shape away from the page edge or use a smaller size.";

Point plus(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point times(Point a, double k) { return {a.x * k, a.y * k}; }
double length(Point a) { return std::hypot(a.x, a.y); }

// The validated basis of a frame: its origin and its two edge vectors.
struct FrameBasis {
  Point origin;
  Point firstAxis;
  Point secondAxis;
  double determinant = 0;

  explicit FrameBasis(const SelectionFrame& frame) {
    for (const Point& p : frame.corners)
      require(std::fabs(p.x) <= kMaxFrameCoordinate && std::fabs(p.y) <= kMaxFrameCoordinate,
              "Invalid selection frame");
    origin = frame.corners[0];
    firstAxis = minus(frame.corners[1], origin);
    secondAxis = minus(frame.corners[3], origin);
    determinant = firstAxis.x * secondAxis.y - secondAxis.x * firstAxis.y;
    // The product of the edge lengths, which equals the true area only for perpendicular edges; it
    // serves as the scale for the parallel test.
    double area = length(firstAxis) * length(secondAxis);
    bool degenerate = area == 0 || std::fabs(determinant) <= area * kParallelSlack ||
                      length(minus(frame.corners[2], plus(plus(origin, firstAxis), secondAxis))) > kParallelogramSlack;
    require(!degenerate, "Degenerate selection frame");
  }

  /// Frame coordinates (s, t) of a page point.
  Point coordinates(Point p) const {
    // Solves p = origin + s * firstAxis + t * secondAxis by determinants. With origin (0.2, 0.2),
    // axes (0.4, 0) and (0, 0.2), the point (0.4, 0.3) gives s = 0.04 / 0.08 = 0.5 and t = 0.04 /
    // 0.08 = 0.5. The constructor has ruled out a zero determinant.
    Point d = minus(p, origin);
    return {(d.x * secondAxis.y - d.y * secondAxis.x) / determinant,
            (firstAxis.x * d.y - firstAxis.y * d.x) / determinant};
  }

  /// The page point of frame coordinates (s, t).
  Point point(Point st) const { return plus(plus(origin, times(firstAxis, st.x)), times(secondAxis, st.y)); }
};

bool onPage(const TextBox& b) {
  return b.left >= -kPageSlack && b.top >= -kPageSlack && b.right <= 1 + kPageSlack && b.bottom <= 1 + kPageSlack;
}

std::optional<SelectionFrame> frameCorners(const Mark& mark) {
  const std::vector<Point>& p = mark.points;
  if (mark.smoothing == InkSmoothing::cubic) {
    if (p.size() != kClosedShapePoints) return std::nullopt;
    if (mark.tool == Tool::rectangle) return SelectionFrame{{p[0], p[3], p[6], p[9]}};
    // An ellipse passes through the middles of its frame's sides, so the corners are rebuilt from
    // the centre and two half axes. Points 0, 3 and 6 at (1, 0.5), (0.5, 1) and (0, 0.5) give the
    // unit square.
    Point c = times(plus(p[0], p[6]), 0.5);
    Point a = minus(p[0], c), b = minus(p[3], c);
    return SelectionFrame{{minus(minus(c, a), b), minus(plus(c, a), b), plus(plus(c, a), b), plus(minus(c, a), b)}};
  }
  if (p.size() != 2) return std::nullopt;
  // The two stored points may be any opposite corners; sorting puts the top-left corner first.
  double minX = std::min(p[0].x, p[1].x), maxX = std::max(p[0].x, p[1].x);
  double minY = std::min(p[0].y, p[1].y), maxY = std::max(p[0].y, p[1].y);
  return SelectionFrame{{Point{minX, minY}, Point{maxX, minY}, Point{maxX, maxY}, Point{minX, maxY}}};
}

// Whether every point of a cubic outline is the image, under the frame, of the canonical outline's point.
bool affineImageOfCanonical(const Mark& mark, const FrameBasis& basis) {
  // The frame is derived from a few points only, so the others must be checked against it as well.
  // Relies on `frameCorners` having accepted the point count, since `mark.points` is indexed by
  // the canonical outline.
  PathKind kind = mark.tool == Tool::rectangle ? PathKind::rectangle : PathKind::ellipse;
  std::vector<Point> canonical = shapeCubicPath(kind, {0, 0}, {1, 1});
  for (std::size_t k = 0; k < canonical.size(); ++k) {
    Point st = basis.coordinates(mark.points[k]);
    if (!finitePoint(st) || !(length(minus(st, canonical[k])) <= kCanonicalSlack)) return false;
  }
  return true;
}

}  // namespace

bool selectionFrameContains(const SelectionFrame& frame, Point p) {
  if (!finitePoint(p)) return false;
  Point st = FrameBasis(frame).coordinates(p);
  return st.x >= 0 && st.x <= 1 && st.y >= 0 && st.y <= 1;
}

std::optional<SelectionFrame> closedShapeFrame(const Mark& mark) {
  if (mark.tool != Tool::rectangle && mark.tool != Tool::ellipse) return std::nullopt;
  std::optional<SelectionFrame> frame = frameCorners(mark);
  if (!frame) return std::nullopt;
  // A flat shape makes `FrameBasis` throw; here that just means the mark has no frame.
  try {
    FrameBasis basis(*frame);
    if (mark.smoothing == InkSmoothing::cubic && !affineImageOfCanonical(mark, basis)) return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
  return frame;
}

std::optional<PageSize> closedShapeSize(const Mark& mark, PageSize page) {
  require(usablePageSize(page), "Invalid shape page size");
  std::optional<SelectionFrame> frame = closedShapeFrame(mark);
  if (!frame || mark.locked) return std::nullopt;
  const auto& c = frame->corners;
  // Each component is scaled before measuring because page units differ in x and y. On a 600 by
  // 800 page the edge (0.3, 0.3) measures hypot(180, 240) = 300 points.
  return PageSize{std::hypot(page.width * (c[1].x - c[0].x), page.height * (c[1].y - c[0].y)),
                  std::hypot(page.width * (c[3].x - c[0].x), page.height * (c[3].y - c[0].y))};
}

Mark resizedClosedShape(const Mark& mark, PageSize page, PageSize size) {
  std::optional<PageSize> current = closedShapeSize(mark, page);
  require(current.has_value(), "Select one editable rectangle or ellipse");
  require(size.width >= kMinShapeSide && size.width <= kMaxPageSide && size.height >= kMinShapeSide &&
              size.height <= kMaxPageSide,
          "Shape dimensions must be between 1 and 65536 pt");
  // An unchanged size returns the mark as it is, without making its geometry explicit or
  // recomputing its bounds.
  if (std::fabs(size.width - current->width) < kSameSize && std::fabs(size.height - current->height) < kSameSize)
    return mark;

  // The frame exists, since `closedShapeSize` has just measured it. The basis is taken before the
  // points are edited and stays fixed during the loop.
  FrameBasis basis(*closedShapeFrame(mark));
  Mark out = mark;
  explicitGeometry(out);
  double kx = size.width / current->width, ky = size.height / current->height;
  for (Point& p : out.points.edit()) {
    // Scaling about (0.5, 0.5) keeps the centre in place: with `kx` = 2, s = 0 goes to -0.5 and s
    // = 1 to 1.5.
    Point st = basis.coordinates(p);
    p = basis.point({0.5 + (st.x - 0.5) * kx, 0.5 + (st.y - 0.5) * ky});
  }
  require(onPage(inkBounds(out.points, out.smoothing)), kShapeDoesNotFit);
  out.bounds = normalizedInkBounds(out.points, out.smoothing);
  return out;
}

SelectionFrameResizeResult resizedSelectionInFrame(std::span<const Mark> marks, const SelectionFrame& frame,
                                                   std::uint64_t corner, Point target) {
  // A single locked mark makes `canRotate` false and so refuses the whole resize. The corner
  // number must be checked before it indexes the frame's corners below.
  bool valid = selectionStyleSummary(marks).canRotate && corner <= 3 && finitePoint(target) &&
               std::fabs(target.x) <= kMaxFrameCoordinate && std::fabs(target.y) <= kMaxFrameCoordinate;
  require(valid, "Invalid oriented resize");
  selectionBounds(marks);
  FrameBasis basis(frame);
  Point st = basis.coordinates(target);

  // Corners 0 and 3 lie at s = 0, corners 0 and 1 at t = 0; the dragged corner moves its own ends
  // and the other ends stay. Corner 0 dragged to (0.25, 0.5) gives s from 0.25 to 1 and t from 0.5
  // to 1.
  bool movesFirstEdgeStart = corner == 0 || corner == 3;
  bool movesSecondEdgeStart = corner == 0 || corner == 1;
  double s0 = movesFirstEdgeStart ? st.x : 0, s1 = movesFirstEdgeStart ? 1 : st.x;
  double t0 = movesSecondEdgeStart ? st.y : 0, t1 = movesSecondEdgeStart ? 1 : st.y;
  // Written as negated comparisons so that NaN is refused along with a crossed or collapsed frame.
  if (!(s1 - s0 > kMinFrameExtent) || !(t1 - t0 > kMinFrameExtent)) throw SelectionFrameSizeError();

  SelectionFrameResizeResult result{{marks.begin(), marks.end()}, frame};
  if (length(minus(target, frame.corners[corner])) < kNoDrag) return result;

  // M: the affine map of the page that stretches the frame onto its new extent.
  auto map = [&](Point p) {
    Point c = basis.coordinates(p);
    return basis.point({s0 + c.x * (s1 - s0), t0 + c.y * (t1 - t0)});
  };
  // An affine map is fixed by where it sends the page origin and the two unit vectors; the pencil
  // texture frame is moved by these three.
  Point image0 = map({0, 0});
  Point xImage = minus(map({1, 0}), image0), yImage = minus(map({0, 1}), image0);
  for (Mark& mark : result.marks) {
    if (mark.pencil) mark.pencil->frame = transformedPencilTextureFrame(mark.pencil->frame, image0, xImage, yImage);
    explicitGeometry(mark);
    for (Point& p : mark.points.edit()) p = map(p);
    if (!onPage(inkBounds(mark.points, mark.smoothing))) throw SelectionFrameFitError();
    // The check above leaves only overshoot of the size of `kPageSlack` to clamp. Cubic points are
    // left alone, because control points may lie off the page while the curve stays on it, and
    // moving them would bend the curve.
    if (mark.smoothing != InkSmoothing::cubic) {
      for (Point& p : mark.points.edit()) p = {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)};
    }
    clampPolygonOntoPage(mark);
    // Must come last, after all changes to the points.
    mark.bounds = normalizedInkBounds(mark.points, mark.smoothing);
  }
  // The frame takes the same map but is not clamped, so its corners may lie off the page.
  for (Point& c : result.frame.corners) c = map(c);
  static_cast<void>(FrameBasis(result.frame));  // the stretched frame must still be usable
  return result;
}

}  // namespace tolvo_pdf::drawing
