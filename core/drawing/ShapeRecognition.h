#pragma once

#include <optional>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

/// A finished pen stroke as a clean shape: a straight line, a rectangle or ellipse on the stroke's bounding box,
/// or a polygon of 3..8 vertices. Nothing for a stroke that matches none, and for any other mark (only pen
/// strokes of constant width and smoothing 0 or 1 are considered). The copy keeps every field but the tool,
/// smoothing, points and bounds. All measures are in points of `page`.
std::optional<Mark> recognizedShape(const Mark& stroke, PageSize page);

/// Hold-to-straighten: a pen, marker or Tape stroke as a straight stroke from its first to its last point (a pen
/// becomes a line). Nothing for other marks, strokes shorter than 4 points or strokes that loop back.
std::optional<Mark> recognizedStraightStroke(const Mark& stroke, PageSize page);

}  // namespace tolvo_pdf::drawing
