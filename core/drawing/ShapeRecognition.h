#pragma once

#include <optional>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

/// Hold-to-straighten: a pen, marker or Tape stroke as a straight stroke from its first to its last point (a pen
/// becomes a line). Nothing for other marks, strokes shorter than 4 points or strokes that loop back.
std::optional<Mark> recognizedStraightStroke(const Mark& stroke, PageSize page);

}  // namespace tolvo_pdf::drawing
