#pragma once

#include <span>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

/// Whether `marks` (a resolved selection) can be made one group: two or more marks that do not all carry one
/// and the same group.
bool canGroup(std::span<const Mark> marks);

/// Whether any of `marks` belongs to a group.
bool canUngroup(std::span<const Mark> marks);

}  // namespace tolvo_pdf::drawing
