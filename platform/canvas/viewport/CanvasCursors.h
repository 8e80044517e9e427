#pragma once

#include <QCursor>
#include <QImage>

namespace tolvo_pdf::macos {

/// The picture of the eraser's cursor: 2r + 6 points square, a circle of diameter 2r inset 3 points, stroked in
/// white 3 points wide under black 1 point wide, so that it shows on any page. `scale` is device pixels a point.
QImage eraserRingImage(double radius, double scale);

/// The eraser's ring cursor, its hot spot at the centre.
QCursor eraserRingCursor(double radius, double scale);

}  // namespace tolvo_pdf::macos
