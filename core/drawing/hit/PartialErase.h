#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

/// The budget of one partial erase. Under admission 0 (`standard`) each limit is lowered to the Store's
/// interactive limit; admission 1 (`complete`) keeps them; any other admission is refused.
struct EraseFragmentLimits {
  std::uint64_t maxFragments = 10000;
  std::uint64_t maxPoints = 500000;
  std::uint64_t maxMetadataBytes = 1048576;  ///< the legacy metadata that every fragment carries a copy of
  std::uint32_t admission = 0;
};

/// The limits of a Store whose admission is `complete`: none but the work budgets.
constexpr EraseFragmentLimits kUnlimitedEraseFragments{std::numeric_limits<std::uint64_t>::max(),
                                                       std::numeric_limits<std::uint64_t>::max(),
                                                       std::numeric_limits<std::uint64_t>::max(), 1};

/// What is left of a pen, marker or Pencil stroke once an eraser disc of `radius` points, moved from `from` to
/// `to` (page units), has cut it. Absent when the stroke stays as it is (missed, or not a kind that is cut); an
/// empty list when all of it is erased; otherwise the fragments in stroke order, each an exact piece of the
/// stroke's own curve as a cubic path, with its look, width profile, Pencil texture, group, sticky note and
/// legacy metadata carried over and dashes kept in place. The first fragment keeps the stroke's identity, the
/// others have none. Work is bounded by a visit budget and a depth limit, which end in an `Error` instead.
std::optional<std::vector<Mark>> eraseInkSweep(const Mark& mark, Point from, Point to, PageSize size, double radius,
                                               EraseFragmentLimits limits = {});

}  // namespace tolvo_pdf::drawing
