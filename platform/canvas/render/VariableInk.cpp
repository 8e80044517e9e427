/*
 * Draws a stroke of varying width as many overlapping disks and quads in one flat colour.
 * `drawVariableInk` checks the input, converts the points to page points and settles the clip,
 * then tries `drawWhole`, which holds the full ribbon in memory. Strokes that are too long or too
 * complex for that go to `drawStreamed`. Both map pieces with `PieceMapper` and paint through
 * `drawPieces`, and both map every piece before painting, so an overflow throws while the target
 * is still untouched.
 */
#include "platform/canvas/render/VariableInk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/InkRibbon.h"
#include "platform/canvas/render/Painting.h"
#include "platform/canvas/render/TransparencyLayer.h"

namespace tolvo_pdf::macos {

namespace {

// View units added on each side of the clip for culling, so a piece just outside it that could
// still tint edge pixels through antialiasing is kept.
constexpr double kCullGrowth = 2;
constexpr const char* kViewportOverflow = "Variable ink viewport overflow";
constexpr const char* kRadiusOverflow = "Variable ink radius overflow";
// What the whole ribbon refuses although the stroke is valid: such a stroke is drawn from the stream instead.
constexpr const char* kWholeRibbonLimits[] = {"Variable ink geometry limit reached",
                                              "Variable ink subdivision limit reached"};

bool inRange(double v, double low, double high) { return v >= low && v <= high; }

// The member-by-member order serves `std::sort`, `std::unique` and `std::set`, so only exactly
// equal disks count as duplicates. NaN would break that order; `PieceMapper` lets only finite
// values through.
struct ViewDisk {
  double x = 0;
  double y = 0;
  double radius = 0;
  auto operator<=>(const ViewDisk&) const = default;
};
using ViewQuad = std::array<double, 8>;

void checkRendering(const StrokeStyle& style, double zoom, PageSize page, int rotation) {
  const bool valid = inRange(style.red, 0, 1) && inRange(style.green, 0, 1) && inRange(style.blue, 0, 1) &&
                     inRange(style.opacity, 0.05, 1) && style.pattern == 0 && style.dashPhase == 0 &&
                     std::isfinite(zoom) && zoom > 0 && std::isfinite(page.width) && page.width > 0 &&
                     std::isfinite(page.height) && page.height > 0 && rotation >= 0 && rotation <= 3;
  require(valid, "Invalid variable ink rendering");
}

// The sums are tested too, as two finite values can add up to infinity: 1e308 + 1e308 does.
bool finiteRect(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()) &&
         std::isfinite(r.x() + r.width()) && std::isfinite(r.y() + r.height());
}

// Maps ribbon pieces from page points to view units, with the overflow checks of every piece.
class PieceMapper {
 public:
  PieceMapper(const viewer::Box& box, PageSize page, int rotation, double zoom)
      : box_(box), page_(page), rotation_(rotation), zoom_(zoom) {}

  ViewDisk disk(const InkDisk& d) const {
    const QPointF c = point(d.center);
    const double radius = zoom_ * d.radius;
    // Covers the values used later: `fillDisk` needs the diameter and `meets` the disk's four
    // extremes.
    const bool finite = std::isfinite(radius) && std::isfinite(2 * radius) && std::isfinite(c.x() - radius) &&
                        std::isfinite(c.x() + radius) && std::isfinite(c.y() - radius) && std::isfinite(c.y() + radius);
    require(finite, kRadiusOverflow);
    return {c.x(), c.y(), radius};
  }

  // Corners are stored flat as x, y pairs, so corner 2 is at indexes 4 and 5.
  ViewQuad quad(const std::array<Point, 4>& q) const {
    ViewQuad out;
    for (std::size_t i = 0; i < 4; ++i) {
      const QPointF p = point(q[i]);
      out[2 * i] = p.x();
      out[2 * i + 1] = p.y();
    }
    return out;
  }

 private:
  QPointF point(Point p) const {
    // Undoes the scaling by page size in `drawVariableInk`, since `pageUnitToView` takes unit
    // coordinates.
    const Point v = viewer::pageUnitToView(box_, rotation_, {p.x / page_.width, p.y / page_.height});
    require(std::isfinite(v.x) && std::isfinite(v.y), kViewportOverflow);
    return {v.x, v.y};
  }

