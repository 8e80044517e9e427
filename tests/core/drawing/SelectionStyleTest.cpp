/*
 * Checks what the style controls may offer for a selection and which edits a style change
 * produces. The summary combines the marks: a control is offered if the whole selection accepts
 * it, and a value is shown if the marks agree on it. The edits step takes the same marks with a
 * set of optional changes, refuses what the selection does not support, and returns replacements
 * just for marks that would differ. Gallery marks supply realistic input, and bare marks stand for
 * tools outside the gallery.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/drawing/SelectionStyle.h"
#include "tests/core/drawing/MarkGallery.h"

namespace tolvo_pdf::drawing {
namespace {

using testing::expectError;
using testing::galleryMark;

// A mark with no points, enough for checks that look at the tool. The id byte is the tool's value
// plus one, so even a tool of value 0 gets an id that is not all zero.
Mark ofTool(Tool tool) {
  Mark mark;
  mark.tool = tool;
  mark.id.bytes[0] = static_cast<std::uint8_t>(tool) + 1;
  return mark;
}

// Which controls apply to one mark alone: colour, width, opacity, pattern, fill, rotate.
TEST(SelectionStyle, WhatEachKindOfMarkAccepts) {
  struct Case {
    const char* name;
    Mark mark;
    std::array<bool, 6> accepts;
  };
  Mark variable = galleryMark("variable pen");
  Mark lockedImage = galleryMark("image");
  lockedImage.locked = true;
  Mark textBox = galleryMark("text box");
  // Differs from the plain text box in its text mode alone, and that is enough to lose rotation.
  Mark otherTextMode = textBox;
  otherTextMode.textMode = 1;
  for (const Case& c : std::vector<Case>{
           {"pen", galleryMark("pen"), {true, true, true, true, false, true}},
           {"rectangle", galleryMark("rectangle"), {true, true, true, true, true, true}},
           {"polygon", galleryMark("polygon"), {true, true, true, true, true, true}},
           {"tape", galleryMark("tape"), {true, true, false, false, false, true}},
           {"pencil", galleryMark("pencil"), {true, true, true, false, false, true}},
           {"variable pen", variable, {true, true, true, false, false, true}},
           {"text highlight", ofTool(Tool::textHighlight), {true, false, true, false, false, false}},
           {"note", ofTool(Tool::note), {false, false, false, false, false, false}},
           {"image", galleryMark("image"), {false, false, true, false, false, true}},
           {"locked image", lockedImage, {false, false, false, false, false, false}},
           {"sticky note", galleryMark("sticky note"), {false, false, false, false, false, true}},
           {"text box", textBox, {false, false, false, false, false, true}},
           {"text box of mode 1", otherTextMode, {false, false, false, false, false, false}},
           {"tool 40", ofTool(static_cast<Tool>(40)), {false, false, false, false, false, false}},
       }) {
    SCOPED_TRACE(c.name);
    SelectionStyleSummary s = selectionStyleSummary(std::span<const Mark>(&c.mark, 1));
    // The inner parentheses keep the macro from splitting the array at its commas.
    EXPECT_EQ((std::array{s.canColor, s.canWidth, s.canOpacity, s.canPattern, s.canFill, s.canRotate}), c.accepts);
    EXPECT_EQ(s.count, 1u);
    EXPECT_FALSE(s.canGroup);
  }
  // With nothing selected the summary is still valid, with no mark to rotate.
  EXPECT_EQ(selectionStyleSummary({}).count, 0u);
  EXPECT_FALSE(selectionStyleSummary({}).canRotate);
}

TEST(SelectionStyle, SharedValuesAndGroups) {
  Mark pen = galleryMark("pen");
  Mark rectangle = galleryMark("rectangle");
  // Makes the widths differ while colour and opacity stay equal, so width alone has no shared
  // value.
  rectangle.style.width = 3;
  std::vector<Mark> marks{pen, rectangle};
  SelectionStyleSummary s = selectionStyleSummary(marks);
  EXPECT_TRUE(s.color.has_value());
  EXPECT_FALSE(s.width.has_value());
  EXPECT_TRUE(s.opacity.has_value());
  EXPECT_EQ(s.pattern, StrokePatternKind::solid);
  // The rectangle accepts a fill but the pen does not, so the pair does not.
  EXPECT_FALSE(s.canFill);
  EXPECT_TRUE(s.canGroup);
  EXPECT_FALSE(s.canUngroup);

  // An empty shared fill could mean that no mark has one or that they disagree; mixedFill tells
  // the two apart.
  Mark filled = rectangle, bare = rectangle;
  filled.fill = ShapeFill{0.5, 0.5, 0.5};
  std::vector<Mark> fills{filled, bare};
  s = selectionStyleSummary(fills);
  EXPECT_TRUE(s.mixedFill);
  EXPECT_TRUE(s.canFill);
  EXPECT_FALSE(s.fill.has_value());
  // The fill is an optional within an optional: the outer one says that the fill changes, and the
  // empty inner one says that it is removed. Leaving the outer one empty would ask for no change.
  SelectionStyleChange removal{.fill = std::optional<ShapeFill>()};
  std::vector<Edit> edits = selectionStyleEdits(fills, removal);
  // The bare rectangle has nothing to remove, so the filled one alone gets an edit.
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_FALSE(edits[0].replacement->fill.has_value());

  MarkId group;
  group.bytes[0] = 7;
  Mark a = pen, b = pen, c = rectangle;
  // Two marks already in one group can be ungrouped but not grouped again; adding a mark from
  // outside makes grouping possible.
  a.groupId = b.groupId = group;
  std::vector<Mark> sameGroup{a, b}, mixed{a, b, c};
  EXPECT_FALSE(selectionStyleSummary(sameGroup).canGroup);
  EXPECT_TRUE(selectionStyleSummary(sameGroup).canUngroup);
  EXPECT_TRUE(selectionStyleSummary(mixed).canGroup);

  // One locked mark turns off the style controls and rotation for the whole selection and hides
  // the shared values, yet grouping stays available.
  Mark locked = galleryMark("image");
  locked.locked = true;
  std::vector<Mark> withLock{pen, locked};
  s = selectionStyleSummary(withLock);
  EXPECT_TRUE(s.anyLocked);
  EXPECT_TRUE(s.canGroup);
  EXPECT_FALSE(s.canColor || s.canWidth || s.canOpacity || s.canPattern || s.canFill || s.canRotate);
  EXPECT_FALSE(s.color || s.width || s.opacity || s.pattern || s.fill);
  // An empty change passes even with a locked mark, because nothing is asked of it.
  EXPECT_TRUE(selectionStyleEdits(withLock, {}).empty());
  expectError("This style change is not supported by every selected drawing",
              [&] { selectionStyleEdits(withLock, {.opacity = 0.5}); });
}

TEST(SelectionStyle, EditsKeepDashesInPlace) {
  Mark dashed = galleryMark("pen");
  dashed.style.pattern = static_cast<std::int32_t>(StrokePatternKind::dashed);
  dashed.style.dashPhase = 7;
  std::span<const Mark> one(&dashed, 1);
  // Doubling the width from 2 to 4 doubles the dash phase as well, from 7 to 14.
  std::vector<Edit> wider = selectionStyleEdits(one, {.width = 4});
  ASSERT_EQ(wider.size(), 1u);
  EXPECT_EQ(wider[0].target, dashed.id);
  EXPECT_EQ(wider[0].replacement->style.dashPhase, 14);  // fmod(7, 12) * 4 / 2
  // A new pattern starts at phase 0, since the old phase belonged to other dashes.
  std::vector<Edit> dotted = selectionStyleEdits(one, {.pattern = StrokePatternKind::dotted});
  ASSERT_EQ(dotted.size(), 1u);
  EXPECT_EQ(dotted[0].replacement->style.dashPhase, 0);
  EXPECT_TRUE(selectionStyleEdits(one, {.pattern = StrokePatternKind::dashed}).empty());
  // Naming the pattern that is already set does not reset the phase, so this matches changing the
  // width alone.
  std::vector<Edit> kept = selectionStyleEdits(one, {.width = 4, .pattern = StrokePatternKind::dashed});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].replacement->style.dashPhase, 14);
  // Setting the colour the mark already has yields no edit.
  EXPECT_TRUE(
      selectionStyleEdits(one, {.color = std::array{dashed.style.red, dashed.style.green, dashed.style.blue}}).empty());

  Mark highlight = ofTool(Tool::textHighlight);
  std::span<const Mark> marker(&highlight, 1);
  EXPECT_EQ(selectionStyleEdits(marker, {.color = std::array{0.0, 1.0, 0.0}}).size(), 1u);
  expectError("This style change is not supported by every selected drawing",
              [&] { selectionStyleEdits(marker, {.width = 3}); });
  // A real change on an empty selection is refused, with the same message as an unsupported one.
  expectError("This style change is not supported by every selected drawing",
              [&] { selectionStyleEdits({}, {.width = 3}); });

  struct Refusal {
    SelectionStyleChange change;
    const char* message;
  };
  // Several of these values lie just outside a limit. The pen accepts no fill, yet the bad fill is
  // reported as invalid rather than unsupported, so values are checked before support.
  for (const Refusal& r : std::vector<Refusal>{
           {{.color = std::array{0.0, std::nan(""), 0.0}}, "Invalid selection color"},
           {{.width = 0.24}, "Invalid selection stroke width"},
           {{.width = 40.01}, "Invalid selection stroke width"},
           {{.opacity = 0.04}, "Invalid selection opacity"},
           {{.pattern = static_cast<StrokePatternKind>(3)}, "Invalid selection stroke pattern"},
           {{.fill = std::optional(ShapeFill{1.5, 0, 0})}, "Invalid shape fill"},
       })
    expectError(r.message, [&] { selectionStyleEdits(one, r.change); });
  // The lower limits for width and opacity, and the upper one for width, are themselves allowed.
  EXPECT_NO_THROW(selectionStyleEdits(one, {.width = 0.25, .opacity = 0.05}));
  EXPECT_NO_THROW(selectionStyleEdits(one, {.width = 40}));
}

}  // namespace
}  // namespace tolvo_pdf::drawing
