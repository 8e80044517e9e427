/*
 * Lays translucent colour over rendered pages for search hits and for selected PDF text. Both
 * passes take text boxes stored per page, turn them into view rectangles with the page's layout
 * box and rotation, and fill them without an outline. The hit pass culls first by page and then by
 * box against the dirty rectangle, while the selection pass walks one range of characters on one
 * page. Each pass saves the painter before changing it and restores it at the end, so neither
 * depends on the other's state.
 */
#include "platform/canvas/pdftext/TextOverlays.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <algorithm>

#include "platform/canvas/find/DocumentSearch.h"
#include "platform/canvas/pdftext/SourceTextSelection.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

namespace {

// The system's orange and yellow.
const QColor kActiveHitColor(255, 149, 0);
const QColor kOtherHitColor(255, 204, 0);
/// View points around a hit box beyond which a fill cannot reach a pixel.
constexpr double kCullMargin = 1;

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

QRectF toRect(const viewer::Box& b) { return {b.x, b.y, b.width, b.height}; }

// The comparisons are strict, so rectangles that only share an edge do not meet: for spans 0 to 10
// and 10 to 20, 10 < 10 fails.
bool meets(const QRectF& a, const QRectF& b) {
  return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

}  // namespace

void drawTextOverlays(QPainter& painter, const QRectF& dirty, const CanvasViewport& viewport,
                      const DocumentSearch& search, const SourceTextSelection& selection) {
  drawSearchHits(painter, dirty, viewport, search);
  drawSelectedText(painter, viewport, selection);
}

void drawSearchHits(QPainter& painter, const QRectF& dirty, const CanvasViewport& viewport,
                    const DocumentSearch& search) {
  const viewer::Layout& layout = viewport.layout();
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setPen(Qt::NoPen);
  const std::vector<SearchHit>& hits = search.matches();
  // Indexes `hits` without a bounds check, so drawnMatchCount() must not exceed the size of
  // matches().
  for (std::size_t i = 0; i < search.drawnMatchCount(); ++i) {
    const SearchHit& hit = hits[i];
    // Hits and layout come from different objects, so the page number is checked before it indexes
    // `pages`.
    if (hit.page < 0 || static_cast<std::size_t>(hit.page) >= layout.pages.size()) continue;
    const viewer::Box& box = layout.pages[static_cast<std::size_t>(hit.page)];
    if (!meets(toRect(box), dirty)) continue;
    // Compared as signed numbers: a negative activeMatch() equals no index, and every hit then
    // gets the other colour.
    const bool active = static_cast<std::int64_t>(i) == search.activeMatch();
    const QColor fill =
        active ? withAlpha(kActiveHitColor, kActiveHitAlpha) : withAlpha(kOtherHitColor, kOtherHitAlpha);
    const int rotation = viewport.rotationForPage(hit.page);
    for (const TextBox& text : hit.boxes) {
      const QRectF rect = toRect(viewer::textBoxToView(box, rotation, text));
      // A box clear of the dirty rectangle paints none of its pixels: the hits of a small repaint cost little.
      if (meets(rect.adjusted(-kCullMargin, -kCullMargin, kCullMargin, kCullMargin), dirty))
        painter.fillRect(rect, fill);
    }
  }
  painter.restore();
}

void drawSelectedText(QPainter& painter, const CanvasViewport& viewport, const SourceTextSelection& selection) {
  const viewer::Layout& layout = viewport.layout();
  const auto& text = selection.pageText();
  const std::int64_t page = selection.selectionPage();
  if (!text || page < 0 || page != selection.textPage() || selection.anchor() < 0 || selection.focus() < 0 ||
      static_cast<std::size_t>(page) >= layout.pages.size()) {
    return;
  }
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setPen(Qt::NoPen);
  const viewer::Box& box = layout.pages[static_cast<std::size_t>(page)];
  const int rotation = viewport.rotationForPage(page);
  // Read from the palette at each paint, so a changed highlight colour shows at the next repaint.
  const QColor fill = withAlpha(QApplication::palette().color(QPalette::Highlight), kSelectedTextAlpha);
  // The focus may lie before the anchor, and both ends are included: anchor 7 and focus 3 paint
  // characters 3 to 7, and equal ends paint one character. The loop also stops at the end of the
  // page text if `high` lies beyond it.
  const std::int32_t low = std::min(selection.anchor(), selection.focus());
  const std::int32_t high = std::max(selection.anchor(), selection.focus());
  for (std::int32_t i = low; i <= high && static_cast<std::size_t>(i) < text->characters.size(); ++i) {
    const TextCharacter& character = text->characters[static_cast<std::size_t>(i)];
    if (!character.box || character.offPage) continue;
    painter.fillRect(toRect(viewer::textBoxToView(box, rotation, *character.box)), fill);
  }
  painter.restore();
}

}  // namespace tolvo_pdf::macos
