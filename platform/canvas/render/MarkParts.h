#pragma once

// The branches of `drawMark`, each drawing one family of marks after the common culling.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <optional>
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
/// The part of the rectangle a covered Tape strip's motifs are laid over (its bounds grown by half its width, in
/// unit page coordinates) whose motifs may show in view rectangle `shown` of its page, drawn at `box`, `rotation` and
/// `zoom`; nothing when none may. The motifs are fixed to the page, so those of the part are the strip's there.
std::optional<TextBox> tapeMotifArea(const drawing::Mark& mark, const viewer::Box& box, PageSize page, int rotation,
                                     double zoom, const QRectF& shown);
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
