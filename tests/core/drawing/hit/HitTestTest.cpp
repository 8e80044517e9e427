#include <gtest/gtest.h>

#include <random>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/InkRibbon.h"
#include "core/drawing/hit/HitTest.h"
#include "tests/core/drawing/DenseSampling.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::drawing {
namespace {

using testing_support::errorOf;
using testing_support::pointSegmentDistance;
using testing_support::scaled;

constexpr PageSize kPage{500, 800};  // not square, so that a mix-up of the axes shows

Mark markOf(Tool tool, std::vector<Point> points, InkSmoothing smoothing, double width = 2) {
  Mark m;
  m.tool = tool;
  m.points = std::move(points);
  m.smoothing = smoothing;
  m.style.width = width;
  m.bounds = normalizedInkBounds(m.points, smoothing);
  return m;
}

// Distances in points from a sweep to the densely sampled centre line, with the width factor at each sample.
struct Reference {
  std::vector<Point> samples;
  std::vector<double> factors;

  explicit Reference(const Mark& m) {
    auto segments = inkSegments(m.points, m.smoothing);
    samples = testing_support::sample(segments, 400);
    if (m.widthFactors.empty()) {
      factors.assign(samples.size(), 1);
    } else {
      for (const Point& f : testing_support::sample(inkWidthSegments(m.widthFactors, m.smoothing), 400))
        factors.push_back(f.x);
    }
  }
  // The smallest of distance - half width over the samples: the sweep touches the ink where this is <= tolerance.
  double clearance(Point from, Point to, double halfWidth) const {
    Point a = scaled(from, kPage), b = scaled(to, kPage);
    double best = INFINITY;
    for (std::size_t i = 0; i < samples.size(); ++i)
      best = std::min(best, pointSegmentDistance(scaled(samples[i], kPage), a, b) - halfWidth * factors[i]);
    return best;
  }
};

std::vector<Point> wander(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<double> step(-0.06, 0.06);
  std::vector<Point> points{{0.5, 0.5}};
  for (std::size_t i = 1; i < n; ++i)
    points.push_back(
        {std::clamp(points.back().x + step(rng), 0.0, 1.0), std::clamp(points.back().y + step(rng), 0.0, 1.0)});
  return points;
}

// Hits agree with dense sampling away from a thin band at the edge of the reach, where the tests may round
// either way (the curve test allows its flatness of 0.05 points, the ribbon its tolerance of 0.02).
TEST(HitTestSampling, StrokesAgreeWithDenseSampling) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> offset(-8, 8), jitter(-0.02, 0.02);
  int hits = 0, misses = 0;
  for (int round = 0; round < 24; ++round) {
    Mark m = markOf(Tool::pen, wander(rng, 8), round % 3 == 0 ? InkSmoothing::straight : InkSmoothing::smoothed,
                    1 + round % 5);
    if (round % 2) {
      std::uniform_real_distribution<double> factor(0.05, 1);
      for (std::size_t i = 0; i < m.points.size(); ++i) m.widthFactors.push_back(factor(rng));
    }
    Reference ref(m);
    double band = m.widthFactors.empty() ? 0.11 : 0.05;
    for (int q = 0; q < 150; ++q) {
      // Near the ink, where hits and misses both occur.
      const Point& at = ref.samples[rng() % ref.samples.size()];
      Point p{at.x + offset(rng) / kPage.width, at.y + offset(rng) / kPage.height};
      Point to = q % 3 ? Point{p.x + jitter(rng), p.y + jitter(rng)} : p;
      double t = q % 4 == 0 ? 0 : 1.5;
      double clearance = ref.clearance(p, to, m.style.width / 2);
      bool swept = hitTestSweep(m, p, to, kPage, t);
      if (clearance <= t - 0.01) {
        EXPECT_TRUE(swept) << round << "/" << q;
        ++hits;
      } else if (clearance > t + band) {
        EXPECT_FALSE(swept) << round << "/" << q;
        ++misses;
      }
      if (to.x == p.x) {
        EXPECT_EQ(swept, hitTest(m, p, kPage, t, false));
      }
    }
  }
  EXPECT_GT(hits, 200);
  EXPECT_GT(misses, 200);
}

