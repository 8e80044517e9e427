/*
 * Checks the pan, pinch and mode state of hand navigation on a bare object, without a canvas or
 * events.
 */
#include <gtest/gtest.h>

#include "platform/canvas/input/ClickCounter.h"
#include "platform/canvas/input/HandNavigation.h"

namespace tolvo_pdf::macos::testing {
namespace {

TEST(HandNavigationTest, APanKeepsTheContentUnderThePointerAndStaysAClickWithinTheSlop) {
  HandNavigation hand;
  hand.beginPan({100, 200}, {50, 1000});
  EXPECT_TRUE(hand.panning());
  // The pointer went by (-10, +30), so the origin goes the other way: 50 + 10 = 60 and 1000 - 30 =
  // 970.
  const Point moved = hand.panOrigin({90, 230});
  EXPECT_DOUBLE_EQ(moved.x, 60);
  EXPECT_DOUBLE_EQ(moved.y, 970);
  EXPECT_FALSE(hand.beyondClickSlop({100 + kClickSlop, 200}));
  EXPECT_TRUE(hand.beyondClickSlop({100 + kClickSlop, 201}));
  EXPECT_TRUE(hand.endPan({102, 201}));
  EXPECT_FALSE(hand.panning());
  hand.beginPan({0, 0}, {0, 0});
  // This release lies about 5.08 from the press, past the slop, so endPan reports no click.
  EXPECT_FALSE(hand.endPan({3, 4.1}));
}

TEST(HandNavigationTest, ReleasingEndsPanPinchAndTheSpaceBarButKeepsTheMode) {
  HandNavigation hand;
  hand.setNavigationMode(true);
  hand.setSpaceNavigation(true);
  hand.beginPan({0, 0}, {0, 0});
  hand.beginPinch(viewer::ZoomAnchor{});
  ASSERT_TRUE(hand.pinchAnchor().has_value());
  hand.release();
  EXPECT_FALSE(hand.panning());
  EXPECT_FALSE(hand.pinching());
  EXPECT_FALSE(hand.pinchAnchor().has_value());
  EXPECT_FALSE(hand.spaceNavigation());
  EXPECT_TRUE(hand.navigationMode());
  // The mode alone keeps navigating true once the space bar is let go.
  EXPECT_TRUE(hand.navigating());
  hand.setNavigationMode(false);
  EXPECT_FALSE(hand.navigating());
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
