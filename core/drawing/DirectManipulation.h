#pragma once

#include <cstdint>
#include <optional>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

/// Where a shape gesture from `start` ends when the pointer is at `current` with constraining switched on: a
/// rectangle or ellipse becomes a square or circle, a line or arrow snaps to a multiple of 15 degrees, and
/// every other tool keeps `current`. Lengths and angles are true on the page; the end never leaves the page.
/// Throws "Invalid shape constraint" for a page side outside (0, 65536] or a point outside 0..1.
Point constrainedShapePoint(Tool tool, Point start, Point current, PageSize page);

/// A copy of the line or arrow `mark` whose end `end` (0 the first point, 1 the second) is dragged to `to`,
/// its angle snapped to a multiple of `step` radians when `step` is positive (0 moves freely). Empty when the
/// line would be shorter than one point; the caller then keeps the mark as it was.
std::optional<Mark> movedLineEndpoint(const Mark& mark, std::uint64_t end, Point to, PageSize page, double step);

/// A copy of `mark` moved by `offset` (page units), the offset limited so that the bounds stay on the page.
/// A Pencil stroke's texture moves with it.
Mark translated(const Mark& mark, Point offset);

/// A copy of `mark` fitted into `bounds` (page units, inside the page). A side of zero length stays zero; the
/// stroke width is not scaled. A Pencil stroke's texture is stretched with it.
Mark resized(const Mark& mark, const TextBox& bounds);

/// A transform may leave a polygon's points a rounding step outside the page, where its record would be refused:
/// such a polygon gets its vertices clamped into 0..1 and its path rebuilt from them. Any other mark, and a
/// polygon already on the page, is left as it is. The caller recomputes the bounds.
void clampPolygonOntoPage(Mark& mark);

/// The bounds that the transforms give a mark: the exact curve bounds of an explicit cubic path, the box of the
/// points otherwise.
TextBox transformedBounds(const Mark& mark);

}  // namespace tolvo_pdf::drawing