TEST(HitTestSampling, ClosedShapesAndTheirInside) {
  Mark box = markOf(Tool::rectangle, {{0.2, 0.3}, {0.6, 0.5}}, InkSmoothing::straight, 4);
  Mark ring = markOf(Tool::ellipse, {{0.2, 0.3}, {0.6, 0.5}}, InkSmoothing::straight, 4);
  Mark outline =
      markOf(Tool::ellipse, shapeCubicPath(PathKind::ellipse, {0.2, 0.3}, {0.6, 0.5}), InkSmoothing::cubic, 4);
  Point centre{0.4, 0.4};
  for (const Mark* m : {&box, &ring, &outline}) {
    EXPECT_FALSE(hitTest(*m, centre, kPage, 0, false));
    EXPECT_TRUE(hitTest(*m, centre, kPage, 0, true));
    Mark filled = *m;
    filled.fill = ShapeFill{};
    EXPECT_TRUE(hitTest(filled, centre, kPage, 0, false));
    // A fast eraser stroke across a filled shape, both ends outside it, still crosses its outline.
    EXPECT_TRUE(hitTestSweep(filled, {0.1, 0.4}, {0.7, 0.4}, kPage, 1));
    // An eraser passing through the middle of an unfilled shape does not touch it.
    EXPECT_FALSE(hitTestSweep(*m, {0.35, 0.4}, {0.45, 0.4}, kPage, 1));
  }
  // The right edge of the box at x = 0.6: 300 points across, reached within t + w/2.
  EXPECT_TRUE(hitTest(box, {0.6 + 2.9 / 500, 0.4}, kPage, 1, false));
  EXPECT_FALSE(hitTest(box, {0.6 + 3.1 / 500, 0.4}, kPage, 1, false));
  // The ellipse's lowest point at y = 0.5: 400 points down; its top and bottom are 80 points apart.
  EXPECT_TRUE(hitTest(ring, {0.4, 0.5 + 2.9 / 800}, kPage, 1, false));
  EXPECT_FALSE(hitTest(ring, {0.4, 0.5 + 3.2 / 800}, kPage, 1, false));
  EXPECT_TRUE(hitTest(outline, {0.4, 0.5 + 2.9 / 800}, kPage, 1, false));
  EXPECT_FALSE(hitTest(outline, {0.4, 0.5 + 3.2 / 800}, kPage, 1, false));

  Mark flat = ring;
  flat.bounds.right = flat.bounds.left;
  EXPECT_FALSE(hitTest(flat, {flat.bounds.left, 0.4}, kPage, 5, true));
}

TEST(HitTestCases, LinesArrowsAndCaps) {
  PageSize square{100, 100};
  Mark dot = markOf(Tool::pen, {{0.5, 0.5}}, InkSmoothing::smoothed, 2);
  EXPECT_TRUE(hitTest(dot, {0.509, 0.5}, square, 0, false));
  EXPECT_FALSE(hitTest(dot, {0.512, 0.5}, square, 0, false));

  Mark butt = markOf(Tool::line, {{0, 0.5}, {1, 0.5}}, InkSmoothing::straight, 10);
  butt.style.cap = 1;
  EXPECT_FALSE(hitTest(butt, {-0.01, 0.5}, square, 0.9, false));
  EXPECT_TRUE(hitTest(butt, {-0.01, 0.5}, square, 1, false));
  Mark round = butt;
  round.style.cap = 0;
  EXPECT_TRUE(hitTest(round, {-0.01, 0.5}, square, 0, false));

  // The head of an arrow of width 1 along y = 0.5 ends 8 points back with a base 8 points wide: its side edge
  // passes 3 points beside the shaft at 2 points before the tip, outside the line's own bounds.
  Mark arrow = markOf(Tool::arrow, {{0.1, 0.5}, {0.9, 0.5}}, InkSmoothing::straight, 1);
  Point side{0.9 - 2.0 / 100, 0.5 + 1.0 / 100};
  EXPECT_TRUE(hitTest(arrow, side, square, 0.2, false));
  Mark line = arrow;
  line.tool = Tool::line;
  EXPECT_FALSE(hitTest(line, side, square, 0.2, false));
}

