#pragma once

#include <QPainter>
#include <QRectF>

namespace tolvo_pdf::macos {

class CanvasViewport;
class DocumentSearch;
class SourceTextSelection;

constexpr double kActiveHitAlpha = 0.4;
constexpr double kOtherHitAlpha = 0.28;
constexpr double kSelectedTextAlpha = 0.35;

/// Paints the search hits (the active one orange, the others yellow) and the selected PDF text over the rendered
/// pages, box by box, so that overlapping boxes of one hit darken where they overlap. Hits whose page misses
/// `dirty` are skipped; the selection is painted only while the loaded page text is the selection's page, and
/// characters without a usable box leave gaps. Leaves the painter as it found it. Main thread.
void drawTextOverlays(QPainter& painter, const QRectF& dirty, const CanvasViewport& viewport,
                      const DocumentSearch& search, const SourceTextSelection& selection);
/// The two halves of `drawTextOverlays`, in the order it paints them: the hits, then the selected text.
void drawSearchHits(QPainter& painter, const QRectF& dirty, const CanvasViewport& viewport,
                    const DocumentSearch& search);
void drawSelectedText(QPainter& painter, const CanvasViewport& viewport, const SourceTextSelection& selection);

}  // namespace tolvo_pdf::macos
