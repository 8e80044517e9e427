/*
 * Fills a stroke with graphite whose grain is fixed to the page, so it turns and scales with the
 * page. `draw` validates its input, maps the points to view units, builds nested outlines, takes a
 * texture tile from the cache in `Impl` and fills the outlines through one transparency layer.
 * `graphite` returns the same kind of brush from the same cache. In `draw` the painter's state is
 * touched only after the geometry, tile and grid checks have passed, so these can throw without
 * any drawing to undo.
 */
#include "platform/canvas/render/PencilRenderer.h"

#include <QImage>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <bit>
#include <cmath>
#include <list>
#include <vector>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "platform/canvas/render/Painting.h"
#include "platform/canvas/render/TransparencyLayer.h"

namespace tolvo_pdf::macos {

namespace {

constexpr double kMaxZoom = 1024;
constexpr double kMaxViewCoordinate = 1e7;
constexpr double kMaxTransformEntry = 1e9;
// Keeps a floor under the tile's resolution at small zooms: at texture scale 1 the side is at
// least 4 * 16 = 64 pixels.
constexpr double kMinPixelsPerUnit = 4;
// A tile spans this many texture units times the texture's scale. `tileSide`, the brush and the
// grid count in `draw` have to agree on it.
constexpr double kTileUnitsPerScale = 16;
// Relative, not absolute: a side expected to be 1000 view units may be off by 0.0001.
constexpr double kViewportTolerance = 1e-7;
constexpr const char* kViewOverflow = "Pencil view coordinate overflow";

// NaN fails both comparisons, so a range check also rejects it without a separate `isfinite`.
bool within(double v, double low, double high) { return v >= low && v <= high; }
bool finiteView(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxViewCoordinate; }

// Holds what `renderTile` depends on; an input added there needs a field here, or the cache would
// return tiles made with other values. Stroke width and opacity are left out because they act on
// the outlines and the layer, not on the tile. Fields are compared exactly.
struct TileKey {
  std::uint32_t version = 0;
  std::uint32_t seed = 0;
  double scale = 0;
  double baseOpacity = 0;
  double grainOpacity = 0;
  double red = 0;
  double green = 0;
  double blue = 0;
  std::uint64_t side = 0;
  bool operator==(const TileKey&) const = default;
};

// Has to run before `checkTextureReach`, which divides by the page size: the lower limit of 1
// rules out zero there.
void checkRendering(const StrokeStyle& s, int rotation, double zoom, PageSize page) {
  const bool valid = within(s.red, 0, 1) && within(s.green, 0, 1) && within(s.blue, 0, 1) &&
                     within(s.opacity, 0.05, 1) && within(s.width, 0.25, 40) && s.pattern == 0 && s.dashPhase == 0 &&
                     rotation >= 0 && rotation <= 3 && std::isfinite(zoom) && zoom > 0 && zoom <= kMaxZoom &&
                     within(page.width, 1, 65536) && within(page.height, 1, 65536);
  require(valid, "Invalid Pencil rendering");
}

void checkTextureReach(const TextBox& b, double width, PageSize page, const PencilTextureFrame& frame) {
  // Half the stroke width in unit page coordinates, so that the ink's edge is tested and not only
  // its centre line. Width 10 on a page 500 wide gives 0.01.
  const double dx = width / (2 * page.width);
  const double dy = width / (2 * page.height);
  for (Point corner : {Point{b.left - dx, b.top - dy}, Point{b.right + dx, b.top - dy},
                       Point{b.right + dx, b.bottom + dy}, Point{b.left - dx, b.bottom + dy}}) {
    // The mapped corner is not used; the call matters only for an error it may throw.
    pencilPageToTexture(frame, corner);
  }
}

bool nearly(double value, double expected) {
  return std::fabs(value - expected) <= kViewportTolerance * std::fabs(expected);
}

// The box has to be the page at this zoom, with the sides swapped for odd rotations. A 600 by 800
// page at zoom 2 and rotation 1 needs a box 1600 wide and 1200 high.
void checkViewport(const viewer::Box& box, PageSize page, int rotation, double zoom) {
  const bool valid = std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) &&
                     std::isfinite(box.height) && box.width > 0 && box.height > 0 &&
                     std::fabs(box.x) <= kMaxViewCoordinate && std::fabs(box.y) <= kMaxViewCoordinate &&
                     box.width <= kMaxViewCoordinate && box.height <= kMaxViewCoordinate &&
                     std::isfinite(box.x + box.width) && std::isfinite(box.y + box.height);
  require(valid, "Invalid Pencil viewport");
  const bool turned = rotation % 2 == 1;
  const double width = zoom * (turned ? page.height : page.width);
  const double height = zoom * (turned ? page.width : page.height);
  require(nearly(box.width, width) && nearly(box.height, height), "Pencil viewport does not match physical scale");
}

// The part of the page to draw: the box, or its intersection with the dirty rectangle; empty for nothing.
QRectF drawingRegion(const viewer::Box& box, const std::optional<QRectF>& dirty) {
  const QRectF page = render::toRect(box);
  if (!dirty) return page;
  const QRectF& d = *dirty;
  // A dirty rectangle of zero size is valid and ends in an empty region, for which `draw` returns
  // without painting.
  const bool valid = std::isfinite(d.x()) && std::isfinite(d.y()) && std::isfinite(d.width()) &&
                     std::isfinite(d.height()) && d.width() >= 0 && d.height() >= 0 &&
                     std::isfinite(d.x() + d.width()) && std::isfinite(d.y() + d.height());
  require(valid, "Invalid Pencil dirty region");
  return render::meets(page, d) ? page & d : QRectF();
}

// The stroke's centre line in view units, and whether it is a single dot.
struct ViewStroke {
  QPainterPath path;
  QPointF first;
  bool dot = true;
};

// Needs at least one point, since `view.front()` is read directly. Points are mapped before
// smoothing, so the curve is built in view units.
ViewStroke viewStroke(std::span<const Point> points, InkSmoothing smoothing, const viewer::Box& box, int rotation) {
  ViewStroke out;
  std::vector<Point> view;
  view.reserve(points.size());
  for (Point p : points) {
    const Point v = viewer::pageUnitToView(box, rotation, p);
    require(finiteView(v.x) && finiteView(v.y), kViewOverflow);
    view.push_back(v);
  }
  out.first = render::toPoint(view.front());
  // Tested on the page points and exactly: one point, or several identical ones, make a dot, which
  // `draw` turns into a circle instead of stroking a path of no length.
  out.dot = std::all_of(points.begin(), points.end(),
                        [&](Point p) { return p.x == points.front().x && p.y == points.front().y; });
  out.path = render::cubicPath(inkSegments(view, smoothing));
  // Without segments the path still starts at the stroke's first point and not at the origin.
  if (out.path.isEmpty()) out.path.moveTo(out.first);
  return out;
}

// Texture coordinates to view: the frame's axes turned with the page as `pageUnitToView` turns unit offsets.
QTransform textureToView(const PencilTextureFrame& frame, const viewer::Box& box, int rotation) {
  const Point origin = viewer::pageUnitToView(box, rotation, frame.origin);
  // Axes are offsets, so only the box's size enters, never its position. With rotation 1 and a box
  // of 800 by 600, the axis (1, 0) becomes (0, 600): the page's x direction runs down the view.
  auto turn = [&](Point a) -> Point {
    switch (rotation) {
      case 1: return {-a.y * box.width, a.x * box.height};
      case 2: return {-a.x * box.width, -a.y * box.height};
      case 3: return {a.y * box.width, -a.x * box.height};
      default: return {a.x * box.width, a.y * box.height};
    }
  };
  const Point x = turn(frame.xAxis);
  const Point y = turn(frame.yAxis);
  for (double v : {origin.x, origin.y, x.x, x.y, y.x, y.y}) require(finiteView(v), kViewOverflow);
  // The rows are the images of the x axis, the y axis and the origin, so texture point (1, 0)
  // lands on `origin + x`.
  return QTransform(x.x, x.y, y.x, y.y, origin.x, origin.y);
}

// The tile's side in pixels for the device scale of texture units.
std::uint64_t tileSide(const QTransform& device, double textureScale) {
  for (double v : {device.m11(), device.m12(), device.m21(), device.m22(), device.dx(), device.dy()}) {
    require(std::isfinite(v) && std::fabs(v) <= kMaxTransformEntry, "Invalid Pencil context transform");
  }
  const double a = device.m11(), b = device.m12(), c = device.m21(), d = device.m22();
  // The root of the squared entries is never less than the largest stretch in any direction, so
  // rotation or skew cannot make the tile too coarse. A uniform scale of 3 gives about 4.24, then
  // 2 * 4.24 * 16, rounded up to 136 pixels at texture scale 1, and finally a side of 256.
  const double s = std::sqrt(a * a + b * b + c * c + d * d);
  require(s > 0 && a * d != b * c, "Singular Pencil context transform");
  const double pixels = std::ceil(std::max(2 * s, kMinPixelsPerUnit) * kTileUnitsPerScale * textureScale);
  require(pixels <= static_cast<double>(PencilRenderer::kMaxTileSide), "Pencil zoom exceeds texture resolution budget");
  // Comes after the limit check, so the conversion cannot overflow, and as the limit 1024 is
  // itself a power of two, rounding up cannot pass it. Powers of two also let nearby zooms share a
  // tile: 129 to 256 pixels all give 256.
  return std::bit_ceil(static_cast<std::uint64_t>(pixels));
}

QImage renderTile(const PencilTextureSettings& texture, const StrokeStyle& style, std::uint64_t side) {
  const PencilTextureTile tile = pencilTextureTile(texture);
  const int pixels = static_cast<int>(side);
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  require(!image.isNull(), "Pencil graphics allocation failed");
  image.fill(Qt::transparent);
  QPainter painter(&image);
  require(painter.isActive(), "Pencil graphics allocation failed");
  painter.setRenderHint(QPainter::Antialiasing);
  // From here on, drawing is in the tile's own units, whatever its resolution.
  painter.scale(static_cast<double>(side) / tile.size, static_cast<double>(side) / tile.size);
  painter.fillRect(QRectF(0, 0, tile.size, tile.size),
                   render::rgba(style.red, style.green, style.blue, tile.baseOpacity));
  QPainterPath grains;
  // Overlapping grains merge into one shape that is filled once, so an overlap is neither left
  // open nor darker than a single grain.
  grains.setFillRule(Qt::WindingFill);
  for (const PencilGrain& g : tile.grains) grains.addEllipse(QPointF(g.x, g.y), g.radius, g.radius);
  painter.fillPath(grains, render::rgba(style.red, style.green, style.blue, tile.grainOpacity));
  painter.end();
  return image;
}

// The tile repeats as a brush in texture units: adjacent tiles then meet without seams.
QBrush graphiteBrush(const QImage& tile, std::uint64_t side, double unitsPerTile, const QTransform& texture) {
  QBrush graphite(tile);
  const double scale = unitsPerTile / static_cast<double>(side);
  // The left factor applies first: tile pixels become texture units, then view units. A 256-pixel
  // tile over 16 units has a first scale of 0.0625.
  graphite.setTransform(QTransform::fromScale(scale, scale) * texture);
  return graphite;
}

}  // namespace

