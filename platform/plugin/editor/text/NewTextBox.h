#pragma once

#include <cstdint>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::macos {

/// The size of a new text box in page units: it never crosses the right or bottom edge, since its corner is
/// pulled in to at most 1 - size.
inline constexpr double kNewTextBoxWidth = 0.45;
inline constexpr double kNewTextBoxHeight = 0.18;

/// A text box that is not yet in the drawing store (its id is zero) on zero-based `page`, with its top-left corner
/// at `point` (page units) pulled in so that the box stays on the page: black text of one default paragraph,
/// straight edges, the whole image crop. Pure.
drawing::Mark newTextBox(std::int32_t page, Point point);

}  // namespace tolvo_pdf::macos