TEST(HitTestCases, FramesHighlightsNotesAndMiters) {
  // A frame turned by about 30 degrees on the page, hit anywhere inside without tolerance.
  Mark image;
  image.tool = Tool::image;
  image.points = {{0.3, 0.2}, {0.5, 0.3}, {0.4, 0.5}, {0.2, 0.4}};
  image.bounds = {0.2, 0.2, 0.5, 0.5};
  image.smoothing = InkSmoothing::straight;
  EXPECT_TRUE(hitTest(image, {0.35, 0.35}, kPage, 0, false));
  EXPECT_FALSE(hitTest(image, {0.22, 0.22}, kPage, 0, false));  // inside the bounds, outside the frame
  EXPECT_FALSE(hitTestSweep(image, {0.3, 0.3}, {0.4, 0.4}, kPage, 5));
  image.points.pop_back();
  EXPECT_EQ(errorOf([&] { hitTest(image, {0.35, 0.35}, kPage, 0, false); }), "Invalid image geometry");

  Mark highlight = markOf(Tool::textHighlight, {{0.1, 0.1}, {0.2, 0.12}, {0.5, 0.5}}, InkSmoothing::straight);
  EXPECT_TRUE(hitTest(highlight, {0.15, 0.11}, kPage, 0, false));
  EXPECT_FALSE(hitTest(highlight, {0.5, 0.5}, kPage, 0, false));
  highlight.points.resize(1);
  EXPECT_FALSE(hitTest(highlight, {0.1, 0.1}, kPage, 5, false));

  Mark note = markOf(Tool::note, {{0.1, 0.1}, {0.2, 0.2}}, InkSmoothing::straight);
  EXPECT_TRUE(hitTest(note, {0.2 + 4.9 / 500, 0.15}, kPage, 5, false));
  EXPECT_FALSE(hitTest(note, {0.2 + 5.1 / 500, 0.15}, kPage, 5, false));

  // Mitered corner (width 10): the tip lies h * sqrt(2) out along the diagonal, beyond a round corner's reach.
  Mark miter = markOf(Tool::rectangle, {{0.2, 0.2}, {0.6, 0.6}}, InkSmoothing::straight, 10);
  miter.style.join = 1;
  Point corner{0.2 - 4.5 / 500, 0.2 - 4.5 / 800};
  EXPECT_TRUE(hitTest(miter, corner, kPage, 0, false));
  Mark rounded = miter;
  rounded.style.join = 0;
  EXPECT_FALSE(hitTest(rounded, corner, kPage, 0, false));
  EXPECT_FALSE(hitTest(miter, {0.4, 0.4}, kPage, 0, false));
  EXPECT_TRUE(hitTest(miter, {0.4, 0.4}, kPage, 0, true));
  Mark degenerate = miter;
  degenerate.bounds.right = degenerate.bounds.left;
  EXPECT_FALSE(hitTest(degenerate, {0.2, 0.4}, kPage, 3, true));
}

TEST(HitTestCases, RefusedQueries) {
  Mark pen = markOf(Tool::pen, {{0.5, 0.5}, {0.6, 0.6}}, InkSmoothing::smoothed);
  EXPECT_TRUE(hitTest(pen, {0.5, 0.5}, kPage, -0.0, false));
  for (double t : {-0.1, double(NAN), double(INFINITY)})
    EXPECT_EQ(errorOf([&] { hitTest(pen, {0.5, 0.5}, kPage, t, false); }), "Invalid hit-test geometry");
  EXPECT_EQ(errorOf([&] { hitTest(pen, {0.5, 0.5}, {0, 100}, 1, false); }), "Invalid hit-test geometry");
  EXPECT_EQ(errorOf([&] { hitTestSweep(pen, {0.5, 0.5}, {NAN, 0.5}, kPage, 1); }), "Invalid sweep geometry");
  Mark empty = pen;
  empty.points.clear();
  EXPECT_EQ(errorOf([&] { hitTest(empty, {0.5, 0.5}, kPage, 1, false); }), "Invalid hit-test geometry");
  Mark profiled = pen;
  profiled.pen = PenStrokeData{};
  EXPECT_EQ(errorOf([&] {
              hitTest(profiled, {0.01, 0.99}, kPage, 1, false);
            }),
            "Profiled Pen hit testing is not integrated yet");
  EXPECT_EQ(errorOf([&] {
              hitTestSweep(profiled, {0.01, 0.99}, {0.02, 0.99}, kPage, 1);
            }),
            "Profiled Pen hit testing is not integrated yet");
  Mark uneven = pen;
  uneven.widthFactors = {1};
  EXPECT_FALSE(hitTest(uneven, {0.9, 0.1}, kPage, 1, false));
  EXPECT_EQ(errorOf([&] { hitTest(uneven, {0.5, 0.5}, kPage, 1, false); }), "Invalid variable ink stream");
}

}  // namespace
}  // namespace tolvo_pdf::drawing