struct PencilRenderer::Impl {
  struct Entry {
    TileKey key;
    QImage image;  ///< implicitly shared: an evicted tile stays valid for a draw that holds it
    std::size_t bytes = 0;
  };
  std::list<Entry> entries;  ///< most recently used first
  // Sum of the entries' `bytes`; each change to the list has to update it too.
  std::size_t bytes = 0;

  // Returns the cached tile or renders it. A linear search is enough for the few entries that the
  // limit allows.
  QImage tile(const PencilTextureSettings& texture, const StrokeStyle& style, std::uint64_t side) {
    const TileKey key{texture.version,     texture.seed,         texture.scale,
                      texture.baseOpacity, texture.grainOpacity, style.red,
                      style.green,         style.blue,           side};
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->key == key) {
        // Relinks the node at the front without copying it, which marks the tile as the most
        // recently used.
        entries.splice(entries.begin(), entries, it);
        return entries.front().image;
      }
    }
    // Rendered before the cache changes, so a throw here leaves the entries and the byte count as
    // they were.
    QImage image = renderTile(texture, style, side);
    // Four bytes per pixel: the largest side, 1024, costs 4 MiB, so two such tiles fill the cache.
    const std::size_t cost = 4 * static_cast<std::size_t>(side * side);
    entries.push_front({key, image, cost});
    bytes += cost;
    // Drops the least recently used tiles. The new one always stays, as a single tile is below
    // both limits, so the list cannot run empty here.
    while (bytes > kMaxCachedBytes || entries.size() > kMaxCachedTiles) {
      bytes -= entries.back().bytes;
      entries.pop_back();
    }
    return image;
  }
};

