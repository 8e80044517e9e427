/*
 * Draws lassos around hand-placed marks and checks which ones Selection takes. A mark counts when
 * its whole drawn shape lies inside, so many cases keep the end points inside while something
 * between them strays out. enclose either replaces the selection or adds to it, as its last
 * argument says, and marks of the same group come along. Bad regions, mixed pages and too much
 * work end in an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/drawing/Selection.h"
#include "tests/core/drawing/MarkGallery.h"

namespace tolvo_pdf::drawing {
namespace {

using testing::corners;
using testing::expectError;
using testing::kLetter;

// Gives each mark a distinct, readable identity; the number must not be 0, or the identity would
// be all zero.
MarkId idOf(std::uint8_t n) {
  MarkId id;
  id.bytes[0] = n;
  return id;
}

// Needs at least one point: the bounds start as a box around the first and grow to take in the
// others. Style and page keep their defaults.
Mark stroke(Tool tool, std::vector<Point> points, std::uint8_t id, InkSmoothing smoothing = InkSmoothing::smoothed) {
  Mark mark;
  mark.tool = tool;
  mark.smoothing = smoothing;
  mark.points = std::move(points);
  mark.bounds = {mark.points[0].x, mark.points[0].y, mark.points[0].x, mark.points[0].y};
  for (const Point& p : mark.points)
    mark.bounds = {std::min(mark.bounds.left, p.x), std::min(mark.bounds.top, p.y), std::max(mark.bounds.right, p.x),
                   std::max(mark.bounds.bottom, p.y)};
  mark.id = idOf(id);
  return mark;
}

Mark placed(Tool tool, Point a, Point b, std::uint8_t id) {
  Mark mark = corners(tool, a, b);
  mark.id = idOf(id);
  return mark;
}

// A U open at the top: two arms joined by a bar along the bottom; the notch between the arms is outside.
const std::vector<Point> kU{{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.7}, {0.7, 0.7},
                            {0.7, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};

TEST(LassoSelection, ConcaveLassoSelectsWhatLiesWhollyInside) {
  double pointX = 1 / kLetter.width;  // one point, in page units
  struct Case {
    const char* name;
    Mark mark;
    bool enclosed;
  };
  // These points lie inside the left arm, so only the page number can keep the mark out.
  Mark onOtherPage = stroke(Tool::pen, {{0.15, 0.2}, {0.25, 0.6}}, 12);
  onOtherPage.page = 1;
  // The line across the notch has both ends inside the arms, so testing points alone would wrongly
  // take it. A highlight's points go in pairs, each pair a box, and one box reaching to x = 0.5
  // spoils the whole mark. The last two lines put the tolerance at the edge between 0.2 and 0.5
  // points.
  std::vector<Case> cases{
      {"pen in the left arm", stroke(Tool::pen, {{0.15, 0.2}, {0.2, 0.4}, {0.25, 0.6}}, 1), true},
      {"pen along the bar", stroke(Tool::pen, {{0.15, 0.8}, {0.5, 0.85}, {0.85, 0.8}}, 2), true},
      {"line across the notch", stroke(Tool::line, {{0.2, 0.4}, {0.8, 0.4}}, 3, InkSmoothing::straight), false},
      {"pen into the notch and back", stroke(Tool::pen, {{0.15, 0.5}, {0.5, 0.5}, {0.2, 0.6}}, 4), false},
      {"rectangle in the bar", stroke(Tool::rectangle, {{0.15, 0.75}, {0.85, 0.85}}, 5), true},
      {"rectangle reaching into the notch", stroke(Tool::rectangle, {{0.15, 0.5}, {0.85, 0.85}}, 6), false},
      {"ellipse in the bar", stroke(Tool::ellipse, {{0.2, 0.75}, {0.8, 0.88}}, 7), true},
      {"ellipse over the notch", stroke(Tool::ellipse, {{0.12, 0.3}, {0.88, 0.88}}, 8), false},
      {"image in the bar", placed(Tool::image, {0.2, 0.75}, {0.8, 0.85}, 9), true},
      {"image over the notch", placed(Tool::image, {0.2, 0.6}, {0.8, 0.85}, 10), false},
      {"arrow along the bar", stroke(Tool::arrow, {{0.2, 0.8}, {0.8, 0.8}}, 11, InkSmoothing::straight), true},
      {"pen on another page", onOtherPage, false},
      {"highlight in the right arm",
       stroke(Tool::textHighlight, {{0.75, 0.2}, {0.85, 0.25}, {0.75, 0.3}, {0.85, 0.35}}, 13), true},
      {"highlight with a box over the notch",
       stroke(Tool::textHighlight, {{0.75, 0.2}, {0.85, 0.25}, {0.5, 0.3}, {0.85, 0.35}}, 14), false},
      {"line 0.2 pt outside the left edge",
       stroke(Tool::line, {{0.1 - 0.2 * pointX, 0.2}, {0.1 - 0.2 * pointX, 0.8}}, 15, InkSmoothing::straight), true},
      {"line 0.5 pt outside the left edge",
       stroke(Tool::line, {{0.1 - 0.5 * pointX, 0.2}, {0.1 - 0.5 * pointX, 0.8}}, 16, InkSmoothing::straight), false},
  };
  std::vector<Mark> marks;
  for (const Case& c : cases) marks.push_back(c.mark);
  Selection selection;
  // All marks go through one call, so they share whatever limit on work the call has.
  selection.enclose(marks, 0, kLetter, kU, false);
  for (const Case& c : cases) EXPECT_EQ(selection.contains(c.mark.id), c.enclosed) << c.name;
}

TEST(LassoSelection, FrameShortcutAndArrows) {
  std::vector<Point> frame{{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}, {0.1, 0.5}};
  // The arrow's shaft lies in the frame, but its head reaches out over the top edge.
  std::vector<Mark> marks{stroke(Tool::pen, {{0.2, 0.2}, {0.4, 0.45}}, 1),
                          stroke(Tool::arrow, {{0.2, 0.1005}, {0.45, 0.1005}}, 2, InkSmoothing::straight),
                          stroke(Tool::pen, {{0.2, 0.2}, {0.6, 0.3}}, 3)};
  Selection selection;
  selection.enclose(marks, 0, kLetter, frame, false);
  EXPECT_TRUE(selection.contains(idOf(1)));
  // Both ends of the shaft are 0.0005 of the page height below the top edge, so a test of the
  // points alone would accept the arrow.
  EXPECT_FALSE(selection.contains(idOf(2)));
  // This stroke starts inside but ends at x = 0.6, past the frame's right edge at 0.5.
  EXPECT_FALSE(selection.contains(idOf(3)));
}

TEST(LassoSelection, AddingKeepsAndWidens) {
  std::vector<Mark> marks{stroke(Tool::pen, {{0.15, 0.2}, {0.25, 0.6}}, 1),
                          stroke(Tool::pen, {{0.4, 0.2}, {0.6, 0.3}}, 2),
                          stroke(Tool::pen, {{0.15, 0.8}, {0.8, 0.85}}, 3)};
  marks[2].groupId = idOf(99);
  marks[1].groupId = idOf(99);  // in the notch, but grouped with the bar's stroke
  Selection selection;
  std::vector<MarkId> first{idOf(1)};
  selection.set(marks, first);
  std::vector<Point> bar{{0.1, 0.75}, {0.9, 0.75}, {0.9, 0.9}, {0.1, 0.9}};
  selection.enclose(marks, 0, kLetter, bar, true);
  // Stroke 1 is kept from before, 3 is enclosed, and 2 comes in through the group it shares with
  // 3.
  EXPECT_EQ(selection.ids().size(), 3u);
  selection.enclose(marks, 0, kLetter, bar, false);
  // Without adding, the earlier selection is dropped and only the group of two remains.
  EXPECT_FALSE(selection.contains(idOf(1)));
  EXPECT_TRUE(selection.contains(idOf(2)));

  Mark elsewhere = stroke(Tool::pen, {{0.15, 0.8}, {0.8, 0.85}}, 4);
  elsewhere.page = 1;
  marks.push_back(elsewhere);
  // The same lasso on page 1 encloses the new stroke, but the selection still holds marks of page
  // 0. The count of 2 afterwards shows that the refused call changed nothing.
  expectError("Selection spans multiple pages", [&] { selection.enclose(marks, 1, kLetter, bar, true); });
  EXPECT_EQ(selection.ids().size(), 2u);
}

TEST(LassoSelection, RefusedRegions) {
  std::vector<Mark> marks{stroke(Tool::pen, {{0.15, 0.2}, {0.25, 0.6}}, 1)};
  Selection selection;
  std::vector<Point> two{{0, 0}, {1, 1}};
  // One more than the 2048 points that the circle further down uses without being refused as a
  // region.
  std::vector<Point> tooMany(2049, {0.5, 0.5});
  expectError("Invalid selection region", [&] { selection.enclose(marks, 0, kLetter, two, false); });
  expectError("Invalid selection region", [&] { selection.enclose(marks, 0, kLetter, tooMany, false); });
  expectError("Invalid selection region", [&] { selection.enclose(marks, -1, kLetter, kU, false); });
  expectError("Invalid selection region", [&] { selection.enclose(marks, 0, {612, 70000}, kU, false); });
  // Lasso points may lie well off the page: 4 and -4 are accepted, while 4.0001 is not.
  std::vector<Point> far{{4, -4}, {0, 1}, {1, 1}};
  EXPECT_NO_THROW(selection.enclose(marks, 0, kLetter, far, false));
  far[0].x = 4.0001;
  expectError("Invalid selection point", [&] { selection.enclose(marks, 0, kLetter, far, false); });
  // Comparisons with NaN are false, so a check that looks only for values beyond the limits would
  // let it through.
  far[0].x = NAN;
  expectError("Invalid selection point", [&] { selection.enclose(marks, 0, kLetter, far, false); });

  // A lasso of 2048 points against a long stroke inside it runs out of edge visits.
  std::vector<Point> circle;
  for (int k = 0; k < 2048; ++k) {
    double a = 2 * std::numbers::pi * k / 2048;
    circle.push_back({0.5 + 0.45 * std::cos(a), 0.5 + 0.45 * std::sin(a)});
  }
  std::vector<Point> zigzag;
  // x jumps between 0.3 and 0.7 while y creeps from 0.3 towards 0.7, which stays well inside the
  // circle of radius 0.45. Its 1999 segments against 2048 lasso edges would make about four
  // million pairs.
  for (int k = 0; k < 2000; ++k) zigzag.push_back({0.3 + 0.4 * (k % 2), 0.3 + 0.4 * k / 2000.0});
  std::vector<Mark> long_{stroke(Tool::pen, zigzag, 2, InkSmoothing::straight)};
  expectError("Selection complexity limit reached — select a smaller area",
              [&] { selection.enclose(long_, 0, kLetter, circle, false); });
  // A call that gives up must not leave the mark selected.
  EXPECT_FALSE(selection.contains(idOf(2)));
}

}  // namespace
}  // namespace tolvo_pdf::drawing
