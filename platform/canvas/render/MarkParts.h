#pragma once

// The branches of `drawMark`, each drawing one family of marks after the common culling.

#include <QPainter>
#include <QRectF>

#include "core/drawing/Mark.h"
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
/// A sticky note's paper over its four corners.
void drawStickyNoteMark(QPainter& painter, const drawing::Mark& mark, const MarkPlacement& at);
/// A text box's rich text over its four corners.
void drawTextBoxMark(QPainter& painter, const drawing::Mark& mark, const MarkPlacement& at);

}  // namespace tolvo_pdf::macos::render
