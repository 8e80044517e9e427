/*
 * Feeds message values to the converters for tool names, paper colours and sticky note paper, and
 * pins both the results and the refusal messages. Tool names never fail here, while colours and
 * paper throw an error with a fixed text. The sticky paper tests build their input through one
 * helper and also pass a creating flag, which narrows the accepted bounds.
 */
#include <gtest/gtest.h>

#include "core/base/Error.h"
#include "platform/plugin/editor/methods/ToolArguments.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos {
namespace {

using drawing::Tool;

// The match is exact: another case, an empty name and an unlisted one all give the pen instead of
// an error.
TEST(ToolArguments, ToolNamesMapExactly) {
  const std::pair<const char*, Tool> cases[] = {
      {"marker", Tool::marker},   {"tape", Tool::tape}, {"rectangle", Tool::rectangle},
      {"ellipse", Tool::ellipse}, {"line", Tool::line}, {"arrow", Tool::arrow},
      {"Marker", Tool::pen},      {"", Tool::pen},      {"select", Tool::pen},
  };
  for (const auto& [name, tool] : cases) EXPECT_EQ(TPTool(name), tool) << name;
}

TEST(ToolArguments, PaperColorIsThreeFractions) {
  PaperColor color = TPPaperColor(FlutterValue::List{1, 0.5, 0});
  EXPECT_EQ(color.red, 1);
  EXPECT_EQ(color.green, 0.5);
  EXPECT_EQ(color.blue, 0);
  PaperColor booleans = TPPaperColor(FlutterValue::List{true, false, true});
  EXPECT_EQ(booleans.red, 1);
  EXPECT_EQ(booleans.green, 0);
  EXPECT_EQ(booleans.blue, 1);
  // Too few, too many, above 1, not a list, and not a number. The last needs its own entry because
  // every ordered comparison with NaN is false, so a test for values below 0 or above 1 would let
  // it pass.
  for (const FlutterValue& bad :
       {FlutterValue(FlutterValue::List{1, 0.5}), FlutterValue(FlutterValue::List{1, 0.5, 0, 1}),
        FlutterValue(FlutterValue::List{1, 2, 0}), mapOf({{"red", 1}}),
        FlutterValue(FlutterValue::List{1, std::nan(""), 0})}) {
    EXPECT_ERROR(TPPaperColor(bad), "Invalid paper color") << bad;
  }
}

// `side` fills both width and height, so the paper is square.
FlutterValue paper(FlutterValue kind, FlutterValue spacing, FlutterValue side, FlutterValue color) {
  return mapOf({{"kind", kind}, {"spacing", spacing}, {"width", side}, {"height", side}, {"color", color}});
}

TEST(ToolArguments, StickyPaperDerivesItsRuling) {
  const FlutterValue white = FlutterValue::List{1, 1, 1};
  // Kind 3 gets a line width of 3 at spacing 3 and of 4 at spacing 30, whereas kind 1 at spacing
  // 30 gets 0.65.
  drawing::StickyNoteData dots = TPStickyPaperData(paper(3, 3, 200, white), false);
  EXPECT_EQ(dots.paper.lineWidth, 3);
  EXPECT_EQ(dots.paper.margin, 8);
  EXPECT_EQ(TPStickyPaperData(paper(3, 30, 200, white), true).paper.lineWidth, 4);
  drawing::StickyNoteData ruled = TPStickyPaperData(paper(1, 30, 200, white), true);
  EXPECT_EQ(ruled.paper.lineWidth, 0.65);
  // The line colour is derived from the background: a component of 1 gives 0.76.
  EXPECT_EQ(ruled.paper.line.red, 0.76);
  EXPECT_EQ(ruled.paper.line.blue, 0.76);
  EXPECT_EQ(ruled.width, 200);
  // Booleans are the numbers 0 and 1 to every field: kind true is ruled paper, a colour of booleans white and black.
  drawing::StickyNoteData flags = TPStickyPaperData(paper(true, 30, 200, FlutterValue::List{true, false, true}), true);
  EXPECT_EQ(flags.paper.kind, 1);
  EXPECT_EQ(flags.paper.lineWidth, 0.65);
  EXPECT_EQ(flags.paper.background.red, 1);
  EXPECT_EQ(flags.paper.background.green, 0);
  EXPECT_EQ(flags.paper.line.blue, 0.76);
}

TEST(ToolArguments, StickyPaperBoundsDependOnCreation) {
  const FlutterValue color = FlutterValue::List{0.2, 0.5, 0};
  struct Case {
    FlutterValue value;
    bool creating;
    const char* message;  // null: accepted
  };
  // Spacing 10 and side 1000 each appear twice, refused on creation and accepted otherwise. A
  // colour that is no list counts as bad geometry, but a list with 1.2 in it as a bad colour.
  const Case cases[] = {
      {paper(1, 10, 200, color), true, "Invalid sticky paper geometry"},
      {paper(1, 10, 200, color), false, nullptr},
      {paper(1, 30, 1000, color), true, "Invalid sticky paper geometry"},
      {paper(1, 30, 1000, color), false, nullptr},
      {paper(1.5, 30, 200, color), false, "Invalid sticky paper geometry"},
      {paper(false, 30, 200, color), true, nullptr},
      {paper(1, 30, 200, 0.5), false, "Invalid sticky paper geometry"},
      {paper(1, 30, 200, FlutterValue::List{0.2, 1.2, 0}), false, "Invalid sticky paper color"},
      {FlutterValue::List{1}, false, "Invalid sticky paper"},
  };
  for (const Case& c : cases) {
    if (c.message == nullptr) {
      EXPECT_NO_THROW(TPStickyPaperData(c.value, c.creating)) << c.value;
    } else {
      EXPECT_ERROR(TPStickyPaperData(c.value, c.creating), c.message) << c.value;
    }
  }
}

}  // namespace
}  // namespace tolvo_pdf::macos
