/*
 * Checks the four-cornered frame around a closed shape and the resizing done through it. A frame
 * is read from a rectangle or ellipse, tested for containing a point, and dragged by one corner
 * while the opposite corner stays put. Coordinates are fractions of the page, whereas sizes are in
 * points, so the page size enters wherever the two meet. Rotated shapes come from the selection
 * transforms and must still yield a frame afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/drawing/SelectionFrame.h"
#include "core/drawing/SelectionTransform.h"
#include "tests/core/drawing/MarkGallery.h"

namespace tolvo_pdf::drawing {
namespace {

using testing::expectError;
using testing::galleryMark;

constexpr PageSize kPage{600, 800};

Mark rectangle(Point a, Point b) { return testing::twoPoint(Tool::rectangle, a, b); }

// The tolerance is in page fractions; 0 demands equal values.
void expectCorners(const SelectionFrame& frame, const std::array<Point, 4>& expected, double tolerance) {
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(frame.corners[k].x, expected[k].x, tolerance) << k;
    EXPECT_NEAR(frame.corners[k].y, expected[k].y, tolerance) << k;
  }
}

TEST(SelectionFrame, ClosedShapesHaveFramesAndSizes) {
  Mark box = rectangle({0.1, 0.2}, {0.4, 0.5});
  std::optional<SelectionFrame> frame = closedShapeFrame(box);
  ASSERT_TRUE(frame.has_value());
  expectCorners(*frame, {Point{0.1, 0.2}, Point{0.4, 0.2}, Point{0.4, 0.5}, Point{0.1, 0.5}}, 0);
  std::optional<PageSize> size = closedShapeSize(box, kPage);
  ASSERT_TRUE(size.has_value());
  // 0.3 of the 600-point width is 180, and 0.3 of the 800-point height is 240.
  EXPECT_NEAR(size->width, 180, 1e-9);
  EXPECT_NEAR(size->height, 240, 1e-9);

  // Rotated, both kinds keep a frame and their size along their own edges.
  for (Tool tool : {Tool::rectangle, Tool::ellipse}) {
    Mark shape = box;
    shape.tool = tool;
    Mark turned = rotatedSelection(std::span<const Mark>(&shape, 1), kPage, std::numbers::pi / 6)[0];
    // Rotation rewrites the outline as a cubic path: a start point and three points for each of
    // four segments, 1 + 4 * 3.
    ASSERT_EQ(turned.points.size(), 13u);
    std::optional<PageSize> turnedSize = closedShapeSize(turned, kPage);
    ASSERT_TRUE(turnedSize.has_value());
    EXPECT_NEAR(turnedSize->width, 180, 1e-9);
    EXPECT_NEAR(turnedSize->height, 240, 1e-9);
    Mark bent = turned;
    // Moving a single control point by a millionth of the page width is enough for the outline to
    // stop counting as a closed shape with a frame.
    bent.points.edit()[4].x += 1e-6;
    EXPECT_FALSE(closedShapeFrame(bent).has_value());
  }
  // A locked shape can still be framed, but it reports no size.
  Mark locked = box;
  locked.locked = true;
  EXPECT_TRUE(closedShapeFrame(locked).has_value());
  EXPECT_FALSE(closedShapeSize(locked, kPage).has_value());
  EXPECT_FALSE(closedShapeFrame(galleryMark("pen")).has_value());
  expectError("Invalid shape page size", [&] { closedShapeSize(box, {600, 0}); });
}

TEST(SelectionFrame, ResizingAShapeInPoints) {
  Mark box = rectangle({0.1, 0.2}, {0.4, 0.5});
  // Asking for the present size leaves the two-point form alone instead of rewriting it as a cubic
  // path.
  Mark same = resizedClosedShape(box, kPage, {180, 240});
  EXPECT_EQ(same.points.size(), 2u);
  // The centre (0.25, 0.35) is kept. 240 of 600 points is 0.4 of the width, hence 0.05 to 0.45;
  // 120 of 800 is 0.15 of the height, hence a top of 0.275.
  Mark larger = resizedClosedShape(box, kPage, {240, 120});
  EXPECT_NEAR(larger.bounds.left, 0.05, 1e-12);
  EXPECT_NEAR(larger.bounds.right, 0.45, 1e-12);
  EXPECT_NEAR(larger.bounds.top, 0.275, 1e-12);
  EXPECT_EQ(larger.smoothing, InkSmoothing::cubic);
  Store store;
  EXPECT_NO_THROW(store.replace({larger}, 1));

  expectError("Shape dimensions must be between 1 and 65536 pt", [&] { resizedClosedShape(box, kPage, {0.5, 100}); });
  // The centre is at x 0.15, and 200 points is a third of the page width, so the left side would
  // land near -0.017.
  Mark atEdge = rectangle({0, 0.2}, {0.3, 0.5});
  expectError("This size does not fit here. Move the shape away from the page edge or use a smaller size.", [&] {
    resizedClosedShape(atEdge, kPage, {200, 240});
  });
  Mark pen = galleryMark("pen");
  expectError("Select one editable rectangle or ellipse", [&] { resizedClosedShape(pen, kPage, {200, 240}); });
}

TEST(SelectionFrame, Containment) {
  // A slanted parallelogram with its centre at (0.25, 0.35). The point (0.45, 0.15) lies in its
  // bounding box but outside its edges, so a plain box test would get it wrong.
  SelectionFrame frame{{Point{0.2, 0.1}, Point{0.5, 0.3}, Point{0.3, 0.6}, Point{0, 0.4}}};
  EXPECT_TRUE(selectionFrameContains(frame, {0.2, 0.1}));
  EXPECT_TRUE(selectionFrameContains(frame, {0.35, 0.2}));  // on the first edge
  EXPECT_TRUE(selectionFrameContains(frame, {0.25, 0.35}));
  EXPECT_FALSE(selectionFrameContains(frame, {0.45, 0.15}));
  EXPECT_FALSE(selectionFrameContains(frame, {INFINITY, 0.2}));
  // The corners lie on one line and enclose no area.
  SelectionFrame flat{{Point{0, 0}, Point{1, 0}, Point{2, 0}, Point{1, 0}}};
  expectError("Degenerate selection frame", [&] { selectionFrameContains(flat, {0, 0}); });
  SelectionFrame far{{Point{0, 0}, Point{9, 0}, Point{9, 1}, Point{0, 1}}};
  expectError("Invalid selection frame", [&] { selectionFrameContains(far, {0, 0}); });
}

TEST(SelectionFrame, CornerDragsAlongARotatedFrame) {
  Mark box = rectangle({0.3, 0.3}, {0.5, 0.45});
  std::span<const Mark> one(&box, 1);
  SelectionRotationResult turned = rotateSelection(one, kPage, 0.5);
  SelectionFrame frame = *closedShapeFrame(turned.marks[0]);

  // Dragging corner 2 outwards along the frame's diagonal: corner 0 and the edges through it keep their place
  // and direction, and the shape still has a frame, now the stretched one.
  Point c0 = frame.corners[0], c2 = frame.corners[2];
  // Growing the diagonal by 1.2 from corner 0 scales both edge directions by 1.2, which gives the
  // expected corners 1 and 3 below.
  Point target{c0.x + 1.2 * (c2.x - c0.x), c0.y + 1.2 * (c2.y - c0.y)};
  SelectionFrameResizeResult stretched = resizedSelectionInFrame(turned.marks, frame, 2, target);
  expectCorners(stretched.frame,
                {c0, Point{c0.x + 1.2 * (frame.corners[1].x - c0.x), c0.y + 1.2 * (frame.corners[1].y - c0.y)}, target,
                 Point{c0.x + 1.2 * (frame.corners[3].x - c0.x), c0.y + 1.2 * (frame.corners[3].y - c0.y)}},
                1e-12);
  std::optional<SelectionFrame> after = closedShapeFrame(stretched.marks[0]);
  ASSERT_TRUE(after.has_value());
  expectCorners(*after, stretched.frame.corners, 1e-12);

  // A drag this small counts as no movement: the points and the frame come back unchanged, without
  // rounding.
  SelectionFrameResizeResult still = resizedSelectionInFrame(turned.marks, frame, 2, {c2.x + 1e-13, c2.y});
  EXPECT_EQ(still.marks[0].points[5].x, turned.marks[0].points[5].x);
  expectCorners(still.frame, frame.corners, 0);

  // Dropping the corner on the opposite one leaves no size, and dragging it through to the far
  // side is refused in the same way rather than mirroring the shape.
  EXPECT_THROW(resizedSelectionInFrame(turned.marks, frame, 2, c0), SelectionFrameSizeError);
  EXPECT_THROW(resizedSelectionInFrame(turned.marks, frame, 2, {2 * c0.x - c2.x, 2 * c0.y - c2.y}),
               SelectionFrameSizeError);
  // Four times the diagonal leaves the page, which is reported by a different error type from a
  // size that is too small.
  Point outside{c0.x + 4 * (c2.x - c0.x), c0.y + 4 * (c2.y - c0.y)};
  EXPECT_THROW(resizedSelectionInFrame(turned.marks, frame, 2, outside), SelectionFrameFitError);
  // Corners are numbered 0 to 3. A target as far off as x = 9 is rejected as bad input, not as a
  // poor fit.
  expectError("Invalid oriented resize", [&] { resizedSelectionInFrame(turned.marks, frame, 4, c2); });
  expectError("Invalid oriented resize", [&] { resizedSelectionInFrame(turned.marks, frame, 2, {9, 0}); });
}

}  // namespace
}  // namespace tolvo_pdf::drawing
