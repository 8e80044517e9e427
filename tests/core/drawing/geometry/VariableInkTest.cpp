/*
 * Exercises variable-width ink at three levels: the disks and quads that cover a stroke, the width
 * factor worked out from pressure and speed, and the two edges of a pen outline. The ribbon tests
 * draw strokes from fixed seeds, build the same stroke by different routes (whole, in batches,
 * curve by curve) and demand exactly equal geometry once the batches are joined. The dynamics and
 * outline tests compare results with numbers worked by hand, then check that bad settings, times
 * and samples throw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/InkRibbon.h"
#include "core/drawing/geometry/InkWidthDynamics.h"
#include "core/drawing/geometry/PenOutline.h"
#include "tests/core/drawing/DenseSampling.h"

namespace tolvo_pdf {
namespace {

struct Stroke {
  std::vector<Point> points;
  std::vector<double> factors;
};

// Positions stay within 5% to 95% of the scale, so scale 1 gives page fractions and 400 gives a
// stroke in points. Each point gets one factor from 0.05 up to 1, which keeps the two lists
// equally long.
Stroke randomStroke(std::mt19937& rng, std::size_t n, double scale) {
  std::uniform_real_distribution<double> unit(0.05, 0.95), factor(0.05, 1);
  Stroke s;
  for (std::size_t i = 0; i < n; ++i) {
    s.points.push_back({unit(rng) * scale, unit(rng) * scale});
    s.factors.push_back(factor(rng));
  }
  return s;
}

// Compares without a tolerance on purpose: the routes under test must do the same arithmetic, not
// merely land close together.
bool sameDisk(const InkDisk& a, const InkDisk& b) {
  return a.center.x == b.center.x && a.center.y == b.center.y && a.radius == b.radius;
}

// A streamed ribbon put together again, with the repeated disks that streaming leaves out removed.
struct Collected {
  InkRibbon ribbon;
  std::size_t batches = 0;
  // Drops a disk equal to the last one kept, whether the repeat falls between two batches or
  // inside one. Quads are appended untouched, so a joint sent twice would show up as a wrong quad
  // count.
  void add(const InkRibbon& batch) {
    ++batches;
    for (const InkDisk& d : batch.disks)
      if (ribbon.disks.empty() || !sameDisk(d, ribbon.disks.back())) ribbon.disks.push_back(d);
    ribbon.quads.insert(ribbon.quads.end(), batch.quads.begin(), batch.quads.end());
  }
};

void expectSameRibbon(const InkRibbon& a, const InkRibbon& b) {
  // The size checks must come first because the loops index both ribbons by the sizes of the
  // first. A failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_EQ(a.disks.size(), b.disks.size());
  ASSERT_EQ(a.quads.size(), b.quads.size());
  for (std::size_t i = 0; i < a.disks.size(); ++i) EXPECT_TRUE(sameDisk(a.disks[i], b.disks[i])) << i;
  for (std::size_t i = 0; i < a.quads.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(a.quads[i][k].x, b.quads[i][k].x);
      EXPECT_EQ(a.quads[i][k].y, b.quads[i][k].y);
    }
}

TEST(VariableInkRibbon, StreamingAgreesWithTheWholeRibbon) {
  std::mt19937 rng(3);
  for (auto mode : {InkSmoothing::straight, InkSmoothing::smoothed, InkSmoothing::cubic}) {
    for (std::uint64_t batch : {1u, 5u, 1024u}) {
      // Cubic ink needs 3k + 1 points, so 13 points make four curves; the other modes take any
      // count here.
      Stroke s = randomStroke(rng, mode == InkSmoothing::cubic ? 13 : 9, 400);
      InkRibbon whole = variableInkRibbon(s.points, s.factors, mode, 6, 0.02);
      Collected streamed;
      visitVariableInkRibbon(
          s.points, s.factors, mode, 6, [&](const InkRibbon& r) { streamed.add(r); }, 0.02, batch);
      expectSameRibbon(streamed.ribbon, whole);
      // With a batch size of one, each disk must arrive in a batch of its own, so the batch count
      // equals the disk count.
      if (batch == 1) {
        EXPECT_EQ(streamed.batches, whole.disks.size());
      }
    }
  }
}

TEST(VariableInkRibbon, LiveCurvePiecesMakeTheSmoothedRibbon) {
  std::mt19937 rng(5);
  PageSize page{500, 800};
  for (std::size_t n : {1u, 2u, 3u, 7u}) {
    Stroke s = randomStroke(rng, n, 1);
    std::vector<Point> inPoints;
    // The whole ribbon gets points already scaled to the page, while the curve pieces below get
    // page fractions plus the page size. Both must scale the same way for the exact comparison to
    // hold.
    for (const Point& p : s.points) inPoints.push_back({p.x * page.width, p.y * page.height});
    Collected whole, pieces;
    visitVariableInkRibbon(
        inPoints, s.factors, InkSmoothing::smoothed, 4, [&](const InkRibbon& r) { whole.add(r); }, 0.02, 64);
    // One or two points form a single piece with index 0; from three points on there is one piece
    // per point. The last check of this test relies on it: index 1 of a two-point stroke must
    // throw.
    std::size_t indexes = n < 3 ? 1 : n;
    for (std::size_t i = 0; i < indexes; ++i)
      visitMidpointInkRibbonCurve(
          s.points, s.factors, 4, i, [&](const InkRibbon& r) { pieces.add(r); }, 0.02, 64, page);
    expectSameRibbon(pieces.ribbon, whole.ribbon);
  }
  Stroke two = randomStroke(rng, 2, 1);
  EXPECT_THROW(visitMidpointInkRibbonCurve(
                   two.points, two.factors, 4, 1, [](const InkRibbon&) {}, 0.02, 64, page),
               Error);
}

TEST(VariableInkRibbon, CoversTheCentreLineAndFollowsTheProfile) {
  std::mt19937 rng(9);
  Stroke s = randomStroke(rng, 10, 300);
  InkRibbon ribbon = variableInkRibbon(s.points, s.factors, InkSmoothing::smoothed, 8, 0.02);
  auto centre = testing_support::sample(inkSegments(s.points, InkSmoothing::smoothed), 200);
  for (const Point& p : centre) {
    bool covered = false;
    for (const InkDisk& d : ribbon.disks)
      covered = covered || std::hypot(p.x - d.center.x, p.y - d.center.y) <= d.radius + 0.02;
    for (const auto& q : ribbon.quads) {
      // The point is inside a quad when the cross products with its four edges share one sign. The
      // first clear sign sets the direction, so corners may run either way round, and a value near
      // zero (a point on an edge line) decides nothing.
      double sign = 0;
      bool inside = true;
      for (int k = 0; k < 4 && inside; ++k) {
        Point a = q[k], b = q[(k + 1) % 4];
        double c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (std::fabs(c) < 1e-9) continue;
        if (sign == 0) sign = c;
        inside = (c > 0) == (sign > 0);
      }
      covered = covered || inside;
    }
    ASSERT_TRUE(covered) << p.x << ", " << p.y;
  }
  for (const InkDisk& d : ribbon.disks) {
    // Half of width 8 times the factor range 0.05 to 1 gives radii from 0.2 to 4; smoothing must
    // not overshoot the profile.
    EXPECT_GE(d.radius, 0.05 * 8 / 2 - 1e-12);
    EXPECT_LE(d.radius, 8.0 / 2 + 1e-12);
  }
}

TEST(VariableInkRibbon, SimpleShapes) {
  const Point one[] = {{10, 10}};
  const double half[] = {0.5};
  InkRibbon dot = variableInkRibbon(one, half, InkSmoothing::smoothed, 4, 0.02);
  ASSERT_EQ(dot.disks.size(), 1u);
  // Width 4 times factor 0.5, halved, is a radius of 1.
  EXPECT_EQ(dot.disks[0].radius, 1);
  EXPECT_TRUE(dot.quads.empty());

  const Point two[] = {{0, 0}, {10, 0}};
  const double even[] = {1, 1};
  InkRibbon bar = variableInkRibbon(two, even, InkSmoothing::straight, 4, 0.02);
  ASSERT_EQ(bar.disks.size(), 2u);
  ASSERT_EQ(bar.quads.size(), 1u);
  // Both radii are 2, so the joint's corners lie 2 above or below the axis; corner 0 is at the
  // start and corner 2 at the far end.
  for (const Point& corner : bar.quads[0]) EXPECT_NEAR(std::fabs(corner.y), 2, 1e-12);
  EXPECT_NEAR(bar.quads[0][0].x, 0, 1e-12);
  EXPECT_NEAR(bar.quads[0][2].x, 10, 1e-12);

  // A disk inside the one before gets no joint.
  const Point close[] = {{0, 0}, {0.5, 0}};
  // The radii are 2 and 0.2 with centres 0.5 apart; 0.5 + 0.2 is less than 2, so the small disk
  // lies wholly inside the large one.
  const double shrinking[] = {1, 0.1};
  InkRibbon nested = variableInkRibbon(close, shrinking, InkSmoothing::straight, 4, 0.25);
  EXPECT_EQ(nested.quads.size(), nested.disks.size() - 1 - 1);
}

TEST(InkWidthDynamicsTest, PressureSpeedAndResponse) {
  // Factors run from 0.2 to 1, 0.6 applies at the start without pressure, the speed scale is 100
  // and the time constant is 1.
  InkWidthDynamics d({0.2, 1, 0.6, 100, 1});
  EXPECT_EQ(d.begin({0, 0}, 0, std::nullopt), 0.6);
  EXPECT_EQ(d.begin({0, 0}, 0, 1.0), 1);
  // Each begin starts over, so the order matters: this last one leaves the factor at 0.2, from
  // which the next sample moves on.
  EXPECT_EQ(d.begin({0, 0}, 0, 0.0), 0.2);
  // At the speed scale the target is halfway; a second with a time constant of one goes 1 - 1/e of the way.
  double width = d.sample({100, 0}, 1, std::nullopt);
  double target = 0.6;
  EXPECT_NEAR(width, 0.2 + (1 - std::exp(-1.0)) * (target - 0.2), 1e-12);
  // The same time repeats the factor and keeps the older point for the next speed.
  EXPECT_EQ(d.sample({500, 0}, 1, std::nullopt), width);
  EXPECT_EQ(d.previous()->point.x, 100);
  EXPECT_THROW(d.sample({0, 0}, 0.5, std::nullopt), Error);
  // The refused earlier time must leave the stored sample as it was.
  EXPECT_EQ(d.previous()->seconds, 1);
  EXPECT_THROW(d.sample({NAN, 0}, 2, std::nullopt), Error);

  // With equal lower and upper factors, neither high speed nor a mix of given and absent pressure
  // may move the result off 0.4, not even by rounding.
  InkWidthDynamics fixed({0.4, 0.4, 0.4, 1, 0.001});
  fixed.begin({0, 0}, 0, std::nullopt);
  for (int i = 1; i < 5; ++i)
    EXPECT_EQ(fixed.sample({i * 1000.0, 0}, i * 0.01, i % 2 ? std::optional(0.9) : std::nullopt), 0.4);

  EXPECT_THROW(InkWidthDynamics({0.6, 0.5, 0.55, 100, 0.1}), Error);
  InkWidthDynamics fresh({0.2, 1, 0.6, 100, 1});
  try {
    fresh.sample({0, 0}, 0, std::nullopt);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Ink input has not begun");
  }
}

std::vector<PenOutlineSample> zigzag() {
  std::vector<PenOutlineSample> samples;
  // The height climbs 0, 2, 4, 6 and drops back, and every third sample has no pressure, so both
  // kinds of sample occur in each outline.
  for (int i = 0; i < 40; ++i) samples.push_back({{i * 3.0, (i % 4) * 2.0}, i % 3 ? std::optional(0.4) : std::nullopt});
  return samples;
}

TEST(PenOutlineTest, WidthsAndSides) {
  auto samples = zigzag();
  PenOutline plain = penOutline(samples, {0, 0, 50, false, 0, 5});
  for (double w : plain.widths) EXPECT_EQ(w, 5);
  PenOutline sensitive = penOutline(samples, {0, 100, 50, false, 0, 5});
  // Samples with pressure 0.4 and samples without any must both come out at 5.4.
  for (double w : sensitive.widths) EXPECT_NEAR(w, 1.08 * 5, 1e-12);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    Point p = samples[k].point;
    EXPECT_NEAR(std::hypot(plain.left[k].x - p.x, plain.left[k].y - p.y), 2.5, 1e-12);
    EXPECT_NEAR(plain.left[k].x + plain.right[k].x, 2 * p.x, 1e-12);
  }
  for (int kind = 0; kind <= 2; ++kind)
    for (int taper = 0; taper <= 2; ++taper) {
      PenOutline o = penOutline(samples, {kind, 100, 100, true, taper, 0.25});
      ASSERT_EQ(o.widths.size(), samples.size());
      // The base width of 0.25 is itself below the floor, so the 0.3 minimum is really put to use.
      for (double w : o.widths) EXPECT_GE(w, 0.3);
      if (kind > 0) {
        EXPECT_EQ(o.widths.front(), 0.3);  // the start taper begins at nothing
      }
    }
  EXPECT_TRUE(penOutline({}, {0, 0, 0, false, 0, 5}).widths.empty());
  EXPECT_THROW(penOutline(samples, {3, 0, 0, false, 0, 5}), Error);
  EXPECT_THROW(penOutline(samples, {0, 0, 0, false, 0, 41}), Error);
  // Changed last, because the calls above need valid samples.
  samples[3].pressure = 1.5;
  EXPECT_THROW(penOutline(samples, {0, 0, 0, false, 0, 5}), Error);
}

}  // namespace
}  // namespace tolvo_pdf
