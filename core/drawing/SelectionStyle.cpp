/*
 * Decides which style changes a whole selection accepts and turns a requested change into edits.
 * `accepts` judges one mark, and `selectionStyleSummary` combines the answers so that one refusing
 * mark rules an option out for all. `selectionStyleEdits` validates the values, checks them
 * against that summary, and only then restyles copies of the marks, dropping those that come out
 * the same.
 */
#include "core/drawing/SelectionStyle.h"

#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::uint32_t kPatternKinds = 3;

// What one mark accepts, before its lock is considered.
struct Accepts {
  bool color, width, opacity, pattern, fill, rotate;
};

bool stroked(Tool tool) {
  switch (tool) {
    case Tool::pen:
    case Tool::rectangle:
    case Tool::ellipse:
    case Tool::line:
    case Tool::arrow:
    case Tool::marker:
    case Tool::tape:
    case Tool::pencil:
    case Tool::polygon: return true;
    default: return false;
  }
}

// A text box can be rotated only when its `textMode` is 0; text highlights and notes can't be
// rotated at all.
bool rotatable(const Mark& mark) {
  return stroked(mark.tool) || mark.tool == Tool::image || mark.tool == Tool::stickyNote ||
         (mark.tool == Tool::textBox && mark.textMode == 0);
}

Accepts accepts(const Mark& mark) {
  // A lock overrides the tool and refuses everything, rotation included.
  if (mark.locked) return {false, false, false, false, false, false};
  Tool tool = mark.tool;
  bool isStroked = stroked(tool);
  // A stroke with `pen` set or with width factors of its own can't take a pattern.
  bool constantWidth = !mark.pen && mark.widthFactors.empty();
  return {
      .color = isStroked || tool == Tool::textHighlight,
      .width = isStroked,
      .opacity = (isStroked && tool != Tool::tape) || tool == Tool::textHighlight || tool == Tool::image,
      .pattern = isStroked && tool != Tool::tape && tool != Tool::pencil && constantWidth,
      .fill = tool == Tool::rectangle || tool == Tool::ellipse || tool == Tool::polygon,
      .rotate = rotatable(mark),
  };
}

// Two absent fills are equal; an absent and a present one are not.
bool sameFill(const std::optional<ShapeFill>& a, const std::optional<ShapeFill>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->red == b->red && a->green == b->green && a->blue == b->blue);
}

bool sameColor(const StrokeStyle& a, const StrokeStyle& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// NaN fails both comparisons, so it counts as out of range.
bool unit(double v) { return v >= 0 && v <= 1; }

void validateChange(const SelectionStyleChange& change) {
  if (change.color) {
    for (double c : *change.color) require(unit(c), "Invalid selection color");
  }
  if (change.width) {
    require(*change.width >= kMinStrokeWidth && *change.width <= kMaxStrokeWidth, "Invalid selection stroke width");
  }
  if (change.opacity) {
    require(*change.opacity >= kMinStrokeOpacity && *change.opacity <= 1, "Invalid selection opacity");
  }
  if (change.pattern) {
    // The unsigned cast turns a negative value into a large one, so a single comparison covers
    // both ends of the range.
    require(static_cast<std::uint32_t>(*change.pattern) < kPatternKinds, "Invalid selection stroke pattern");
  }
  // The outer optional says whether the fill changes at all, the inner one whether there is a
  // fill. An empty inner value removes the fill and has nothing to validate.
  if (change.fill && *change.fill) {
    const ShapeFill& fill = **change.fill;
    require(unit(fill.red) && unit(fill.green) && unit(fill.blue), "Invalid shape fill");
  }
}

// The mark restyled by `change`; the caller compares it with the original.
Mark restyled(const Mark& mark, const SelectionStyleChange& change) {
  Mark out = mark;
  StrokeStyle& style = out.style;
  if (change.color) {
    style.red = (*change.color)[0];
    style.green = (*change.color)[1];
    style.blue = (*change.color)[2];
  }
  if (change.width) {
    // The phase is reduced to one dash and gap, then scaled with the width so that the pattern
    // keeps its relative position. A dash of 6, a gap of 4 and a phase of 13 leave 3; going from
    // width 2 to 4 makes it 6. The old style is read from `mark`, as `out` is being changed.
    if (mark.style.pattern != static_cast<std::int32_t>(StrokePatternKind::solid)) {
      auto [dash, gap] = strokeDashes(mark.style);
      style.dashPhase = std::fmod(mark.style.dashPhase, dash + gap) * *change.width / mark.style.width;
    }
    style.width = *change.width;
  }
  if (change.opacity) style.opacity = *change.opacity;
  if (change.pattern) {
    auto requested = static_cast<std::int32_t>(*change.pattern);
    // Runs after the width step, so a new pattern starts at phase 0 even when both change; asking
    // for the current pattern keeps the phase.
    if (requested != mark.style.pattern) style.dashPhase = 0;
    style.pattern = requested;
  }
  if (change.fill) out.fill = *change.fill;
  return out;
}

// Compares exactly the fields that `restyled` can alter; a new kind of change must be added here
// too, or its edits would be dropped.
bool styleUnchanged(const Mark& a, const Mark& b) {
  return sameColor(a.style, b.style) && a.style.width == b.style.width && a.style.opacity == b.style.opacity &&
         a.style.pattern == b.style.pattern && a.style.dashPhase == b.style.dashPhase && sameFill(a.fill, b.fill);
}

}  // namespace

