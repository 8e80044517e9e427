#pragma once

#include <QPainter>
#include <QRectF>

#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos {

class PencilRenderer;

/// Draws one mark of any tool into `painter`, whose coordinates are the view's (y downwards): strokes, shapes
/// with fills, dashed and dotted patterns, arrow heads, markers and text highlights (multiplied onto the page),
/// Tape with its cover and motifs, note icons, text boxes, sticky notes, images, Pencil and variable-width ink.
///
/// `box` is the page's rectangle in view units, `pageSize` the unrotated page in points, `rotation` its quarter
/// turns 0..3, `zoom` view units per point and `dirty` the rectangle being repainted; the caller clips to
/// `dirty`. Marks that miss `dirty` cost two rectangle tests. Throws `tolvo_pdf::Error` for a mark that cannot be
/// drawn, and then leaves the painter's state as it found it, so that the caller may report that one mark and
/// go on with the others. Main thread (or the one thread that owns the painter); keeps no state of its own
/// apart from the calling thread's `PencilRenderer` and the outlines it strokes, which it keeps in
/// `sharedOutlineCache()` and which change no pixel.
void drawMark(QPainter& painter, const drawing::Mark& mark, const viewer::Box& box, PageSize pageSize, int rotation,
              double zoom, const QRectF& dirty);

/// How far beyond its bounds, in view units at `zoom`, a mark of `tool` stroked `width` points wide may paint:
/// half its stroke, and an arrow's head more. Callers add their own margin.
double markPaintReach(drawing::Tool tool, double width, double zoom);
inline double markPaintReach(const drawing::Mark& mark, double zoom) {
  return markPaintReach(mark.tool, mark.style.width, zoom);
}

/// The Pencil renderer of the calling thread, made on first use and destroyed with the thread. Its texture
/// cache persists across frames.
PencilRenderer& threadPencilRenderer();

}  // namespace tolvo_pdf::macos
