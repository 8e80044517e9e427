#pragma once

#include <functional>
#include <vector>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

/// Gives every mark of a copied list a fresh identity and every group a fresh group identity, and rewrites group
/// membership and sticky-note ownership to match, so that the list keeps its structure under new names. The new
/// identities differ from each other and from every identity the list held. The list must pass the sticky-note
/// rules under `admission` and hold unique non-zero identities. On failure the list is left as it was.
void remapDrawingIdentities(std::vector<Mark>& marks, DrawingAdmission admission);

namespace detail {
/// The same with the source of fresh identities given, so that collisions can be provoked.
void remapDrawingIdentities(std::vector<Mark>& marks, DrawingAdmission admission, const std::function<MarkId()>& draw);
}  // namespace detail

}  // namespace tolvo_pdf::drawing
