/*
 * Paints what lies beneath the marks: background, page sheets with a thin edge, blurry previews
 * and the sharp tiles over them. The work splits in two: pageScene reads the layout and the tile
 * cache into a self-contained list, and paintPageScene draws that list without touching either.
 * drawPages runs both in turn, or paints the empty state when the layout has no pages. Tile and
 * preview rectangles are snapped to device pixels just before drawing, so the scene itself stays
 * in strip coordinates.
 */
#include "platform/canvas/paint/PagePass.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <cmath>

namespace tolvo_pdf::macos {

namespace {

const QColor kBackground = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
const QColor kPageEdge = QColor::fromRgbF(0.78f, 0.78f, 0.78f);
// In strip units. pageScene picks sheets with this band and paintPageScene fills it, so both must
// use the same width or an edge would be left unpainted.
constexpr double kEdgeBand = 1;

QRectF toRect(const viewer::Box& b) { return {b.x, b.y, b.width, b.height}; }

// The comparisons are strict: rectangles that merely share an edge do not meet, so a tile ending
// at 100 is skipped for a dirty rectangle starting at 100.
bool meets(const QRectF& a, const QRectF& b) {
  return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

/// `rect` with every edge on the nearest device pixel.
QRectF aligned(const QPainter& painter, const QRectF& rect) {
  const QTransform& t = painter.deviceTransform();
  const QRectF device = t.mapRect(rect);
  // Rounds each edge rather than the size, so neighbours that share an edge land on the same pixel
  // without gap or overlap. At scale 2, an edge at 10.3 becomes 20.6, then 21, and maps back to
  // 10.5.
  const QRectF snapped(QPointF(std::round(device.left()), std::round(device.top())),
                       QPointF(std::round(device.right()), std::round(device.bottom())));
  return t.inverted().mapRect(snapped);
}

void drawEmptyState(QPainter& painter, const QRectF& visible) {
  painter.save();
  QFont title = painter.font();
  title.setPointSizeF(25);
  title.setWeight(QFont::DemiBold);
  QFont subtitle = painter.font();
  subtitle.setPointSizeF(14);
  const QPointF centre = visible.center();
  const QFontMetricsF titleMetrics(title), subtitleMetrics(subtitle);
  painter.setFont(title);
  painter.setPen(QColor::fromRgbF(0.1f, 0.1f, 0.1f));
  const double titleWidth = titleMetrics.horizontalAdvance(kEmptyStateTitle);
  // drawText places the baseline at the point, so adding the ascent makes the offsets measure to
  // the top of the line: the title starts 35 above the centre, the subtitle 8 below it.
  painter.drawText(QPointF(centre.x() - titleWidth / 2, centre.y() - 35 + titleMetrics.ascent()), kEmptyStateTitle);
  painter.setFont(subtitle);
  painter.setPen(QColor::fromRgbF(0.45f, 0.45f, 0.45f));
  const double subtitleWidth = subtitleMetrics.horizontalAdvance(kEmptyStateSubtitle);
  painter.drawText(QPointF(centre.x() - subtitleWidth / 2, centre.y() + 8 + subtitleMetrics.ascent()),
                   kEmptyStateSubtitle);
  painter.restore();
}

}  // namespace

bool drawTileImage(QPainter& painter, const std::shared_ptr<const Image>& image, const QRectF& target,
                   const QRectF& dirty) {
  // The byte count must match exactly, as the wrapped image reads the raster in place. Widening
  // before multiplying keeps the product from overflowing int.
  if (!image || image->width <= 0 || image->height <= 0 ||
      image->pixels.size() != static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4) {
    return false;
  }
  // The image shares the tile's bytes; its cleanup drops the reference that keeps them alive while Qt holds them.
  auto* keep = new std::shared_ptr<const Image>(image);
  const QImage wrapped(
      image->pixels.data(), image->width, image->height, image->width * 4, QImage::Format_ARGB32_Premultiplied,
      [](void* info) { delete static_cast<std::shared_ptr<const Image>*>(info); }, keep);
  if (wrapped.isNull()) {
    // A null image never took over the cleanup, so the reference is freed here.
    delete keep;
    return false;
  }
  const QRectF visible = target.intersected(dirty);
  // A tile outside the dirty rectangle counts as drawn. Leaving here also keeps an empty target
  // from reaching the divisions below.
  if (visible.isEmpty()) return true;
  // The part of the raster under the dirty rectangle, so that a small repaint reads a small part of the tile.
  const double sx = image->width / target.width(), sy = image->height / target.height();
  // With a 512-pixel raster on a target 256 wide, sx is 2, so a visible part starting 10 into the
  // target reads from column 20.
  const QRectF source((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy, visible.width() * sx,
                      visible.height() * sy);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Source replaces the pixels beneath, alpha included, so nothing of a preview shows through a
  // tile.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(visible, wrapped, source);
  painter.restore();
  return true;
}

PageScene pageScene(const QRectF& dirty, const CanvasViewport& viewport, TilePipeline& tiles) {
  PageScene scene;
  const viewer::Layout& layout = viewport.layout();
  // A sheet is painted with its edge band, which lies outside the page: a rectangle that meets only the band
  // still paints the sheet.
  const int first = std::max(viewer::pageAt(layout, dirty.top() - kEdgeBand), 0);
  for (std::size_t page = static_cast<std::size_t>(first); page < layout.pages.size(); ++page) {
    const QRectF box = toRect(layout.pages[page]);
    const QRectF banded = box.adjusted(-kEdgeBand, -kEdgeBand, kEdgeBand, kEdgeBand);
    // Stopping here relies on the layout listing its pages from top to bottom.
    if (banded.top() > dirty.bottom()) break;
    if (meets(banded, dirty)) scene.sheets.push_back(box);
  }
  for (const viewer::Request& preview : tiles.previews()) {
    const QRectF rect = toRect(preview.rect);
    if (!meets(rect, dirty)) continue;
    if (auto image = tiles.image(preview.key)) scene.previews.push_back({std::move(image), rect});
  }
  for (const viewer::Request& tile : tiles.visibleTiles()) {
    const QRectF rect = toRect(tile.rect);
    if (!meets(rect, dirty)) continue;
    // A tile without a cached image is left out, so the preview or white sheet stays visible there
    // and paintPageScene does not report it as a failure.
    if (auto image = tiles.image(tile.key)) scene.tiles.push_back({std::move(image), rect});
  }
  return scene;
}

bool paintPageScene(QPainter& painter, const QRectF& dirty, const PageScene& scene) {
  painter.fillRect(dirty, kBackground);
  for (const QRectF& box : scene.sheets) {
    painter.fillRect(box.adjusted(-kEdgeBand, -kEdgeBand, kEdgeBand, kEdgeBand).intersected(dirty), kPageEdge);
    // White covers all but the band: a sheet from 10 to 110 has its edge filled from 9 to 111,
    // leaving one unit on each side.
    painter.fillRect(box.intersected(dirty), Qt::white);
  }
  for (const PageScene::Picture& preview : scene.previews) {
    const Image& image = *preview.image;
    // A preview is scaled up: smooth it, and let the sharp tiles cover it.
    const QImage wrapped(image.pixels.data(), image.width, image.height, image.width * 4,
                         QImage::Format_ARGB32_Premultiplied);
    painter.save();
    // The whole preview is drawn, so the clip confines it to the dirty rectangle, within whatever
    // clip the painter already had.
    painter.setClipRect(dirty, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(aligned(painter, preview.rect), wrapped);
    painter.restore();
  }
  bool allDrawn = true;
  for (const PageScene::Picture& tile : scene.tiles) {
    // The draw call stands first so that a failed tile does not short-circuit the ones after it.
    allDrawn = drawTileImage(painter, tile.image, aligned(painter, tile.rect), dirty) && allDrawn;
  }
  return allDrawn;
}

bool drawPages(QPainter& painter, const QRectF& dirty, const QRectF& visible, const CanvasViewport& viewport,
               TilePipeline& tiles) {
  if (viewport.layout().pages.empty()) {
    painter.fillRect(dirty, kBackground);
    drawEmptyState(painter, visible);
    return true;
  }
  return paintPageScene(painter, dirty, pageScene(dirty, viewport, tiles));
}

}  // namespace tolvo_pdf::macos