  viewer::Box box_;
  PageSize page_;
  int rotation_;
  double zoom_;
};

// Compares the disk's bounding square, touching edges included. Near a corner it may keep a disk
// that does not reach the rectangle, which costs a fill but never loses ink.
bool meets(const ViewDisk& d, const QRectF& q) {
  return d.x + d.radius >= q.left() && d.x - d.radius <= q.right() && d.y + d.radius >= q.top() &&
         d.y - d.radius <= q.bottom();
}

bool meets(const ViewQuad& v, const QRectF& q) {
  const double minX = std::min({v[0], v[2], v[4], v[6]});
  const double maxX = std::max({v[0], v[2], v[4], v[6]});
  const double minY = std::min({v[1], v[3], v[5], v[7]});
  const double maxY = std::max({v[1], v[3], v[5], v[7]});
  return maxX >= q.left() && minX <= q.right() && maxY >= q.top() && minY <= q.bottom();
}

void fillQuad(QPainter& painter, const ViewQuad& v, const QColor& colour) {
  QPainterPath path;
  path.moveTo(v[0], v[1]);
  path.lineTo(v[2], v[3]);
  path.lineTo(v[4], v[5]);
  path.lineTo(v[6], v[7]);
  path.closeSubpath();
  path.setFillRule(Qt::WindingFill);
  painter.fillPath(path, colour);
}

void fillDisk(QPainter& painter, const ViewDisk& d, const QColor& colour) {
  painter.fillPath(render::circlePath({d.x, d.y}, 2 * d.radius), colour);
}

// Everything one stroke needs to be drawn: the clip, the cull rectangle and the flat colour.
struct InkSetup {
  QRectF clip;
  QRectF cull;
  QColor colour;
  double opacity = 1;
};

// Runs `fill` with a painter clipped to the stroke's rectangle; below full opacity, inside one layer.
template <typename Fill>
void drawPieces(QPainter& painter, const InkSetup& setup, Fill fill) {
  render::PainterState state(painter);
  // Has to come before the layer, which sizes its raster by the painter's clip.
  painter.setClipRect(setup.clip, Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool translucent = setup.opacity < 1;
  // At opacity 0.5, two overlapping pieces painted directly would reach 0.75 where they meet;
  // inside the layer they are opaque and fade once. At full opacity overlaps cannot show, so the
  // layer stays inactive.
  TransparencyLayer layer(painter, setup.clip.adjusted(-2, -2, 2, 2), setup.opacity, translucent);
  fill(layer.painter());
  layer.end();
}

// The stroke from one ribbon in memory: culled, sorted, without duplicates.
bool drawWhole(QPainter& painter, std::span<const Point> page, std::span<const double> factors,
               const StrokeStyle& style, InkSmoothing smoothing, const PieceMapper& map, const InkSetup& setup,
               bool culls) {
  // The result is false only when building the ribbon hits a known limit, before the painter is
  // touched, so the caller can start again by streaming.
  InkRibbon ribbon;
  try {
    ribbon = variableInkRibbon(page, factors, smoothing, style.width, kVariableInkTolerance);
  } catch (const Error& error) {
    for (const char* limit : kWholeRibbonLimits) {
      // Limits are recognised by their exact text, so the messages listed above have to match
      // those of the ribbon builder; any other error is passed on.
      if (std::strcmp(error.what(), limit) == 0) return false;
    }
    throw;
  }
  std::vector<ViewDisk> disks;
  disks.reserve(ribbon.disks.size());
  for (const InkDisk& d : ribbon.disks) disks.push_back(map.disk(d));
  std::vector<ViewQuad> quads;
  quads.reserve(ribbon.quads.size());
  for (const auto& q : ribbon.quads) quads.push_back(map.quad(q));
  // Without a dirty rectangle the clip is the whole page box, and the clip alone trims what lies
  // outside.
  if (culls) {
    std::erase_if(disks, [&](const ViewDisk& d) { return !meets(d, setup.cull); });
    std::erase_if(quads, [&](const ViewQuad& q) { return !meets(q, setup.cull); });
    // Nothing visible still counts as drawn: false would make the caller stream the stroke for no
    // gain.
    if (disks.empty() && quads.empty()) return true;
  }
  // Sorting brings equal pieces together, as `std::unique` removes only neighbours. The changed
  // order does not show, because all pieces share one opaque colour.
  std::sort(disks.begin(), disks.end());
  disks.erase(std::unique(disks.begin(), disks.end()), disks.end());
  std::sort(quads.begin(), quads.end());
  quads.erase(std::unique(quads.begin(), quads.end()), quads.end());
  drawPieces(painter, setup, [&](QPainter& ink) {
    for (const ViewQuad& q : quads) fillQuad(ink, q, setup.colour);
    for (const ViewDisk& d : disks) fillDisk(ink, d, setup.colour);
  });
  return true;
}

// The stroke streamed twice: first every piece is mapped as a check, then the pieces are drawn batch by batch.
void drawStreamed(QPainter& painter, std::span<const Point> page, std::span<const double> factors,
                  const StrokeStyle& style, InkSmoothing smoothing, const PieceMapper& map, const InkSetup& setup) {
  // A dry run whose mapped pieces are dropped; it exists for the overflow errors. The second pass
  // has to use the same arguments, so that it meets the pieces checked here.
  visitVariableInkRibbon(
      page, factors, smoothing, style.width,
      [&](const InkRibbon& batch) {
        for (const InkDisk& d : batch.disks) map.disk(d);
        for (const auto& q : batch.quads) map.quad(q);
      },
      kVariableInkTolerance, kVariableInkBatch);
  // Equal pieces can arrive in different batches, so those already drawn are remembered for the
  // whole stroke.
  std::set<ViewQuad> drawnQuads;
  std::set<ViewDisk> drawnDisks;
  drawPieces(painter, setup, [&](QPainter& ink) {
    visitVariableInkRibbon(
        page, factors, smoothing, style.width,
        [&](const InkRibbon& batch) {
          for (const auto& q : batch.quads) {
            const ViewQuad v = map.quad(q);
            // Culling comes first, so the set holds only visible pieces; `insert` reports whether
            // the quad is new.
            if (meets(v, setup.cull) && drawnQuads.insert(v).second) fillQuad(ink, v, setup.colour);
          }
          for (const InkDisk& d : batch.disks) {
            const ViewDisk v = map.disk(d);
            if (meets(v, setup.cull) && drawnDisks.insert(v).second) fillDisk(ink, v, setup.colour);
          }
        },
        kVariableInkTolerance, kVariableInkBatch);
  });
}

}  // namespace

void drawVariableInk(QPainter& painter, std::span<const Point> points, std::span<const double> widthFactors,
                     const StrokeStyle& style, InkSmoothing smoothing, const viewer::Box& box, PageSize pageSize,
                     int rotation, double zoom, const std::optional<QRectF>& dirty) {
  checkRendering(style, zoom, pageSize, rotation);
  // The bounds are not used; the call matters only for an error it may throw.
  normalizedInkBounds(points, smoothing);
  std::vector<Point> page;
  page.reserve(points.size());
  // Widths are in page points, so the centre line has to be as well; in unit coordinates a disk
  // would be distorted on a page that is not square. On a 600 by 800 page, (0.5, 0.5) becomes
  // (300, 400).
  for (Point p : points) page.push_back({p.x * pageSize.width, p.y * pageSize.height});

  const QRectF pageBox = render::toRect(box);
  require(finiteRect(pageBox) && box.width > 0 && box.height > 0, "Invalid variable ink viewport");
  QRectF clip = pageBox;
  if (dirty) {
    require(finiteRect(*dirty) && dirty->width() >= 0 && dirty->height() >= 0, "Invalid variable ink dirty region");
    if (!render::meets(pageBox, *dirty)) return;
    clip = pageBox & *dirty;
  }
  // The colour is opaque and the stroke's opacity travels separately, for `drawPieces` to apply
  // once.
  const InkSetup setup{clip, clip.adjusted(-kCullGrowth, -kCullGrowth, kCullGrowth, kCullGrowth),
                       render::rgba(style.red, style.green, style.blue, 1), style.opacity};
  const PieceMapper map(box, pageSize, rotation, zoom);
  // A stroke above the point limit skips the whole ribbon altogether; a shorter one falls through
  // to streaming only when `drawWhole` returns false.
  if (points.size() <= kMaxWholeRibbonPoints &&
      drawWhole(painter, page, widthFactors, style, smoothing, map, setup, dirty.has_value())) {
    return;
  }
  drawStreamed(painter, page, widthFactors, style, smoothing, map, setup);
}

}  // namespace tolvo_pdf::macos
