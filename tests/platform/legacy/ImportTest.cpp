/*
 * Checks the step that turns legacy ink records, in PDF points with y upwards, into marks whose
 * coordinates are fractions of the displayed page with y downwards. `record` builds a valid base,
 * the tests change single fields of it, and `importLegacyInk` takes the records together with one
 * geometry for each page. Marks are compared with records by position, so the order of the records
 * matters. Refusals are told apart by their full message.
 */
#include <cmath>
#include <vector>

#include "core/drawing/geometry/Polygon.h"
#include "platform/legacy/LegacyInkImport.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::drawing {
namespace {

// An unturned page with its corner at the origin: the point (x, y) becomes (x / 612, 1 - y / 792).
const LegacyPageGeometry kLetter{0, 0, 612, 792, 0};

// Spreads the number over two bytes, so ids differ for 1 to 65535. Zero would give the empty id,
// which the import refuses.
MarkId idOf(int n) {
  MarkId id;
  id.bytes[0] = std::uint8_t(n);
  id.bytes[1] = std::uint8_t(n >> 8);
  return id;
}

LegacyInk record(Tool tool, std::vector<Point> points, int n = 1) {
  LegacyInk ink;
  ink.tool = tool;
  ink.points = std::move(points);
  ink.id = idOf(n);
  // Other tests rely on two of these values: width 4 makes the inset of a rectangle 2 points, and
  // opacity 0.5 makes a record with a group id invalid.
  ink.style = StrokeStyle{0.9, 0.1, 0.2, 4, 0.5, 0, 0, 1, 1};
  return ink;
}

std::shared_ptr<const text::RichText> someText() { return std::make_shared<const text::RichText>(text::RichText()); }

std::shared_ptr<const ImageAsset> someImage() {
  // Two by two pixels of four bytes each, all opaque white.
  Bytes pixels(4 * 4, 255);
  return ImageAsset::fromRGBA(2, 2, pixels, ImageBlendMode::normal);
}

// The spans only view the two arguments, which live until the call returns; the marks come back by
// value.
std::vector<Mark> importOne(const LegacyInk& ink, LegacyPageGeometry geometry = kLetter) {
  return importLegacyInk(std::span(&ink, 1), std::span(&geometry, 1));
}

// Compares within a few units in the last place, since the import may reach the same fraction by a
// different order of operations.
void expectPoint(Point p, double x, double y) {
  EXPECT_DOUBLE_EQ(p.x, x);
  EXPECT_DOUBLE_EQ(p.y, y);
}

TEST(LegacyInkImport, EveryKindBecomesAMarkTheStoreAdmits) {
  std::vector<LegacyInk> records;
  records.push_back(record(Tool::pen, {{10, 10}, {20, 30}, {40, 20}}, 1));
  records.push_back(record(Tool::line, {{10, 10}, {100, 10}}, 2));
  // Two quads of four points, each listed as upper left, upper right, lower left, lower right.
  records.push_back(
      record(Tool::textHighlight,
             {{100, 700}, {200, 700}, {100, 690}, {200, 690}, {100, 680}, {150, 680}, {100, 670}, {150, 670}}, 3));
  records.push_back(record(Tool::rectangle, {{100, 100}, {200, 300}}, 4));
  records.back().fill = ShapeFill{1, 1, 0};
  records.push_back(record(Tool::ellipse, {{300, 300}, {400, 350}}, 5));
  records.push_back(record(Tool::marker, {{50, 50}, {60, 60}}, 6));
  records.push_back(record(Tool::textBox, {{100, 500}, {300, 500}, {300, 400}, {100, 400}}, 7));
  records.back().richText = someText();
  // A comment is placed by its first point only.
  records.push_back(record(Tool::textBox, {{612, 0}, {1, 1}, {2, 2}, {3, 3}}, 8));
  records.back().richText = someText();
  records.back().comment = true;
  records.push_back(record(Tool::image, {{100, 500}, {300, 500}, {300, 400}, {100, 400}}, 9));
  records.back().image = someImage();
  records.push_back(record(Tool::polygon, {{100, 100}, {200, 100}, {150, 200}}, 10));
  records.push_back(record(Tool::arrow, {{10, 400}, {200, 420}}, 11));

  std::vector<Mark> marks = importLegacyInk(records, std::span(&kLetter, 1));
  // Stops the test on a wrong count, because the code below indexes both lists up to the size of
  // `marks`.
  ASSERT_EQ(marks.size(), records.size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const Mark& m = marks[i];
    EXPECT_EQ(m.id, records[i].id);
    EXPECT_EQ(m.tool, records[i].tool);
    // Set explicitly: a new `Mark` would be smoothed and drawn in the default pen colour.
    EXPECT_EQ(m.smoothing, m.tool == Tool::polygon ? InkSmoothing::cubic : InkSmoothing::straight) << i;
    // All records share one style, so a cap or join that differs between marks was chosen by tool
    // and not copied from the record.
    EXPECT_EQ(m.style.cap, m.tool == Tool::line ? 1 : 0) << i;
    EXPECT_EQ(m.style.join, m.tool == Tool::rectangle ? 1 : 0) << i;
    EXPECT_EQ(m.style.opacity, 0.5);
    EXPECT_EQ(m.style.pattern, 0);
    EXPECT_FALSE(m.locked);
    EXPECT_EQ(m.textMode, 0);
  }
  // The rectangle's edge moves inwards by half its stroke; the corners come out sorted.
  expectPoint(marks[3].points[0], 102.0 / 612, 1 - 298.0 / 792);
  // Width 4 takes 2 points off each side, leaving x from 102 to 198 and y from 102 to 298. With y
  // turned over, the upper edge at 298 has the smaller value and comes first.
  expectPoint(marks[3].points[1], 198.0 / 612, 1 - 102.0 / 792);
  EXPECT_TRUE(marks[3].fill.has_value());
  // Each highlight quad becomes its two extreme corners.
  ASSERT_EQ(marks[2].points.size(), 4u);
  expectPoint(marks[2].points[0], 100.0 / 612, 1 - 700.0 / 792);
  expectPoint(marks[2].points[1], 200.0 / 612, 1 - 690.0 / 792);
  // A comment anchored at the bottom-right corner keeps its 180 by 100 point box on the page.
  ASSERT_EQ(marks[7].points.size(), 4u);
  expectPoint(marks[7].points[0], 1 - 180.0 / 612, 1 - 100.0 / 792);
  expectPoint(marks[7].points[2], 1, 1);
  // Compares the pointers: the mark shares the record's text object and does not copy it.
  EXPECT_EQ(marks[7].richText, records[7].richText);
  // Images and text boxes are black, one point wide, with the record's opacity.
  EXPECT_EQ(marks[8].style.red, 0);
  EXPECT_EQ(marks[8].style.width, 1.0);
  EXPECT_EQ(marks[8].image, records[8].image);
  // Three edges as cubic curves need 3 * 3 + 1 = 10 points, the last of which closes the outline
  // on the first.
  EXPECT_EQ(marks[9].points.size(), 10u);
  EXPECT_EQ(marks[9].points.front().x, marks[9].points.back().x);
}

// The anchor (-50, 500) lies off the small page to the left and above. For a comment this is no
// refusal: the box is moved to the page's corner.
TEST(LegacyInkImport, CommentBoxesFitSmallAndTurnedPages) {
  LegacyInk comment = record(Tool::textBox, {{-50, 500}, {1, 1}, {2, 2}, {3, 3}});
  comment.richText = someText();
  comment.comment = true;
  std::vector<Mark> small = importOne(comment, {0, 0, 200, 200, 0});
  expectPoint(small[0].points[0], 0, 0);
  // 180 by 100 points would be 0.9 by 0.5 of this page; the box is held to 0.75 of the width and
  // 0.4 of the height.
  expectPoint(small[0].points[2], 0.75, 0.4);
  // On a page turned a quarter the box's width is measured along the page's height.
  std::vector<Mark> turned = importOne(comment, {0, 0, 612, 792, 90});
  // The displayed page is 792 wide and 612 high, so the fractions are taken of the exchanged
  // sides.
  EXPECT_DOUBLE_EQ(turned[0].points[1].x - turned[0].points[0].x, 180.0 / 792);
  EXPECT_DOUBLE_EQ(turned[0].points[3].y - turned[0].points[0].y, 100.0 / 612);
}

TEST(LegacyInkImport, GroupsNeedFullOpacity) {
  LegacyInk grouped = record(Tool::pen, {{10, 10}, {20, 20}});
  grouped.groupId = idOf(77);
  EXPECT_ERROR(importOne(grouped), "Invalid legacy ink record");
  // The same record with the same group id passes once it is opaque, so the opacity was the only
  // thing refused.
  grouped.style.opacity = 1.0;
  EXPECT_EQ(importOne(grouped)[0].groupId, idOf(77));
}

TEST(LegacyInkImport, RefusalsComeInTheirOrder) {
  // Takes the record by value, so each case starts from an unchanged `pen` or `image`.
  auto with = [](LegacyInk ink, auto change) {
    change(ink);
    return ink;
  };
  LegacyInk pen = record(Tool::pen, {{10, 10}, {20, 20}});
  LegacyInk image = record(Tool::image, {{100, 500}, {300, 500}, {300, 400}, {100, 400}});
  image.image = someImage();
  struct Case {
    LegacyInk ink;
    const char* message;
  };
  const Case cases[] = {
      {with(pen,
            [](LegacyInk& r) {
              r.legacyMetadata = {{"Title", "x"}};
            }),
       "Unsupported or oversized legacy metadata"},
      {with(pen, [](LegacyInk& r) { r.page = 1; }), "Invalid legacy ink record"},
      {with(pen, [](LegacyInk& r) { r.id = {}; }), "Invalid legacy ink record"},
      {with(pen, [](LegacyInk& r) { r.points.clear(); }), "Invalid legacy ink record"},
      {with(pen,
            [](LegacyInk& r) {
              // 8193 is one more than 8192; records of 8064 points are accepted in the test of the
              // whole import's limits.
              r.points.assign(8193, {10, 10});
            }),
       "Invalid legacy ink record"},
      {with(pen, [](LegacyInk& r) { r.tool = Tool::tape; }), "Unsupported legacy stroke type"},
      {with(pen, [](LegacyInk& r) { r.richText = someText(); }), "Legacy placement payload mismatch"},
      {with(image, [](LegacyInk& r) { r.image = nullptr; }), "Legacy placement payload mismatch"},
      {with(image, [](LegacyInk& r) { r.points.pop_back(); }), "Invalid legacy placement"},
      {with(pen, [](LegacyInk& r) { r.fill = ShapeFill{}; }), "Legacy fill requires a closed shape"},
      {with(pen,
            [](LegacyInk& r) {
              // Both ends coincide, so the line has no length.
              r.tool = Tool::line, r.points = {{10, 10}, {10, 10}};
            }),
       "Invalid legacy line"},
      {with(pen, [](LegacyInk& r) { r.tool = Tool::pen, r.comment = true; }), "Legacy comment requires editable text"},
      {with(pen,
            [](LegacyInk& r) {
              // NaN fails every comparison, so a check written as "below the minimum or above the
              // maximum" would let it through.
              r.points[1] = {NAN, 1};
            }),
       "Invalid legacy ink coordinate"},
      {with(pen,
            [](LegacyInk& r) {
              // 700 lies beyond the page's width of 612. Unlike a comment's anchor, an ink point
              // is not moved back onto the page.
              r.points.push_back({700, 10});
            }),
       "Legacy ink extends outside the visible page"},
      {with(pen,
            [](LegacyInk& r) {
              // A rectangle is given by two corners, and this one has three points.
              r.tool = Tool::rectangle, r.points.push_back({30, 30});
            }),
       "Invalid legacy shape"},
      {with(pen,
            [](LegacyInk& r) {
              // The ellipse is 4 points wide and the stroke is 4 as well, so moving the edge
              // inwards by 2 on both sides leaves no width.
              r.tool = Tool::ellipse, r.points = {{100, 100}, {104, 300}};
            }),
       "Invalid legacy shape rectangle"},
      {with(pen,
            [](LegacyInk& r) {
              // The first corner has the larger x. Corners have to arrive in rising order; the
              // import does not swap them.
              r.tool = Tool::rectangle, r.points = {{200, 100}, {100, 300}};
            }),
       "Invalid legacy shape rectangle"},
      {with(pen,
            [](LegacyInk& r) {
              // Three points do not make up a quad of four.
              r.tool = Tool::textHighlight, r.points.push_back({1, 1});
            }),
       "Invalid legacy highlight"},
      {with(pen,
            [](LegacyInk& r) {
              // The upper edge climbs from y = 9 to y = 10, and a mark that keeps only two corners
              // cannot hold a slanted quad.
              r.tool = Tool::textHighlight, r.points = {{1, 9}, {5, 10}, {1, 5}, {5, 5}};
            }),
       "Unsupported skewed legacy highlight"},
      {with(pen, [](LegacyInk& r) { r.tool = Tool::polygon; }), "Polygon requires 3 to 32 vertices"},
      {with(pen, [](LegacyInk& r) { r.style.width = 41; }), "Invalid drawing style or page"},
  };
  for (const Case& c : cases) {
    // The whole message has to match. A failing case is named by its message and the loop goes on
    // to the next.
    EXPECT_THAT([&] { importOne(c.ink); }, ::testing::ThrowsMessage<Error>(::testing::StrEq(c.message))) << c.message;
  }
}

TEST(LegacyInkImport, WholeImportLimits) {
  LegacyInk pen = record(Tool::pen, {{10, 10}});
  // One record and no page at all.
  EXPECT_ERROR(importLegacyInk(std::span(&pen, 1), {}), "Legacy ink limits exceeded");
  std::vector<LegacyPageGeometry> pages(10001, kLetter);
  EXPECT_ERROR(importLegacyInk({}, pages), "Legacy ink limits exceeded");
  pages.pop_back();
  EXPECT_TRUE(importLegacyInk({}, pages).empty());
  // The 10000 pages now pass by number. The bad rotation is refused although no record lies on
  // that page, so geometries are checked by themselves.
  pages.back().rotation = 45;
  EXPECT_ERROR(importLegacyInk({}, pages), "Unsupported legacy page geometry");

  // 500000 points in all pass; one more fails the record that crosses the limit.
  std::vector<LegacyInk> many;
  // 62 * 8064 = 499968 points, and the last record brings the missing 32. Several records are
  // needed because a single one may not hold that many points.
  for (int i = 0; i < 62; ++i) many.push_back(record(Tool::pen, std::vector<Point>(8064, {10, 10}), i + 1));
  many.push_back(record(Tool::pen, std::vector<Point>(500000 - 62 * 8064, {10, 10}), 100));
  std::vector<LegacyPageGeometry> one{kLetter};
  EXPECT_EQ(importLegacyInk(many, one).size(), 63u);
  // The last record now has 33 points, far below what one record may hold, so only the sum of
  // 500001 can be the reason.
  many.back().points.push_back({10, 10});
  EXPECT_ERROR(importLegacyInk(many, one), "Invalid legacy ink record");
}

}  // namespace
}  // namespace tolvo_pdf::drawing
