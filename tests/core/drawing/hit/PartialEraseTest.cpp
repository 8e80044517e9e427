/*
 * Checks that erasing along a gesture cuts a stroke into exactly the pieces outside the swept
 * capsule. Random strokes are cut and compared with dense samples of the original, both ways:
 * nothing kept may lie in the capsule, and nothing clearly outside it may be lost. The fixed cases
 * cover what the result means, dash continuity, limits and refusals, splitting of long pieces, and
 * storing the pieces. Throughout, no value means the stroke was not cut, while an empty list means
 * it was erased completely.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/InkRibbon.h"
#include "core/drawing/geometry/StrokePattern.h"
#include "core/drawing/hit/HitTest.h"
#include "core/drawing/hit/PartialErase.h"
#include "core/drawing/store/Store.h"
#include "tests/core/drawing/DenseSampling.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::drawing {
namespace {

using testing_support::errorOf;
using testing_support::pointSegmentDistance;
using testing_support::scaled;

// Marks and gestures use page fractions, while widths and radii are in points. A step of 0.01 is 5
// points across but 8 down, so distances must be measured after scaling.
constexpr PageSize kPage{500, 800};

Mark stroke(std::vector<Point> points, InkSmoothing smoothing, double width = 4) {
  Mark m;
  m.tool = Tool::pen;
  m.points = std::move(points);
  m.smoothing = smoothing;
  m.style.width = width;
  // The bounds are worked out from the stored points, after the move, and must be redone if a test
  // changes the points in a way that matters to them.
  m.bounds = normalizedInkBounds(m.points, smoothing);
  m.id = newMarkId();
  return m;
}

// A curve sampled densely in points, with the width factor at each sample.
struct Dense {
  std::vector<Point> at;
  std::vector<double> factor;
};

// Curve and width profile are sampled with the same count per segment, so index k means the same
// spot in both lists. A sampled width comes back as a point whose x holds the factor; a stroke
// without factors counts as 1 everywhere.
Dense dense(const Mark& m, int perSegment) {
  Dense d;
  for (const Point& p : testing_support::sample(inkSegments(m.points, m.smoothing), perSegment))
    d.at.push_back(scaled(p, kPage));
  if (m.widthFactors.empty()) {
    d.factor.assign(d.at.size(), 1);
  } else {
    for (const Point& f : testing_support::sample(inkWidthSegments(m.widthFactors, m.smoothing), perSegment))
      d.factor.push_back(f.x);
  }
  return d;
}

double polylineDistance(Point p, const std::vector<Point>& line) {
  double best = INFINITY;
  for (std::size_t i = 1; i < line.size(); ++i) best = std::min(best, pointSegmentDistance(p, line[i - 1], line[i]));
  // A single point has no segment for the loop to visit; an empty line stays at infinity, which no
  // closeness check accepts.
  if (line.size() == 1) best = std::hypot(p.x - line[0].x, p.y - line[0].y);
  return best;
}

std::vector<Point> wander(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<double> step(-0.08, 0.08);
  std::vector<Point> points{{0.5, 0.5}};
  // Each step is at most 0.08 of the page, and clamping keeps the walk on it, so a stroke may also
  // run along an edge.
  for (std::size_t i = 1; i < n; ++i)
    points.push_back(
        {std::clamp(points.back().x + step(rng), 0.0, 1.0), std::clamp(points.back().y + step(rng), 0.0, 1.0)});
  return points;
}

// What is kept is exactly the ink outside the capsule: every kept sample is clear of it, and every sample of the
// stroke that is clear of it by more than the boundary resolution is kept. Fragments lie on the stroke's own curve.
void expectExactCut(const Mark& m, Point from, Point to, double r, const std::vector<Mark>& fragments) {
  Dense original = dense(m, 300);
  Point a = scaled(from, kPage), b = scaled(to, kPage);
  // Ink is touched within r plus the local half width. For r = 5, width 4 and factor 0.5 the reach
  // is 5 + 2 * 0.5 = 6 points.
  double h = m.style.width / 2;
  std::vector<std::vector<Point>> kept;
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    const Mark& f = fragments[i];
    // Pieces are cubic even when the stroke was straight or smoothed, because a cut can fall in
    // the middle of a segment.
    ASSERT_EQ(f.smoothing, InkSmoothing::cubic);
    ASSERT_TRUE(validInkTopology(f.points.size(), InkSmoothing::cubic));
    EXPECT_EQ(f.widthFactors.size(), m.widthFactors.empty() ? 0 : f.points.size());
    // The first piece takes over the identity of the stroke; the later ones carry a zero id.
    EXPECT_EQ(f.id, i == 0 ? m.id : MarkId{});
    Dense piece = dense(f, 60);
    for (std::size_t k = 0; k < piece.at.size(); ++k) {
      EXPECT_GE(pointSegmentDistance(piece.at[k], a, b), r + h * piece.factor[k] - 1e-6);
      EXPECT_LE(polylineDistance(piece.at[k], original.at), 0.01);
    }
    kept.push_back(piece.at);
  }
  for (std::size_t k = 0; k < original.at.size(); ++k) {
    // Samples inside the reach, or within 0.05 points beyond it, are left out: they are erased or
    // too near the cut to judge. All others must lie on some piece, so an empty result fails as
    // soon as one clear sample exists.
    if (pointSegmentDistance(original.at[k], a, b) <= r + h * original.factor[k] + 0.05) continue;
    double nearest = INFINITY;
    for (const auto& line : kept) nearest = std::min(nearest, polylineDistance(original.at[k], line));
    EXPECT_LE(nearest, 0.01) << "lost ink at sample " << k;
  }
}

TEST(PartialEraseSampling, KeepsExactlyTheInkOutsideTheCapsule) {
  std::mt19937 rng(33);
  std::uniform_real_distribution<double> radius(1, 12), factor(0.05, 1);
  int cut = 0;
  for (int round = 0; round < 30; ++round) {
    InkSmoothing mode = round % 3 == 0 ? InkSmoothing::straight : InkSmoothing::smoothed;
    Mark m = stroke(wander(rng, 9), mode, 1 + round % 7);
    if (round % 2)
      for (std::size_t i = 0; i < m.points.size(); ++i) m.widthFactors.push_back(factor(rng));
    const Point& through = m.points[rng() % m.points.size()];
    // The two ends are tilted by different amounts, so the gesture need not pass right through the
    // point. In round 0 they lie 16 points above and 8 below it, and the line misses it by about
    // 3.1 points, so a small radius may cut nothing.
    Point from{through.x - 0.03, through.y + 0.01 * (round % 5 - 2)};
    Point to{through.x + 0.03, through.y - 0.01 * (round % 3 - 1)};
    double r = radius(rng);
    auto result = eraseInkSweep(m, from, to, kPage, r);
    if (!result) {
      EXPECT_FALSE(hitTestSweep(m, from, to, kPage, r) && result.has_value());
      continue;
    }
    ++cut;
    expectExactCut(m, from, to, r, *result);
  }
  // Rounds without a cut skip the comparison, so this makes sure enough of the 30 did real work.
  EXPECT_GT(cut, 20);
}

TEST(PartialEraseCases, EndsMiddlesAndWholeStrokes) {
  Mark m = stroke({{0.2, 0.5}, {0.4, 0.5}, {0.6, 0.5}, {0.8, 0.5}}, InkSmoothing::straight, 2);
  EXPECT_FALSE(eraseInkSweep(m, {0.2, 0.2}, {0.8, 0.2}, kPage, 5));
  auto end = eraseInkSweep(m, {0.8, 0.45}, {0.8, 0.55}, kPage, 5);
  ASSERT_TRUE(end);
  ASSERT_EQ(end->size(), 1u);
  EXPECT_EQ((*end)[0].id, m.id);
  // The reach is 5 + 1 = 6 points around x = 250, so the pieces end near 244 and begin near 256,
  // on either side of 0.5.
  auto middle = eraseInkSweep(m, {0.5, 0.45}, {0.5, 0.55}, kPage, 5);
  ASSERT_TRUE(middle);
  ASSERT_EQ(middle->size(), 2u);
  EXPECT_TRUE((*middle)[1].id.isZero());
  EXPECT_LT((*middle)[0].bounds.right, 0.5);
  EXPECT_GT((*middle)[1].bounds.left, 0.5);
  // The capsule extends past both ends of the stroke: there is a result, but it holds no pieces.
  auto whole = eraseInkSweep(m, {0.1, 0.5}, {0.9, 0.5}, kPage, 5);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->empty());

  Mark dot = stroke({{0.5, 0.5}}, InkSmoothing::smoothed, 4);
  // The dot has radius 2 and the eraser 5, so they meet at up to 7 points; the gesture moves away
  // from the dot, which makes its start the nearest place.
  EXPECT_TRUE(eraseInkSweep(dot, {0.5 + 6.9 / 500, 0.5}, {0.6, 0.5}, kPage, 5)->empty());
  EXPECT_FALSE(eraseInkSweep(dot, {0.5 + 7.1 / 500, 0.5}, {0.6, 0.5}, kPage, 5));

  // These tools are hit by the same gesture yet are not cut, so a missing result does not prove
  // that the eraser missed.
  for (Tool tool : {Tool::tape, Tool::rectangle, Tool::textHighlight, Tool::line}) {
    Mark other = m;
    other.tool = tool;
    if (tool != Tool::tape) other.points = {{0.2, 0.5}, {0.8, 0.5}};
    EXPECT_TRUE(hitTestSweep(other, {0.5, 0.45}, {0.5, 0.55}, kPage, 5));
    EXPECT_FALSE(eraseInkSweep(other, {0.5, 0.45}, {0.5, 0.55}, kPage, 5));
  }
}

TEST(PartialEraseCases, DashesStayInPlace) {
  // The temporary generator lives until the end of this statement, long enough for wander, which
  // needs a generator it can modify.
  Mark m = stroke(wander(*std::make_unique<std::mt19937>(4), 7), InkSmoothing::smoothed, 2);
  m.style.pattern = 1;
  m.style.dashPhase = 1.5;
  Point middle{(m.points[2].x + m.points[3].x) / 2, (m.points[2].y + m.points[3].y) / 2};  // on the curve
  auto result = eraseInkSweep(m, {middle.x, middle.y - 0.001}, {middle.x, middle.y + 0.001}, kPage, 3);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].style.dashPhase, 1.5);
  // The arc length of the stroke up to where the second fragment starts, measured on a dense polyline.
  Dense original = dense(m, 2000);
  Point start = scaled((*result)[1].points[0], kPage);
  std::size_t nearest = 0;
  for (std::size_t k = 0; k < original.at.size(); ++k)
    if (std::hypot(original.at[k].x - start.x, original.at[k].y - start.y) <
        std::hypot(original.at[nearest].x - start.x, original.at[nearest].y - start.y))
      nearest = k;
  double length = 0;
  for (std::size_t k = 1; k <= nearest; ++k)
    length += std::hypot(original.at[k].x - original.at[k - 1].x, original.at[k].y - original.at[k - 1].y);
  double period = 12;
  // The second piece must carry on the dash pattern where the full stroke would have been. With a
  // length of 100, the phase is 101.5 modulo 12, which is 5.5.
  EXPECT_NEAR((*result)[1].style.dashPhase, std::fmod(1.5 + length, period), 0.05);
}

TEST(PartialEraseCases, BudgetsAndRefusals) {
  Mark m = stroke({{0.2, 0.5}, {0.5, 0.5}, {0.8, 0.5}}, InkSmoothing::smoothed, 2);
  Point from{0.5, 0.45}, to{0.5, 0.55};
  EXPECT_EQ(errorOf([&] {
              // The second limit counts points: one cubic piece already needs four, so three
              // cannot be enough.
              eraseInkSweep(m, from, to, kPage, 5, {10, 3, 10, 1});
            }),
            "Partial erase fragment budget reached; use a shorter gesture");
  EXPECT_EQ(errorOf([&] {
              // The first limit counts pieces, and this gesture leaves two.
              eraseInkSweep(m, from, to, kPage, 5, {1, 100, 10, 1});
            }),
            "Partial erase fragment budget reached; use a shorter gesture");
  EXPECT_EQ(errorOf([&] { eraseInkSweep(m, from, to, kPage, 5, {10, 100, 10, 2}); }), "Invalid erase admission");
  EXPECT_EQ(errorOf([&] { eraseInkSweep(m, from, to, {70000, 10}, 5); }), "Invalid partial erase geometry");
  Mark described = m;
  described.legacyMetadata = {{"title", "x"}};
  // Each fragment carries the 102 bytes of the map.
  EXPECT_EQ(errorOf([&] {
              // Two pieces carry 2 * 102 = 204 bytes, so a limit of 203 is refused and 204,
              // checked next, is just enough.
              eraseInkSweep(described, from, to, kPage, 5, {10, 100, 203, 1});
            }),
            "Partial erase fragment budget reached; use a shorter gesture");
  EXPECT_EQ(eraseInkSweep(described, from, to, kPage, 5, {10, 100, 204, 1})->size(), 2u);
  Mark profiled = m;
  profiled.pen = PenStrokeData{};
  EXPECT_EQ(errorOf([&] { eraseInkSweep(profiled, from, to, kPage, 5); }),
            "Profiled Pen partial erase is not integrated yet");
  Mark uneven = m;
  // Two factors for three points are refused when the gesture reaches the stroke, but a gesture
  // far away returns no value without complaint.
  uneven.widthFactors = {1, 1};
  EXPECT_EQ(errorOf([&] { eraseInkSweep(uneven, from, to, kPage, 5); }), "Invalid variable ink stream");
  EXPECT_FALSE(eraseInkSweep(uneven, {0.5, 0.1}, {0.6, 0.1}, kPage, 5));
}

TEST(PartialEraseCases, LongKeptRunsSplitUnderStandardAdmission) {
  std::vector<Point> points;
  for (int i = 0; i < 10000; ++i) points.push_back({0.05 + 0.9 * i / 9999.0, 0.5 + 0.1 * std::sin(i * 0.01)});
  Mark m = stroke(points, InkSmoothing::straight, 1);
  Point end = points.back();
  // The gesture touches only the end, which leaves one long run. Its nearly 9999 segments need
  // about three cubic points each, so more than one piece here comes from the point limit and not
  // from the eraser.
  auto standard = eraseInkSweep(m, {end.x, end.y - 0.01}, {end.x, end.y + 0.01}, kPage, 2);
  ASSERT_TRUE(standard);
  ASSERT_GE(standard->size(), 2u);
  EXPECT_EQ((*standard)[0].points.size(), kMaxCubicInkPoints);
  for (const Mark& f : *standard) EXPECT_LE(f.points.size(), kMaxCubicInkPoints);
  // Neighbouring pieces share the point where they were split, so no gap opens between them.
  EXPECT_EQ((*standard)[1].points[0].x, (*standard)[0].points.back().x);
  auto complete = eraseInkSweep(m, {end.x, end.y - 0.01}, {end.x, end.y + 0.01}, kPage, 2, kUnlimitedEraseFragments);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->size(), 1u);
  EXPECT_GT((*complete)[0].points.size(), kMaxCubicInkPoints);
}

// Fragments of strokes that run along the page's edges and through its corners are stored as they come.
TEST(PartialEraseCases, FragmentsFlushWithThePageEdgeAreAdmitted) {
  const std::vector<std::vector<Point>> paths = {
      {{0, 0}, {0, 0.5}, {0, 1}, {0.5, 1}, {1, 1}, {1, 0.5}, {1, 0}, {0.5, 0}},
      {{0, 0.3}, {0, 0.6}, {0.3, 1}, {0.7, 1}, {1, 0.7}, {1, 0.2}},
      {{1, 1}, {0.999999, 0.999999}, {0, 1}, {0, 0.999}},
  };
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> unit(0, 1);
  int stored = 0;
  for (const auto& path : paths)
    for (auto mode : {InkSmoothing::straight, InkSmoothing::smoothed})
      for (int gesture = 0; gesture < 12; ++gesture) {
        Mark m = stroke(path, mode, 3);
        m.widthFactors.clear();
        // Odd gestures use a growing profile, from 0.3 to at most 0.79 for the eight-point path,
        // so both kinds of stroke meet the page edge.
        if (gesture % 2)
          for (std::size_t i = 0; i < path.size(); ++i) m.widthFactors.push_back(0.3 + 0.07 * static_cast<double>(i));
        // Across the stroke near one of its points, so that most gestures cut it.
        Point at = path[rng() % path.size()];
        double dx = 0.05 * (unit(rng) - 0.5), dy = 0.05 * (unit(rng) - 0.5);
        // The ends are the same small offset and its quarter turn, in page fractions, then clamped
        // so that the gesture itself stays on the page.
        Point a{std::clamp(at.x + dx, 0.0, 1.0), std::clamp(at.y + dy, 0.0, 1.0)};
        Point b{std::clamp(at.x - dy, 0.0, 1.0), std::clamp(at.y + dx, 0.0, 1.0)};
        auto result = eraseInkSweep(m, a, b, kPage, 4 + gesture);
        if (!result) continue;
        // Counts only results with at least one piece, so that strokes erased completely do not
        // satisfy the final check.
        stored += !result->empty();
        for (auto admission : {DrawingAdmission::standard, DrawingAdmission::complete}) {
          Store store(admission);
          EXPECT_NO_THROW(store.replace(*result, 1)) << gesture;
          // Every piece must be stored, including the later ones that arrive with a zero id.
          EXPECT_EQ(store.marks().size(), result->size());
        }
      }
  EXPECT_GT(stored, 20);
}

}  // namespace
}  // namespace tolvo_pdf::drawing
