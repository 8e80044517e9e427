#pragma once

#include <cstdint>

#include "core/drawing/Geometry.h"
#include "platform/legacy/LegacyInk.h"

namespace tolvo_pdf::drawing {

/// Smallest and largest side of a legacy page's visible box, in points.
inline constexpr double kMinLegacyPageSide = 1;
inline constexpr double kMaxLegacyPageSide = 65536;

/// The rotation of a valid geometry as 0, 90, 180 or 270. A geometry is valid when its box values are finite, its
/// width and height lie in 1..65536 and its rotation is a multiple of 90 (of any sign or size). Throws
/// "Unsupported legacy page geometry" otherwise. Pure.
std::int32_t legacyRotation(const LegacyPageGeometry& geometry);

/// The displayed size of a valid geometry: its box's width and height, exchanged for a quarter turn.
PageSize legacyDisplayedSize(const LegacyPageGeometry& geometry);

/// Maps a point of the legacy PDF's user space (points, y upward) into normalised units of the page as displayed:
/// the page's rotation applied, origin top-left, y downward, 0..1 across the page. A point outside the box by no
/// more than a relative 2^-23 of the edge (at most 0.001 points) is taken as on the edge. Throws the geometry's
/// error, "Invalid legacy ink coordinate" for a coordinate that is not finite, and "Legacy ink extends outside the
/// visible page". Pure.
Point legacyPDFPoint(Point point, const LegacyPageGeometry& geometry);

}  // namespace tolvo_pdf::drawing
