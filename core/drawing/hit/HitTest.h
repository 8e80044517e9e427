#pragma once

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

/// Whether `position` (page units) touches `mark` on a page of `size` points, within `tolerance` points of what
/// is drawn. With `interior`, the inside of a closed shape counts even without a fill; a filled shape always
/// counts its inside, and the inside of an image, text box or sticky note always counts. The common miss is
/// rejected against the mark's bounds before any allocation.
bool hitTest(const Mark& mark, Point position, PageSize size, double tolerance, bool interior);

/// Whether an eraser disc of `radius` points, moved from `from` to `to` (page units), touches `mark`. Images, text
/// boxes and sticky notes are never touched; with `from` equal to `to` this is `hitTest` without `interior`. A
/// filled shape is touched where the sweep's ends lie inside it or the sweep crosses its outline.
bool hitTestSweep(const Mark& mark, Point from, Point to, PageSize size, double radius);

}  // namespace tolvo_pdf::drawing
