/*
 * Checks how pages are stacked into one scrolling strip and how points, text boxes and selections
 * are mapped on it. layoutPages turns page sizes, zoom and rotations into boxes in strip
 * coordinates, and the other calls work on those boxes: pageAt finds a page by height, the unit
 * mappings convert between a page and its displayed box, and the zoom anchor ties one layout to
 * the next. The text tests share the characters built by sampleText and refer to them by index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/Error.h"
#include "core/drawing/viewer/PageLayout.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::viewer {
namespace {

using testing_support::errorOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PageLayout, PlacesPagesCentredWithGaps) {
  std::vector<PageSize> sizes = {{600, 800}, {300, 400}, {800, 600}};
  // The inset of 10 comes before the first 24 gap, so page 0 starts at y 34. The strip is 348 wide
  // although the viewport is only 200, because the widest page and its side gaps set the minimum.
  Layout layout = layoutPages(sizes, 0.5, 200, std::vector<int>{0, 0, 1}, 10);
  ASSERT_EQ(layout.pages.size(), 3u);
  EXPECT_DOUBLE_EQ(layout.width, 348);  // widest displayed page 300 + 48
  EXPECT_DOUBLE_EQ(layout.pages[0].x, 24);
  EXPECT_DOUBLE_EQ(layout.pages[0].y, 34);
  EXPECT_DOUBLE_EQ(layout.pages[1].x, (348 - 150) / 2.0);
  EXPECT_DOUBLE_EQ(layout.pages[1].y, 34 + 400 + 24);
  // The landscape page turned a quarter shows its height as its width.
  EXPECT_DOUBLE_EQ(layout.pages[2].width, 300);
  EXPECT_DOUBLE_EQ(layout.pages[2].height, 400);
  EXPECT_DOUBLE_EQ(layout.height, 10 + 24 + (400 + 24) + (200 + 24) + (400 + 24));

  // With no pages the height is just the inset and one gap, 7 + 24, and lookups report nothing
  // found instead of failing.
  Layout empty = layoutPages({}, 1, 500, 0, 7);
  EXPECT_TRUE(empty.pages.empty());
  EXPECT_DOUBLE_EQ(empty.height, 31);
  EXPECT_EQ(pageAt(empty, 0), -1);
  EXPECT_FALSE(captureZoomAnchor(empty, {0, 0, 10, 10}, {1, 1}));
}

TEST(PageLayout, RefusesBadInputInOrder) {
  std::vector<PageSize> one = {{100, 100}};
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  std::vector<PageSize> many(10001, PageSize{10, 10});
  // Some rows break a rule while also showing which check comes first: zoom 8.0001 with viewport
  // width 0 must report the zoom. A rotation list must have one entry for each page, with quarter
  // turns from 0 to 3.
  const Case cases[] = {
      {[&] { layoutPages(one, 0.2499, 100, 0, 0); }, "Zoom must be 25–800%"},
      {[&] { layoutPages(one, kNaN, 100, 0, 0); }, "Zoom must be 25–800%"},
      {[&] { layoutPages(one, 8.0001, 0, 0, 0); }, "Zoom must be 25–800%"},
      {[&] { layoutPages(one, 1, 0, 0, 0); }, "Invalid viewport width"},
      {[&] { layoutPages(one, 1, 100, std::vector<int>{}, 0); }, "Invalid page rotations"},
      {[&] { layoutPages(one, 1, 100, std::vector<int>{4}, 0); }, "Invalid page rotations"},
      {[&] { layoutPages(one, 1, 100, 4, 0); }, "Invalid display rotation"},
      {[&] { layoutPages(one, 1, 100, 0, 4096.5); }, "Invalid overlay inset"},
      {[&] { layoutPages(one, 1, 100, 0, -1); }, "Invalid overlay inset"},
      {[&] { layoutPages(many, 1, 100, 0, 0); }, "Viewer supports up to 10000 pages"},
      {[&] {
         layoutPages({{65536.5, 10}}, 1, 100, 0, 0);
       },
       "Invalid or unsupported PDF page dimensions"},
      {[&] {
         layoutPages({{10, kNaN}}, 1, 100, 0, 0);
       },
       "Invalid or unsupported PDF page dimensions"},
      {[&] {
         // Every page here is within its own limit, but 10000 pages of 65536 * 8 add up to more
         // than 5 billion, so the total is checked separately.
         layoutPages(std::vector<PageSize>(10000, {65536, 65536}), 8, 100, 0, 0);
       },
       "Document layout exceeds supported extent"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.call), c.message);
  EXPECT_NO_THROW(layoutPages(std::vector<PageSize>(10000, {10, 10}), 0.25, 1e7, 0, -0.0));
  EXPECT_NO_THROW(layoutPages({{65536, 65536}}, 8, 1, 0, 4096));
}

TEST(PageLayout, PageAtSearchesBottomEdges) {
  // The pages span y 24 to 124, 148 to 248 and 272 to 372. Heights above the strip or below it
  // resolve to the first or last page.
  Layout layout = layoutPages({{100, 100}, {100, 100}, {100, 100}}, 1, 200, 0, 0);
  EXPECT_EQ(pageAt(layout, -50), 0);
  EXPECT_EQ(pageAt(layout, 124), 0);  // bottom edge of the first page
  EXPECT_EQ(pageAt(layout, 130), 1);  // the gap selects the next page
  EXPECT_EQ(pageAt(layout, 1e6), 2);
}

TEST(PageLayout, RotationsRoundTripAndMatchTheTable) {
  Box box{10, 20, 200, 100};
  struct Case {
    int rotation;
    Point unit;
    Point view;
  };
  // Expected points come from scaling the turned fractions by the box: for rotation 1, (0.5, 0.25)
  // gives 10 + 0.5 * 200 = 110 and 20 + 0.25 * 100 = 45.
  const Case cases[] = {
      {0, {0.25, 0.5}, {60, 70}},
      {1, {0.25, 0.5}, {110, 45}},  // (1 - v, u)
      {2, {0.25, 0.5}, {160, 70}},  // (1 - u, 1 - v)
      {3, {0.25, 0.5}, {110, 95}},  // (v, 1 - u)
  };
  for (const Case& c : cases) {
    Point view = pageUnitToView(box, c.rotation, c.unit);
    EXPECT_DOUBLE_EQ(view.x, c.view.x) << c.rotation;
    EXPECT_DOUBLE_EQ(view.y, c.view.y) << c.rotation;
    // The second point lies outside the page, so the round trip fails if either direction clamps
    // to the unit square.
    for (Point p : {c.unit, Point{-0.3, 1.7}}) {
      Point back = viewToPageUnit(box, c.rotation, pageUnitToView(box, c.rotation, p));
      EXPECT_NEAR(back.x, p.x, 1e-12);
      EXPECT_NEAR(back.y, p.y, 1e-12);
    }
  }
  EXPECT_EQ(errorOf([&] { pageUnitToView({0, 0, 0, 1}, 0, {0, 0}); }), "Invalid coordinate mapping");
  EXPECT_EQ(errorOf([&] { pageUnitToView(box, 0, {kNaN, 0}); }), "Invalid point");
  // After a quarter turn the displayed x runs along 1 - v, so the box starts at 1 - 0.4 = 0.6 and
  // its width comes from the v range, 0.4 - 0.2.
  Box text = textBoxToView(box, 1, {0.1, 0.2, 0.3, 0.4});
  EXPECT_DOUBLE_EQ(text.x, 10 + 0.6 * 200);
  EXPECT_DOUBLE_EQ(text.width, 0.2 * 200);
}

TEST(PageLayout, ZoomAnchorKeepsThePointUnderTheViewport) {
  std::vector<PageSize> sizes(5, PageSize{600, 800});
  Layout before = layoutPages(sizes, 1, 1000, 0, 0);
  Box viewport{0, 1000, 1000, 700};
  Point point{400, 1300};
  // Page 1 starts at (200, 848), so the point sits at fractions 1/3 and 0.565 of it, and 400 by
  // 300 into the viewport. At zoom 2 the page starts at (24, 1648) and the origin becomes (24,
  // 2252).
  auto anchor = captureZoomAnchor(before, viewport, point);
  ASSERT_TRUE(anchor);
  EXPECT_EQ(anchor->page, 1u);
  Layout after = layoutPages(sizes, 2, 1000, 0, 0);
  Point origin = anchoredViewportOrigin(after, viewport, *anchor);
  const Box& page = after.pages[1];
  EXPECT_NEAR(origin.x + anchor->viewportOffset.x, page.x + anchor->pageFraction.x * page.width, 1e-9);
  EXPECT_NEAR(origin.y + anchor->viewportOffset.y, page.y + anchor->pageFraction.y * page.height, 1e-9);
  // Clamped at the start of the strip.
  auto top = captureZoomAnchor(before, {0, 0, 1000, 700}, {10, 10});
  // The anchor lies left of page 0, at fraction -190 / 600. Unclamped, the origin would be 24 -
  // 380 - 10 = -366.
  EXPECT_EQ(anchoredViewportOrigin(after, {0, 0, 1000, 700}, *top).x, 0);
  ZoomAnchor missing = *anchor;
  missing.page = 5;
  EXPECT_EQ(errorOf([&] { anchoredViewportOrigin(after, viewport, missing); }), "Zoom anchor page is missing");
  EXPECT_EQ(errorOf([&] { captureZoomAnchor(before, {0, 0, 0, 1}, point); }), "Invalid zoom viewport");
  EXPECT_EQ(errorOf([&] { captureZoomAnchor(before, viewport, {kNaN, 0}); }), "Invalid zoom anchor");
}

// Indexes matter to the tests: 4 and 5 form a surrogate pair sharing one box, 6 is off the page, 7
// is a low surrogate with no partner and 8 is NUL. Characters without a box can be selected but
// offer no area to hit.
PageText sampleText() {
  PageText text;
  auto add = [&](std::uint32_t unicode, std::optional<TextBox> box, bool offPage = false) {
    text.characters.push_back({unicode, box, offPage});
  };
  add('A', TextBox{0.1, 0.1, 0.2, 0.2});
  add(' ', TextBox{0.2, 0.1, 0.3, 0.2});
  add('B', TextBox{0.3, 0.1, 0.4, 0.2});
  add('\n', std::nullopt);
  add(0xD83D, TextBox{0.5, 0.1, 0.6, 0.2});
  add(0xDE00, TextBox{0.5, 0.1, 0.6, 0.2});
  add('x', std::nullopt, true);
  add(0xDC00, std::nullopt);
  add(0, std::nullopt);
  return text;
}

TEST(PageLayout, HitsCharactersWithinTolerance) {
  PageText text = sampleText();
  Box box{0, 0, 100, 100};
  EXPECT_EQ(hitCharacter(text, box, 0, {15, 15}, 0), 0);
  EXPECT_EQ(hitCharacter(text, box, 0, {25, 15}, 0), -1) << "a space is never hit";
  // x 25 is 5 away from both the right edge of A at 20 and the left edge of B at 30; the space
  // between them contains the point but doesn't count.
  EXPECT_EQ(hitCharacter(text, box, 0, {25, 15}, 5), 2) << "equally near: the later wins";
  EXPECT_EQ(hitCharacter(text, box, 0, {15, 25}, 5), 0) << "exactly at the tolerance";
  EXPECT_EQ(hitCharacter(text, box, 0, {15, 25}, 4.99), -1);
  EXPECT_EQ(errorOf([&] { hitCharacter(text, box, 0, {0, 0}, -1); }), "Invalid hit tolerance");
}

TEST(PageLayout, SelectedTextJoinsSurrogatePairsAndSkipsOffPage) {
  PageText text = sampleText();
  EXPECT_EQ(selectedText(text, 0, 3), "A B\n");
  EXPECT_EQ(selectedText(text, 3, 0), "A B\n");
  // The pair becomes one four-byte UTF-8 character, and the unpaired surrogate at 7 becomes
  // U+FFFD, since UTF-8 can't encode it.
  EXPECT_EQ(selectedText(text, 4, 8), "\xF0\x9F\x98\x80\xEF\xBF\xBD") << "pair joined, off-page and NUL left out";
  EXPECT_EQ(selectedText(text, 5, 5), "\xEF\xBF\xBD") << "a lone low surrogate";
  EXPECT_EQ(selectedText(text, -1, 3), "");
  EXPECT_EQ(errorOf([&] { selectedText(text, 0, 9); }), "Selection outside page text");
}

}  // namespace
}  // namespace tolvo_pdf::viewer
