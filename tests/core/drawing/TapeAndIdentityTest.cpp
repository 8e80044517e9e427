/*
 * Checks how tape strips are hit and revealed, how pattern motifs are laid over a box, and how
 * copied marks get new identities. The marks come from two small builders, which draw a fresh id
 * per call, so expectations compare ids with the marks in the list and not with constants.
 * Geometry is stored as fractions of the page, while widths and spacings are in points, so
 * expected positions are scaled by the page size first. Refusals are compared by their exact
 * message through errorOf.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/base/Error.h"
#include "core/drawing/IdentityRemap.h"
#include "core/drawing/TapeReview.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/TapeMotif.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::drawing {
namespace {

using testing_support::errorOf;

// A horizontal strip from 0.2 to 0.8 of the page width, 20 points wide. The bounds are computed
// after the points and smoothing are set, because they derive from both.
Mark tape(std::int32_t page, double y, bool revealed = false) {
  Mark m;
  m.tool = Tool::tape;
  m.page = page;
  m.style.width = 20;
  m.points = {{0.2, y}, {0.8, y}};
  m.smoothing = InkSmoothing::straight;
  m.bounds = normalizedInkBounds(m.points, m.smoothing);
  m.tapeRevealed = revealed;
  m.id = newMarkId();
  return m;
}

TEST(TapeReviewTest, FindsTheTopmostStripOfThePage) {
  PageSize page{600, 800};
  // Same place as the first strip and last in the list, so a search that ignored the tool would
  // return the pen.
  Mark pen = tape(0, 0.5);
  pen.tool = Tool::pen;
  std::vector<Mark> marks = {tape(0, 0.5), tape(0, 0.505), tape(3, 0.5), pen};
  // On a page 800 high the strips' centre lines lie at 400 and 404. The point at 400 is within 10
  // of both, and the later strip in the list wins.
  EXPECT_EQ(tapeAt(marks, 0, {0.5, 0.5}, page, 0), marks[1].id);
  // Within half the strip's width of its centre line, tolerance 0 still finds it: 9 of 10 points above.
  EXPECT_EQ(tapeAt(marks, 0, {0.5, 0.5 - 9.0 / 800}, page, 0), marks[0].id);
  // At 389 the nearest centre line is 11 points away, just past the half width of 10.
  EXPECT_EQ(tapeAt(marks, 0, {0.5, 0.5 - 11.0 / 800}, page, 0), std::nullopt);
  EXPECT_EQ(tapeAt(marks, 2, {0.5, 0.5}, page, 5), std::nullopt);
  EXPECT_EQ(tapeAt(marks, 3, {0.5, 0.5}, page, 0), marks[2].id);
  EXPECT_EQ(tapeAt({}, 0, {0.5, 0.5}, page, 0), std::nullopt);
  for (std::int32_t bad : {-1, 10000})
    EXPECT_EQ(errorOf([&] { tapeAt(marks, bad, {0.5, 0.5}, page, 0); }), "Invalid Tape hit query");
  EXPECT_EQ(errorOf([&] { tapeAt(marks, 0, {0.5, 0.5}, {70000, 800}, 0); }), "Invalid Tape hit query");
  // A strip without points makes the query fail with its own message, although the first strip
  // still lies under the point.
  marks[1].points.clear();
  EXPECT_EQ(errorOf([&] { tapeAt(marks, 0, {0.5, 0.5}, page, 0); }), "Invalid hit-test geometry");
}

TEST(TapeReviewTest, RevealEditsTouchOnlyStripsThatChange) {
  Mark pen = tape(0, 0.3);
  pen.tool = Tool::pen;
  // Indices 1 and 3 are the hidden strips, on pages 0 and 1. Index 0 is already revealed and index
  // 2 is no tape, so revealing must skip both.
  std::vector<Mark> marks = {tape(0, 0.1, true), tape(0, 0.2), pen, tape(1, 0.4)};
  // No page given means the whole document, and the edits come back in list order.
  auto all = tapeRevealEdits(marks, true, std::nullopt);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].target, marks[1].id);
  EXPECT_EQ(all[1].target, marks[3].id);
  EXPECT_TRUE(all[0].replacement->tapeRevealed);
  // The replacement is a whole mark, so it must carry the geometry along with the changed flag.
  EXPECT_EQ(all[0].replacement->points.size(), marks[1].points.size());
  // Hiding on page 0 concerns index 0 alone, since index 1 is hidden already.
  auto first = tapeRevealEdits(marks, false, 0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].target, marks[0].id);
  EXPECT_TRUE(tapeRevealEdits(marks, true, 7).empty());
  EXPECT_EQ(errorOf([] { tapeRevealEdits({}, true, 10000); }), "Invalid Tape page");
}

TEST(TapeMotifTest, PatternsOnALetterPage) {
  PageSize page{612, 792};
  TextBox box{0.1, 0.1, 0.3, 0.2};
  EXPECT_TRUE(tapePatternMotifs(TapePattern::none, page, box, 20).empty());
  // Spacing 10 points: grid lines at every multiple of 10 inside the box.
  auto grid = tapePatternMotifs(TapePattern::grid, page, box, 20);
  // The box edges in points: 0.1 and 0.3 of 612, then 0.1 and 0.2 of 792.
  double x0 = 61.2, x1 = 183.6, y0 = 79.2, y1 = 158.4;
  // Multiples of 10 from 70 to 180 give 18 - 7 + 1 = 12 columns. Rows run from 80 to 150, which
  // gives 8, so 20 lines are expected.
  std::size_t columns = static_cast<std::size_t>(std::floor(x1 / 10) - std::ceil(x0 / 10) + 1);
  std::size_t rows = static_cast<std::size_t>(std::floor(y1 / 10) - std::ceil(y0 / 10) + 1);
  ASSERT_EQ(grid.size(), columns + rows);
  EXPECT_NEAR(grid[0].start.x * 612, 70, 1e-9);
  EXPECT_NEAR(grid[0].width, 0.9, 1e-12);
  // A box between multiples of the spacing holds no dot.
  EXPECT_TRUE(tapePatternMotifs(TapePattern::dots, page, {0.1, 0.1, 0.1 + 5 / 612.0, 0.5}, 20).empty());
  // A stripe keeps x + y constant when measured in points. In page fractions the sums would
  // differ, because the page is not square.
  auto stripes = tapePatternMotifs(TapePattern::diagonalStripes, page, box, 20);
  for (const TapeMotif& m : stripes)
    EXPECT_NEAR(m.start.x * 612 + m.start.y * 792, m.end.x * 612 + m.end.y * 792, 1e-9);
  // Stars on a lattice of 17 points: 10-point polygons, the first tip straight up from the lattice point.
  auto stars = tapePatternMotifs(TapePattern::stars, page, box, 20);
  ASSERT_FALSE(stars.empty());
  ASSERT_EQ(stars[0].points.size(), 10u);
  // The lattice starts at or before the box edge: floor(61.2 / 17) = 3 gives x = 51, and
  // floor(79.2 / 17) = 4 gives y = 68, from which the tip rises 4.93.
  EXPECT_NEAR(stars[0].points[0].x * 612, 17 * std::floor(x0 / 17), 1e-9);
  EXPECT_NEAR(stars[0].points[0].y * 792, 17 * std::floor(y0 / 17) - 0.29 * 17, 1e-9);
  // A huge page coarsens the lattice to at most 4096 cells.
  for (auto pattern : {TapePattern::hearts, TapePattern::checkerboard, TapePattern::waves})
    EXPECT_LE(tapePatternMotifs(pattern, {65536, 65536}, {0, 0, 1, 1}, 20).size(), 12u * 4096);
  // The cast makes a value that names no pattern, so the refusal must come at run time.
  EXPECT_EQ(errorOf([&] { tapePatternMotifs(static_cast<TapePattern>(9), page, box, 20); }),
            "Invalid Tape pattern geometry");
  // Left 0.3 lies beyond right 0.2, an inverted box.
  EXPECT_EQ(errorOf([&] {
              tapePatternMotifs(TapePattern::grid, page, {0.3, 0, 0.2, 1}, 20);
            }),
            "Invalid Tape pattern bounds");

  // A white strip gets a darker pattern and a black one a lighter pattern, so the motifs show on
  // both. The strip's opacity of 0.5 is not passed on.
  StrokeStyle white{1, 1, 1, 20, 0.5};
  EXPECT_NEAR(tapePatternStyle(white).red, 0.72, 1e-12);
  EXPECT_EQ(tapePatternStyle(white).opacity, 1);
  StrokeStyle black{0, 0, 0, 20, 0.5};
  EXPECT_NEAR(tapePatternStyle(black).green, 0.35, 1e-12);
}

Mark member(MarkId group) {
  Mark m;
  m.tool = Tool::pen;
  m.id = newMarkId();
  m.groupId = group;
  m.points = {{0.5, 0.5}};
  return m;
}

TEST(IdentityRemapTest, KeepsGroupsUnderNewNames) {
  MarkId g1 = newMarkId(), g2 = newMarkId();
  // Group g1 holds indices 0, 2 and 4, and g2 holds 1 and 5.
  std::vector<Mark> marks = {member(g1), member(g2), member(g1), member({}), member(g1), member(g2)};
  marks[3].groupId = marks[0].id;  // a group named like a mark is a group of its own
  std::set<MarkId> before;
  // Old ids and old group names go into one set, since a new name may repeat neither kind.
  for (const Mark& m : marks) before.insert({m.id, m.groupId});
  std::vector<Mark> copy = marks;
  remapDrawingIdentities(copy, DrawingAdmission::standard);
  std::set<MarkId> fresh;
  for (const Mark& m : copy) {
    EXPECT_FALSE(before.contains(m.id));
    EXPECT_FALSE(before.contains(m.groupId));
    fresh.insert(m.id);
  }
  EXPECT_EQ(fresh.size(), marks.size());
  EXPECT_EQ(copy[0].groupId, copy[2].groupId);
  EXPECT_EQ(copy[0].groupId, copy[4].groupId);
  EXPECT_EQ(copy[1].groupId, copy[5].groupId);
  EXPECT_NE(copy[0].groupId, copy[1].groupId);
  // The shared name of mark 0 and group 3 must not stay shared: the group does not follow the mark
  // to its new id.
  EXPECT_NE(copy[3].groupId, copy[0].id);
  EXPECT_FALSE(fresh.contains(copy[3].groupId));
}

TEST(IdentityRemapTest, RefusalsLeaveTheListAlone) {
  std::vector<Mark> marks = {member({}), member({})};
  // Two marks with one id are refused, and so is an empty id below.
  marks[1].id = marks[0].id;
  EXPECT_EQ(errorOf([&] { remapDrawingIdentities(marks, DrawingAdmission::standard); }),
            "Invalid copied drawing identity");
  marks[1].id = {};
  EXPECT_EQ(errorOf([&] { remapDrawingIdentities(marks, DrawingAdmission::standard); }),
            "Invalid copied drawing identity");
  marks[1].id = newMarkId();
  // Copied once the ids are valid again, so the comparisons below cover the call with the stuck
  // generator.
  std::vector<Mark> before = marks;
  // A generator that repeats one id can name one mark at most, and the list has two.
  MarkId stuck = newMarkId();
  EXPECT_EQ(errorOf([&] { detail::remapDrawingIdentities(marks, DrawingAdmission::standard, [&] { return stuck; }); }),
            "Cannot allocate copied drawing identity");
  EXPECT_EQ(marks[0].id, before[0].id);
  EXPECT_EQ(marks[1].id, before[1].id);
  std::vector<Mark> none;
  remapDrawingIdentities(none, DrawingAdmission::standard);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tolvo_pdf::drawing