PencilRenderer::PencilRenderer() : impl_(std::make_unique<Impl>()) {}
// Defined where `Impl` is complete, which `std::unique_ptr` needs in order to delete it.
PencilRenderer::~PencilRenderer() = default;

void PencilRenderer::clearCache() {
  impl_->entries.clear();
  impl_->bytes = 0;
}

std::size_t PencilRenderer::cachedBytes() const { return impl_->bytes; }
std::size_t PencilRenderer::cachedTileCount() const { return impl_->entries.size(); }

// Follows the order of the checks in `draw`, with ready bounds in place of points; keep the two in
// step. The dirty region, the device transform and the tile budgets are not covered here.
void PencilRenderer::check(const TextBox& inkBounds, const StrokeStyle& style, const PencilStrokeSettings& settings,
                           const PencilTextureFrame& frame, const viewer::Box& box, PageSize pageSize, int rotation,
                           double zoom) {
  checkRendering(style, rotation, zoom, pageSize);
  validate(settings);
  validate(frame);
  checkTextureReach(inkBounds, style.width, pageSize, frame);
  checkViewport(box, pageSize, rotation, zoom);
}

// Expects arguments that `check` accepts, since only the mapped frame and the combined transform
// are tested here.
QBrush PencilRenderer::graphite(const QTransform& device, const StrokeStyle& style,
                                const PencilStrokeSettings& settings, const PencilTextureFrame& frame,
                                const viewer::Box& box, int rotation) {
  const QTransform texture = textureToView(frame, box, rotation);
  const std::uint64_t side = tileSide(texture * device, settings.texture.scale);
  return graphiteBrush(impl_->tile(settings.texture, style, side), side, kTileUnitsPerScale * settings.texture.scale,
                       texture);
}

