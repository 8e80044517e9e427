/*
 * Checks how a press following a double click is counted: it goes on from two while soon and near
 * enough, and otherwise counts as one.
 */
#include <gtest/gtest.h>

#include "platform/canvas/input/ClickCounter.h"

namespace tolvo_pdf::macos::testing {
namespace {

constexpr std::uint64_t kInterval = 400;

TEST(ClickCounterTest, PressesSoonAfterADoubleClickAndNearItCountOn) {
  ClickCounter clicks;
  EXPECT_EQ(clicks.press(1000, {10, 10}, kInterval), 1);
  EXPECT_EQ(clicks.doubleClick(1100, {10, 10}), 2);
  EXPECT_EQ(clicks.press(1300, {12, 13}, kInterval), 3);
  // Time runs from the double click at 1100: 1400 is 300 in and counts, 1600 is 500 in and does
  // not.
  EXPECT_EQ(clicks.press(1400, {12, 13}, kInterval), 4);
  // Too late, and the run is over: the next press is single however soon after.
  EXPECT_EQ(clicks.press(1600, {10, 10}, kInterval), 1);
  EXPECT_EQ(clicks.press(1650, {10, 10}, kInterval), 1);
}

TEST(ClickCounterTest, APressAwayFromTheDoubleClickIsSingle) {
  ClickCounter clicks;
  clicks.doubleClick(1000, {10, 10});
  EXPECT_EQ(clicks.press(1050, {10 + kClickSlop + 1, 10}, kInterval), 1);
  clicks.doubleClick(2000, {10, 10});
  // Exactly the interval and exactly the slop still count.
  EXPECT_EQ(clicks.press(2000 + kInterval, {10, 10 + kClickSlop}, kInterval), 3);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
