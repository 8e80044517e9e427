#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/drawing/Mark.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {

/// The topmost Tape strip of `page` that `position` (page units) hits within `tolerance` points; `marks` are in
/// stacking order, the last on top. A strip's own width counts as its extent, so tolerance 0 finds it too.
std::optional<MarkId> tapeAt(std::span<const Mark> marks, std::int32_t page, Point position, PageSize size,
                             double tolerance);

/// The edits that reveal (or cover) every strip of `page`, or of every page when it is absent, in list order.
/// Strips already in that state yield none.
std::vector<Edit> tapeRevealEdits(std::span<const Mark> marks, bool revealed, std::optional<std::int32_t> page);

}  // namespace tolvo_pdf::drawing
