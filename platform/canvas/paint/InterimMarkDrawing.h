#pragma once

#include <QPainter>
#include <QRectF>

#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos {

/// Draws one mark's ink path: its cubic segments stroked in its colour, width and opacity, multiplied for
/// markers and highlights. The canvas draws every mark through this one call, with the arguments of the mark
/// renderer's `drawMark`, which takes its place once the renderers land. Marks that miss `dirty` cost a rectangle
/// test. Throws `tolvo_pdf::Error` for a mark it cannot draw and leaves the painter's state as it found it.
void drawMarkInterim(QPainter& painter, const drawing::Mark& mark, const viewer::Box& box, PageSize pageSize,
                     int rotation, double zoom, const QRectF& dirty);

}  // namespace tolvo_pdf::macos