SelectionStyleSummary selectionStyleSummary(std::span<const Mark> marks) {
  SelectionStyleSummary s;
  if (marks.empty()) return s;
  const Mark& first = marks.front();
  s.count = marks.size();
  // Set only after the empty check: the loop can turn these flags off but never on, so an empty
  // selection would otherwise claim to accept everything.
  s.canColor = s.canWidth = s.canOpacity = s.canPattern = s.canFill = s.canRotate = true;
  bool sameColors = true, sameWidths = true, sameOpacities = true, samePatterns = true, otherGroup = false;
  for (const Mark& mark : marks) {
    Accepts a = accepts(mark);
    s.canColor = s.canColor && a.color;
    s.canWidth = s.canWidth && a.width;
    s.canOpacity = s.canOpacity && a.opacity;
    s.canPattern = s.canPattern && a.pattern;
    s.canFill = s.canFill && a.fill;
    s.canRotate = s.canRotate && a.rotate;
    s.anyLocked = s.anyLocked || mark.locked;
    // One grouped mark is enough to allow ungrouping, unlike the flags above, which need every
    // mark.
    s.canUngroup = s.canUngroup || !mark.groupId.isZero();
    otherGroup = otherGroup || mark.groupId != first.groupId;
    sameColors = sameColors && sameColor(mark.style, first.style);
    sameWidths = sameWidths && mark.style.width == first.style.width;
    sameOpacities = sameOpacities && mark.style.opacity == first.style.opacity;
    samePatterns = samePatterns && mark.style.pattern == first.style.pattern;
    s.mixedFill = s.mixedFill || !sameFill(mark.fill, first.fill);
  }
  // Grouping is pointless when all marks already share one group. Two marks of group G give false;
  // one of G with an ungrouped one gives true, as do two ungrouped marks.
  s.canGroup = marks.size() >= 2 && (first.groupId.isZero() || otherGroup);
  // A value is reported only when every mark accepts the option and all agree, so an unset value
  // can mean either mixed or unsupported.
  if (s.canColor && sameColors) s.color = std::array{first.style.red, first.style.green, first.style.blue};
  if (s.canWidth && sameWidths) s.width = first.style.width;
  if (s.canOpacity && sameOpacities) s.opacity = first.style.opacity;
  if (s.canPattern && samePatterns) s.pattern = static_cast<StrokePatternKind>(first.style.pattern);
  // An unset fill can also mean that no mark has one; `mixedFill` tells that case from differing
  // fills.
  if (first.fill && !s.mixedFill && s.canFill) s.fill = first.fill;
  return s;
}

std::vector<Edit> selectionStyleEdits(std::span<const Mark> marks, const SelectionStyleChange& change) {
  // Both checks come before the first edit is built, so a change is refused as a whole and never
  // applied to some marks only.
  validateChange(change);
  SelectionStyleSummary summary = selectionStyleSummary(marks);
  bool supported = (!change.color || summary.canColor) && (!change.width || summary.canWidth) &&
                   (!change.opacity || summary.canOpacity) && (!change.pattern || summary.canPattern) &&
                   (!change.fill || summary.canFill);
  require(supported, "This style change is not supported by every selected drawing");

  std::vector<Edit> edits;
  edits.reserve(marks.size());
  for (const Mark& mark : marks) {
    Mark changed = restyled(mark, change);
    // Marks that already have the requested style yield no edit, so the returned list can be
    // shorter than the selection, or empty.
    if (styleUnchanged(mark, changed)) continue;
    edits.push_back({mark.id, std::move(changed)});
  }
  return edits;
}

}  // namespace tolvo_pdf::drawing
