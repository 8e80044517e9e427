#pragma once

// The branches of `drawMark`, each drawing one family of marks after the common culling.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <span>

#include "core/drawing/Mark.h"
#include "core/drawing/geometry/TapeMotif.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos::render {

/// Where a mark is drawn: its page's box, size and rotation, the zoom, the dirty rectangle and the mark's own
/// rectangle in view units (for a note, its upright icon).
struct MarkPlacement {
  viewer::Box box;
  PageSize page;
  int rotation = 0;
  double zoom = 1;
  QRectF dirty;
  QRectF markRect;
};

/// Strokes, shapes, patterns, arrows, markers, text highlights, Tape and note icons.
void drawVectorMark(QPainter& painter, const drawing::Mark& mark, const MarkPlacement& at);
/// The rectangle a covered Tape strip's motifs are laid over (unit page coordinates): its bounds grown by half its
/// width.
TextBox tapeMotifArea(const drawing::Mark& mark, PageSize page);
/// The ink of a Tape strip's motifs.
QColor tapeMotifInk(const StrokeStyle& style);
/// Draws Tape motifs in `ink`, in order, on a page drawn at `box` turned by `rotation`, as they lie over the strip.
void fillTapeMotifs(QPainter& painter, std::span<const TapeMotif> motifs, const QColor& ink, const viewer::Box& box,
                    int rotation, double zoom);
/// A sticky note's paper over its four corners.
void drawStickyNoteMark(QPainter& painter, const drawing::Mark& mark, const MarkPlacement& at);
/// A text box's rich text over its four corners.
void drawTextBoxMark(QPainter& painter, const drawing::Mark& mark, const MarkPlacement& at);

}  // namespace tolvo_pdf::macos::render
