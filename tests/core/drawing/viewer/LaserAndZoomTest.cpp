/*
 * Checks the numbers behind a laser trail whose samples fade with time and a zoom region held in
 * page fractions from 0 to 1. The laser tests pass every time in by hand: begin opens a drag,
 * extend adds points, advance ages them and end lets the trail die out. The zoom tests build a
 * region from page size, quarter turns and pane shape, then step it along a line of writing, scale
 * it, carry it to another page and map points through it. Refusals are checked by the message that
 * errorOf returns.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/base/Error.h"
#include "core/drawing/viewer/LaserTrail.h"
#include "core/drawing/viewer/ZoomView.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::editor {
namespace {

using testing_support::errorOf;

TEST(LaserTrail, ValidatesSettings) {
  struct Case {
    std::function<void(LaserSettings&)> change;
    const char* message;
  };
  const Case cases[] = {
      {[](LaserSettings& s) { s.sampleLimit = 1; }, "Invalid laser settings"},
      {[](LaserSettings& s) { s.sampleLimit = 4097; }, "Invalid laser settings"},
      {[](LaserSettings& s) { s.sampleLimit = 2; }, ""},
      {[](LaserSettings& s) { s.lifetime = 0.09; }, "Invalid laser settings"},
      {[](LaserSettings& s) { s.lifetime = 5; }, ""},
      {[](LaserSettings& s) { s.width = 0.5; }, "Invalid laser settings"},
      {[](LaserSettings& s) { s.red = -0.0; }, ""},
      {[](LaserSettings& s) { s.blue = 1.0001; }, "Invalid laser color"},
  };
  for (const Case& c : cases) {
    LaserSettings settings;
    c.change(settings);
    EXPECT_EQ(errorOf([&] { validate(settings); }), c.message);
  }
}

TEST(LaserTrail, TailKeepsTheNewestSamplesAndFades) {
  LaserTrail trail;
  LaserSettings settings;
  settings.tail = true;
  settings.sampleLimit = 3;
  trail.configure(settings);
  trail.begin(2, {0.1, 0.1}, 10);
  trail.extend({0.2, 0.1}, 10.1);
  trail.extend({0.3, 0.1}, 10.2);
  // With a limit of 3, this fourth point pushes out the oldest sample, so x 0.2 becomes the front.
  trail.extend({0.4, 0.1}, 10.3);
  ASSERT_EQ(trail.samples().size(), 3u);
  EXPECT_EQ(trail.samples().front().point.x, 0.2);
  trail.extend({0.4, 0.1}, 10.4);
  EXPECT_EQ(trail.samples().size(), 3u) << "the same point only refreshes the tip";
  EXPECT_EQ(trail.samples().back().time, 10.4);

  // 10.39 is later than the last new point but earlier than the refresh at 10.4, so a refresh
  // moves the clock too. The refused call must leave the samples as they were.
  EXPECT_EQ(errorOf([&] { trail.extend({0.5, 0.5}, 10.39); }), "Laser requires monotonic time");
  EXPECT_EQ(trail.samples().size(), 3u);
  trail.advance(11.15);  // the 10.1 sample has passed its lifetime; the tip lives on while the drag lasts
  EXPECT_EQ(trail.samples().size(), 2u);
  EXPECT_EQ(trail.opacity(1), 1);
  // The default lifetime acts as one second: the 10.2 sample is 0.95 old, so 0.05 of its opacity
  // remains.
  EXPECT_NEAR(trail.opacity(0), 1 - (11.15 - 10.2), 1e-9);
  EXPECT_EQ(trail.opacity(2), 0);
  // Ending at 11.5 drops the 10.2 sample and restamps the tip, which at 1.1 old would otherwise be
  // gone. It then fades normally, to 0.5 at 12, and is removed at 12.5 when its age reaches the
  // full lifetime.
  trail.end(11.5);
  EXPECT_FALSE(trail.active());
  ASSERT_EQ(trail.samples().size(), 1u);
  EXPECT_DOUBLE_EQ(trail.opacity(0), 1) << "the tip starts to fade from the end";
  trail.advance(12);
  EXPECT_DOUBLE_EQ(trail.opacity(0), 0.5);
  trail.advance(12.5);
  EXPECT_TRUE(trail.samples().empty());
  EXPECT_EQ(trail.page(), -1);
}

TEST(LaserTrail, WithoutTailOneSampleThenIdle) {
  LaserTrail trail;
  EXPECT_EQ(errorOf([&] { trail.begin(10000, {0, 0}, 0); }), "Invalid laser page");
  EXPECT_EQ(errorOf([&] { trail.begin(-1, {0, 0}, 0); }), "Invalid laser page");
  EXPECT_EQ(errorOf([&] { trail.begin(0, {1.5, 0}, 0); }), "Invalid laser point");
  trail.begin(0, {1, 1}, 3);
  trail.extend({0.5, 0.5}, 4);
  trail.extend({0.6, 0.5}, 5);
  // Without a tail the drag holds a single sample, and end clears it at once, resetting page and
  // clock with no fade.
  EXPECT_EQ(trail.samples().size(), 1u);
  trail.end(6);
  EXPECT_TRUE(trail.samples().empty());
  EXPECT_EQ(trail.page(), -1);
  EXPECT_EQ(trail.now(), 0);
}

TEST(ZoomView, MakesRegionsWithThePaneShape) {
  // Half of the 612 page width is 306 points. The pane is three times as wide as it is high, so
  // the region is 102 points high, and 102 / 792 = 0.1288.
  ZoomRegion region = makeZoomRegion(0, {612, 792}, 0, {600, 200}, 0.5);
  EXPECT_NEAR(region.bounds.left, 0.05, 1e-12);
  EXPECT_NEAR(region.bounds.top, 0.1, 1e-12);
  EXPECT_NEAR(region.bounds.right - region.bounds.left, 0.5, 1e-12);
  EXPECT_NEAR(region.bounds.bottom - region.bounds.top, 0.1288, 1e-4);
  EXPECT_EQ(makeZoomRegion(0, {612, 792}, 0, {600, 200}, 1).bounds.left, 0);
  // This pane would need 306 / 0.05 = 6120 points of height, so the region is held to the whole
  // page height.
  ZoomRegion tall = makeZoomRegion(0, {612, 792}, 0, {100, 2000}, 0.5);
  EXPECT_NEAR(tall.bounds.bottom - tall.bounds.top, 1, 1e-12);
  // A turned page: the region is still the pane's shape as displayed.
  ZoomRegion turned = makeZoomRegion(3, {612, 792}, 1, {600, 200}, 0.5);
  // The bounds stay in fractions of the unturned page, so the 3 to 1 shape can only be measured
  // after mapping them to the turned page, 792 wide and 612 high.
  viewer::Box shown = viewer::textBoxToView({0, 0, 792, 612}, 1, turned.bounds);
  EXPECT_NEAR(shown.width / shown.height, 3, 1e-9);
  EXPECT_EQ(errorOf([] { makeZoomRegion(0, {612, 792}, 4, {1, 1}, 0.5); }), "Invalid Zoom View rotation");
  EXPECT_EQ(errorOf([] { makeZoomRegion(0, {612, 792}, 0, {1, 1}, 0.01); }), "Invalid initial Zoom View geometry");
  EXPECT_EQ(errorOf([] { validate(ZoomRegion{0, {0, 0, 0.0199, 0.5}}); }), "Invalid Zoom View target");
  EXPECT_NO_THROW(validate(ZoomRegion{9999, {0, 0, 0.02, 0.02}}));
  EXPECT_EQ(errorOf([] { validate(ZoomRegion{10000, {0, 0, 0.5, 0.5}}); }), "Invalid Zoom View target");
}

TEST(ZoomView, AdvancesLikeACarriage) {
  ZoomWritingSettings ltr;
  ltr.advance = 0.5;
  ltr.margin = 0.05;
  // Regions are 0.2 wide and 0.1 high, so an advance of 0.5 steps 0.1 sideways and a new line
  // moves down 0.1.
  auto at = [](double x, double y = 0.1) { return ZoomRegion{0, {x, y, x + 0.2, y + 0.1}}; };
  EXPECT_NEAR(advanceZoomRegion(at(0.4), 0, ltr, false, false).region.bounds.left, 0.5, 1e-12);
  // A full step would reach 0.85, past the last left edge that fits, 1 - 0.2 = 0.8, so it stops
  // there. The region that already starts at 0.8 wraps to the margin instead.
  EXPECT_NEAR(advanceZoomRegion(at(0.75), 0, ltr, false, false).region.bounds.left, 0.8, 1e-12);
  ZoomAdvance wrapped = advanceZoomRegion(at(0.8), 0, ltr, false, false);
  EXPECT_FALSE(wrapped.pageEnd);
  EXPECT_NEAR(wrapped.region.bounds.left, 0.05, 1e-12);
  EXPECT_NEAR(wrapped.region.bounds.top, 0.2, 1e-12);
  ZoomAdvance back = advanceZoomRegion(at(0), 0, ltr, false, true);
  EXPECT_FALSE(back.pageEnd);
  EXPECT_EQ(back.region.bounds.left, 0);

  ZoomWritingSettings rtl = ltr;
  rtl.rightToLeft = true;
  EXPECT_NEAR(advanceZoomRegion(at(0.4), 0, rtl, false, false).region.bounds.left, 0.3, 1e-12);
  EXPECT_NEAR(advanceZoomRegion(at(0), 0, rtl, false, false).region.bounds.left, 1 - 0.05 - 0.2, 1e-12);

  // The fourth argument forces a new line. A next line ending at 1.0000001 is off the page, while
  // one ending at 1 still fits, whatever rounding the sums bring.
  EXPECT_TRUE(advanceZoomRegion(at(0.1, 0.8000001), 0, ltr, true, false).pageEnd);
  ZoomAdvance exact = advanceZoomRegion(at(0.1, 0.8), 0, ltr, true, false);
  EXPECT_FALSE(exact.pageEnd);
  EXPECT_NEAR(exact.region.bounds.bottom, 1, 1e-12);
  ZoomWritingSettings bad = ltr;
  bad.margin = 0.6;
  EXPECT_EQ(errorOf([&] { advanceZoomRegion(at(0.1), 0, bad, true, false); }), "Invalid Zoom View margin");
}

TEST(ZoomView, ScalesTransfersAndMapsPoints) {
  ZoomRegion region{0, {0.3, 0.3, 0.5, 0.4}};
  // Width and height share one limited factor so the shape survives. Growing stops at 5, where the
  // width reaches 1; shrinking stops at 0.2, where the height reaches the 0.02 minimum.
  ZoomRegion big = scaleZoomRegion(region, 10);
  EXPECT_NEAR(big.bounds.right - big.bounds.left, 1, 1e-12);
  EXPECT_NEAR(big.bounds.bottom - big.bounds.top, 0.5, 1e-12);
  EXPECT_GE(big.bounds.left, 0);
  ZoomRegion small = scaleZoomRegion(region, 0.01);
  EXPECT_NEAR(small.bounds.right - small.bounds.left, 0.04, 1e-12);
  EXPECT_NEAR(small.bounds.bottom - small.bounds.top, 0.02, 1e-12);

  // 0.2 of 612 is 122.4 points, which is 0.1 of a page 1224 wide.
  ZoomRegion moved = transferZoomRegion(region, {612, 792}, 0, 1, {1224, 1584}, 0);
  EXPECT_EQ(moved.page, 1);
  EXPECT_NEAR(moved.bounds.right - moved.bounds.left, 0.1, 1e-12) << "same size in points";
  EXPECT_EQ(moved.bounds.left, 0);
  ZoomRegion shrunk = transferZoomRegion(ZoomRegion{0, {0, 0, 1, 0.5}}, {612, 792}, 0, 1, {306, 792}, 0);
  EXPECT_LE(shrunk.bounds.right, 1);

  // The region measures 122.4 by 79.2 points, so in a square pane it fills the width and is about
  // 258.8 high.
  viewer::Box content = zoomWritingContent(region, {612, 792}, 0, {0, 0, 400, 400});
  EXPECT_NEAR(content.width, 400, 1e-9);
  EXPECT_NEAR(content.height / content.width, (0.1 * 792) / (0.2 * 612), 1e-9);
  auto corner = zoomWritingPoint(region, 0, content, {content.x, content.y});
  ASSERT_TRUE(corner);
  EXPECT_NEAR(corner->x, 0.3, 1e-12);
  EXPECT_NEAR(corner->y, 0.3, 1e-12);
  EXPECT_FALSE(zoomWritingPoint(region, 0, content, {content.x - 1, content.y}));
}

}  // namespace
}  // namespace tolvo_pdf::editor
