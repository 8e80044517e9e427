/*
 * Checks the geometry behind dragging marks: constrained shape points, moved line ends,
 * translation and resizing. Points are fractions of the page, while angles and equal sides are
 * meant in page points, so the page size enters wherever shape matters. The cases cover three
 * outcomes: a changed mark, no mark when a line would become too short, and an error with a fixed
 * message for bad input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/drawing/DirectManipulation.h"
#include "tests/core/drawing/MarkGallery.h"

namespace tolvo_pdf::drawing {
namespace {

using testing::expectError;
using testing::galleryMark;

// A power of two keeps the conversion between fractions and points exact, which allows the exact
// comparisons below.
constexpr PageSize kSquare{128, 128};

Mark line(Point a, Point b) { return testing::twoPoint(Tool::line, a, b); }

TEST(DirectManipulation, ConstrainedShapePoints) {
  struct Case {
    Tool tool;
    Point start, current, expected;
  };
  // The first drag is 16 by 8 points; the longer side wins, so the corner lands 16 / 128 = 0.125
  // away on both axes. In the third, a drag straight up by 32 points still gives a square,
  // extended to the right. The pen is not constrained and keeps its point.
  for (const Case& c : std::vector<Case>{
           {Tool::rectangle, {0.5, 0.5}, {0.625, 0.5625}, {0.625, 0.625}},
           // the square of side 32 points is halved at the right edge
           {Tool::ellipse, {0.875, 0.5}, {1.0, 0.75}, {1.0, 0.625}},
           {Tool::rectangle, {0.5, 0.5}, {0.5, 0.25}, {0.75, 0.25}},
           // snapped to 90 degrees: the horizontal component vanishes exactly
           {Tool::line, {0.5, 0.25}, {0.5078125, 0.75}, {0.5, 0.25 + std::hypot(1.0, 64.0) / 128}},
           {Tool::pen, {0.5, 0.25}, {0.5078125, 0.75}, {0.5078125, 0.75}},
       }) {
    Point p = constrainedShapePoint(c.tool, c.start, c.current, kSquare);
    EXPECT_EQ(p.x, c.expected.x);
    EXPECT_NEAR(p.y, c.expected.y, 1e-15);
  }
  // A 45-degree arrow stays at 45 degrees when the page edge shortens it, on a page that is not square.
  Point arrow = constrainedShapePoint(Tool::arrow, {0.9, 0.5}, {1.0, 0.75}, {200, 100});
  EXPECT_DOUBLE_EQ(arrow.x, 1.0);
  // Each difference is scaled by its own page side, since 45 degrees holds in points and not in
  // fractions. The 20 points of room on the right allow a drop of 20, so the arrow ends at (1.0,
  // 0.7).
  EXPECT_DOUBLE_EQ((arrow.y - 0.5) * 100, (arrow.x - 0.9) * 200);
  // Even the pen, which is never constrained, has its points checked against the page.
  expectError("Invalid shape constraint", [] { constrainedShapePoint(Tool::pen, {0.5, 0.5}, {1.01, 0.5}, kSquare); });
  expectError("Invalid shape constraint", [] { constrainedShapePoint(Tool::line, {0.5, 0.5}, {1, 0.5}, {0, 128}); });
}

TEST(DirectManipulation, LineEndpoints) {
  Mark arrow = line({0.25, 0.5}, {0.75, 0.5});
  arrow.tool = Tool::arrow;
  // A snap step of 0 leaves the end exactly where it was dragged.
  std::optional<Mark> free = movedLineEndpoint(arrow, 1, {0.5, 0.9}, kSquare, 0);
  ASSERT_TRUE(free.has_value());
  EXPECT_EQ(free->points[1].y, 0.9);
  EXPECT_EQ(free->bounds.bottom, 0.9);
  EXPECT_EQ(free->bounds.left, 0.25);

  // Snapped to 45 degrees and cut at the page edge.
  std::optional<Mark> snapped = movedLineEndpoint(arrow, 1, {1.0, 0.95}, kSquare, std::numbers::pi / 4);
  ASSERT_TRUE(snapped.has_value());
  // The drag is 96 by 57.6 points, about 31 degrees, so it snaps to 45. Only 64 points remain
  // below the start, so both components become 64: 0.25 + 0.5 = 0.75.
  EXPECT_DOUBLE_EQ(snapped->points[1].x, 0.75);
  EXPECT_DOUBLE_EQ(snapped->points[1].y, 1.0);

  // The start would lie half a point from the other end. That is an ordinary outcome of a drag, so
  // it yields no mark instead of an error.
  EXPECT_FALSE(movedLineEndpoint(arrow, 0, {0.75 - 0.5 / 128, 0.5}, kSquare, 0).has_value());
  EXPECT_NO_THROW(movedLineEndpoint(arrow, 0, {0.2, 0.2}, kSquare, -0.0));
  Mark locked = arrow;
  locked.locked = true;
  Mark rectangle = arrow;
  rectangle.tool = Tool::rectangle;
  const char* notALine = "Endpoint editing requires an unlocked line or arrow";
  expectError(notALine, [&] { movedLineEndpoint(locked, 0, {0.2, 0.2}, kSquare, 0); });
  expectError(notALine, [&] { movedLineEndpoint(rectangle, 0, {0.2, 0.2}, kSquare, 0); });
  expectError(notALine, [&] { movedLineEndpoint(arrow, 2, {0.2, 0.2}, kSquare, 0); });
  expectError("Invalid endpoint geometry", [&] { movedLineEndpoint(arrow, 0, {0.2, 0.2}, kSquare, 4); });
  expectError("Invalid endpoint geometry", [&] { movedLineEndpoint(arrow, 0, {0.2, NAN}, kSquare, 0); });
  Mark broken = arrow;
  // The fault is in the end that stays put, so the stored points are checked as well as the new
  // one.
  broken.points.edit()[0].x = 1.5;
  expectError("Invalid line endpoint", [&] { movedLineEndpoint(broken, 1, {0.2, 0.2}, kSquare, 0); });
}

TEST(DirectManipulation, TranslationIsKeptOnThePage) {
  Mark box = line({0.2, 0.2}, {0.4, 0.4});
  // The box reaches 0.4, so a move of 1 is cut to 0.6 and its edges land exactly on the page
  // border.
  Mark moved = translated(box, {1, 1});
  EXPECT_EQ(moved.bounds.right, 1);
  EXPECT_EQ(moved.bounds.bottom, 1);
  EXPECT_EQ(translated(box, {-1, 0}).bounds.left, 0);
  expectError("Invalid translation", [&] { translated(box, {INFINITY, 0}); });
  expectError("Invalid translation", [] { translated(Mark{}, {0, 0}); });

  // The texture of a Pencil stroke moves with it.
  Mark pencil = galleryMark("pencil");
  Mark shifted = translated(pencil, {0.1, -0.05});
  EXPECT_NEAR(shifted.pencil->frame.origin.x, pencil.pencil->frame.origin.x + 0.1, 1e-15);
  EXPECT_NEAR(shifted.pencil->frame.origin.y, pencil.pencil->frame.origin.y - 0.05, 1e-15);
  // Moving the frame changes its origin only; the axis stays as it was.
  EXPECT_EQ(shifted.pencil->frame.xAxis.x, pencil.pencil->frame.xAxis.x);
}

TEST(DirectManipulation, Resizing) {
  Mark flat = line({0.2, 0.5}, {0.6, 0.5});
  // The line has no height and neither has the target, which is fine because the width survives.
  // Below, a target with neither width nor height is refused.
  Mark stretched = resized(flat, {0.1, 0.3, 0.9, 0.3});
  EXPECT_EQ(stretched.points[1].x, 0.9);
  EXPECT_EQ(stretched.points[1].y, 0.3);
  expectError("Resize would collapse drawing", [&] { resized(flat, {0.3, 0.3, 0.3, 0.3}); });
  expectError("Invalid resize bounds", [&] { resized(flat, {0.6, 0.3, 0.5, 0.3}); });
  expectError("Invalid resize bounds", [&] { resized(flat, {0, 0, 1.5, 1}); });

  // A smoothed stroke keeps its points in order; its bounds are the box of the points.
  Mark pen = galleryMark("pen");
  Mark fitted = resized(pen, {0, 0, 1, 1});
  ASSERT_EQ(fitted.points.size(), pen.points.size());
  EXPECT_EQ(fitted.bounds.left, 0);
  EXPECT_EQ(fitted.bounds.bottom, 1);
  // Resizing moves the points but leaves the stroke width alone.
  EXPECT_EQ(fitted.style.width, pen.style.width);
}

}  // namespace
}  // namespace tolvo_pdf::drawing