void PencilRenderer::draw(QPainter& painter, std::span<const Point> points, const StrokeStyle& style,
                          InkSmoothing smoothing, const PencilStrokeSettings& settings, const PencilTextureFrame& frame,
                          const viewer::Box& box, PageSize pageSize, int rotation, double zoom,
                          const std::optional<QRectF>& dirty) {
  require(painter.isActive(), "Invalid Pencil rendering");
  checkRendering(style, rotation, zoom, pageSize);
  validate(settings);
  validate(frame);
  checkTextureReach(normalizedInkBounds(points, smoothing), style.width, pageSize, frame);
  checkViewport(box, pageSize, rotation, zoom);
  const QRectF region = drawingRegion(box, dirty);
  // Placed after the checks, so an invalid stroke throws even when nothing needs repainting.
  if (region.isEmpty()) return;

  const ViewStroke stroke = viewStroke(points, smoothing, box, rotation);
  struct Outline {
    QPainterPath path;
    double opacity = 0;
  };
  std::vector<Outline> outlines;
  for (const PencilEdgeLayer& layer : pencilEdgeLayers(settings.edgeSoftness)) {
    // In view units: zoom 2, stroke width 10 and a layer scale of 0.8 give 16.
    const double width = zoom * style.width * layer.widthScale;
    QPainterPath path = stroke.dot ? render::circlePath(stroke.first, width)
                                   : render::strokeOutline(stroke.path, width, Qt::RoundCap, Qt::RoundJoin);
    require(!path.isEmpty(), "Pencil outline allocation failed");
    outlines.push_back({std::move(path), layer.opacity});
  }

  const QTransform texture = textureToView(frame, box, rotation);
  // The device transform includes the painter's own scaling, so the tile's resolution follows the
  // real pixels and not just `zoom`.
  const std::uint64_t side = tileSide(texture * painter.deviceTransform(), settings.texture.scale);
  const QImage tile = impl_->tile(settings.texture, style, side);

  // The first outline stands for all of them, which relies on the edge layers starting with the
  // widest.
  QRectF visible = region & outlines.front().path.boundingRect();
  // Without clipping, `clipBoundingRect` returns an empty rectangle, which would wrongly hide the
  // whole stroke.
  if (painter.hasClipping()) visible &= painter.clipBoundingRect();
  if (visible.isEmpty()) return;

  // The grid of tiles under the visible part: bounded, so that a far zoom cannot ask for millions of tiles.
  const QRectF grid = texture.inverted().mapRect(visible);
  const bool validGrid = std::isfinite(grid.left()) && std::isfinite(grid.top()) && std::isfinite(grid.right()) &&
                         std::isfinite(grid.bottom()) && grid.width() >= 0 && grid.height() >= 0;
  require(validGrid, "Invalid Pencil tile bounds");
  const double t = kTileUnitsPerScale * settings.texture.scale;
  // Counts whole tiles touched, in doubles so that huge values reach the limit check intact. With
  // `t` = 16, a span from -5 to 40 gives floor(-0.31) = -1 and ceil(2.5) = 3, so 4 tiles. The
  // counts serve only as a limit; the brush does the repeating.
  const double i0 = std::floor(grid.left() / t);
  const double j0 = std::floor(grid.top() / t);
  const double nx = std::ceil(grid.right() / t) - i0;
  const double ny = std::ceil(grid.bottom() / t) - j0;
  const double tiles = nx * ny;
  require(std::isfinite(tiles) && nx >= 0 && ny >= 0 && tiles <= static_cast<double>(kMaxVisibleTiles),
          "Pencil visible tile budget exceeded");

  const QBrush graphite = graphiteBrush(tile, side, t, texture);
  render::PainterState state(painter);
  painter.setClipRect(region, Qt::IntersectClip);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Declared after `state`, so it is destroyed first, while the clip set above is still in force.
  // The stroke's opacity is applied once, to the finished group.
  TransparencyLayer layer(painter, region, style.opacity);
  QPainter& ink = layer.painter();
  for (const Outline& outline : outlines) {
    // Wide, faint outlines come first and narrower ones add to them, so coverage grows towards the
    // centre: 0.3 followed by 0.5 gives 1 - 0.7 * 0.5 = 0.65 of the texture's own alpha.
    ink.setOpacity(outline.opacity);
    ink.fillPath(outline.path, graphite);
  }
  // Called explicitly because the destructor swallows errors, while here they reach the caller.
  layer.end();
}

}  // namespace tolvo_pdf::macos
