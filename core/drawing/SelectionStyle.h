#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/drawing/Mark.h"
#include "core/drawing/geometry/StrokePattern.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {

/// What a selection allows and what its marks share. A `can` flag holds when every mark accepts the property
/// and none is locked; a shared value is present when its flag holds and every mark stores exactly that value.
struct SelectionStyleSummary {
  std::uint64_t count = 0;
  bool canColor = false;
  bool canWidth = false;
  bool canOpacity = false;
  bool canGroup = false;    ///< two or more marks that do not all carry one and the same group
  bool canUngroup = false;  ///< some mark belongs to a group
  bool canRotate = false;   ///< rotation and oriented corner resize may proceed
  bool canPattern = false;
  bool canFill = false;
  bool mixedFill = false;
  bool anyLocked = false;
  std::optional<std::array<double, 3>> color;
  std::optional<double> width;
  std::optional<double> opacity;
  std::optional<StrokePatternKind> pattern;
  std::optional<ShapeFill> fill;
};

/// A restyling request; an absent field leaves that property alone. `fill` present and empty removes fills.
struct SelectionStyleChange {
  std::optional<std::array<double, 3>> color;
  std::optional<double> width;
  std::optional<double> opacity;
  std::optional<StrokePatternKind> pattern;
  std::optional<std::optional<ShapeFill>> fill;
};

/// The summary of `marks`, a resolved selection. Never throws; no marks give a zero summary.
SelectionStyleSummary selectionStyleSummary(std::span<const Mark> marks);

/// One edit for every mark of `marks` that `change` actually changes, in the order of the marks. Throws when a
/// requested value is out of range or some mark does not accept a requested property (then no mark changes).
/// A new width rescales the dash phase of a patterned stroke so that its dashes keep their place.
std::vector<Edit> selectionStyleEdits(std::span<const Mark> marks, const SelectionStyleChange& change);

}  // namespace tolvo_pdf::drawing
