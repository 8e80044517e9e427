/*
 * Turns ideal outlines into jittered pen strokes and checks which ones shape recognition replaces
 * by a clean mark, which it leaves alone and which it refuses with an error. Geometry is built in
 * page points and scaled to page fractions just before recognition. An outline is a function of
 * the travelled fraction, so one sampler can start anywhere and go round either way. Fixed random
 * seeds repeat the same strokes on each run. The last test drives recognition through a Store,
 * from the first point to commit and reload.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include "core/drawing/ShapeRecognition.h"
#include "core/drawing/geometry/Polygon.h"
#include "tests/core/drawing/MarkGallery.h"

namespace tolvo_pdf::drawing {
namespace {

using testing::expectError;
using testing::kLetter;

constexpr double kPi = std::numbers::pi;
constexpr double kSpacing = 5;  // points between samples along the outline

// Divides by the page size, so a point half way across the page gets x 0.5. Tool and points are
// set here; bounds and identity keep their defaults.
Mark penStroke(const std::vector<Point>& pointsInPoints) {
  Mark stroke;
  stroke.tool = Tool::pen;
  for (const Point& p : pointsInPoints) stroke.points.push_back({p.x / kLetter.width, p.y / kLetter.height});
  return stroke;
}

// A closed outline, traced once from `start` (a fraction of its length) in `direction`, sampled every few points
// with a hand's jitter.
using Outline = std::function<Point(double)>;  // fraction 0..1 -> point

// Returns samples + 1 points: the last falls on the same outline position as the first, so the
// stroke closes to within the jitter. A perimeter of 680 gives 136 steps and 137 points. The
// perimeter must be at least kSpacing, or samples is 0 and the division below yields NaN.
std::vector<Point> traced(const Outline& outline, double perimeter, double start, int direction, double noise,
                          unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(-noise, noise);
  auto samples = static_cast<int>(perimeter / kSpacing);
  std::vector<Point> out;
  for (int k = 0; k <= samples; ++k) {
    double f = start + direction * static_cast<double>(k) / samples;
    // Subtracting the floor wraps f into 0..1 in both directions: from 0.13, half a turn backwards
    // gives -0.37, which becomes 0.63.
    Point p = outline(f - std::floor(f));
    out.push_back({p.x + jitter(random), p.y + jitter(random)});
  }
  return out;
}

Outline polygonOutline(std::vector<Point> vertices) {
  // The vertices are captured by value because the returned function outlives the parameter.
  return [vertices](double f) {
    // lengths[i] is the distance along the outline from vertex 0 to vertex i, and the final entry
    // is the whole perimeter, closing edge included. The 200 by 140 rectangle gives 0, 200, 340,
    // 540, 680.
    std::vector<double> lengths{0};
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      Point a = vertices[i], b = vertices[(i + 1) % vertices.size()];
      lengths.push_back(lengths.back() + std::hypot(b.x - a.x, b.y - a.y));
    }
    // For that rectangle f = 0.4 gives 272, which lies on edge 1 (200 to 340); t is 72 / 140 and
    // the point is (350, 272). The loop bound stops i at the last edge, so f near 1 cannot index
    // past the end.
    double at = f * lengths.back();
    std::size_t i = 0;
    while (i + 2 < lengths.size() && lengths[i + 1] < at) ++i;
    Point a = vertices[i], b = vertices[(i + 1) % vertices.size()];
    // Neighbouring vertices must differ, since an edge of length 0 would divide by zero.
    double t = (at - lengths[i]) / (lengths[i + 1] - lengths[i]);
    return Point{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
  };
}

double perimeterOf(const std::vector<Point>& v) {
  double total = 0;
  for (std::size_t i = 0; i < v.size(); ++i)
    total += std::hypot(v[(i + 1) % v.size()].x - v[i].x, v[(i + 1) % v.size()].y - v[i].y);
  return total;
}

// The perimeter must match the outline, as it decides how many samples the stroke gets.
struct ShapeCase {
  const char* name;
  Outline outline;
  double perimeter;
  Tool expected;
  std::size_t vertices;  // polygons only
};

std::vector<ShapeCase> closedShapes() {
  std::vector<Point> rectangle{{150, 200}, {350, 200}, {350, 340}, {150, 340}};
  std::vector<Point> triangle{{200, 150}, {380, 420}, {90, 380}};
  std::vector<Point> pentagon;
  for (int k = 0; k < 5; ++k)
    pentagon.push_back(
        {300 + 110 * std::cos(2 * kPi * k / 5 - kPi / 2), 400 + 110 * std::sin(2 * kPi * k / 5 - kPi / 2)});
  // f is the angle here, not the distance travelled, so samples lie closer together near the ends
  // of the long axis.
  Outline ellipse = [](double f) { return Point{300 + 120 * std::cos(2 * kPi * f), 400 + 70 * std::sin(2 * kPi * f)}; };
  // The ellipse perimeter is an approximation, about 617 points; that is enough, because it just
  // sets the sample count (123 steps).
  return {
      {"rectangle", polygonOutline(rectangle), perimeterOf(rectangle), Tool::rectangle, 0},
      {"triangle", polygonOutline(triangle), perimeterOf(triangle), Tool::polygon, 3},
      {"pentagon", polygonOutline(pentagon), perimeterOf(pentagon), Tool::polygon, 5},
      {"ellipse", ellipse, 2 * kPi * std::sqrt((120.0 * 120 + 70 * 70) / 2), Tool::ellipse, 0},
  };
}

// Noisy closed shapes are recognised whatever point the hand starts at and whichever way it goes round.
TEST(ShapeRecognition, NoisyShapesFromAnyStartAndDirection) {
  // Each of the 32 combinations takes the next seed, so adding or reordering cases changes the
  // jitter of those that follow.
  unsigned seed = 1;
  for (const ShapeCase& shape : closedShapes()) {
    for (double start : {0.0, 0.13, 0.5, 0.77}) {
      for (int direction : {1, -1}) {
        SCOPED_TRACE(std::string(shape.name) + " from " + std::to_string(start) + (direction > 0 ? " +" : " -"));
        std::vector<Point> points = traced(shape.outline, shape.perimeter, start, direction, 0.6, seed++);
        std::optional<Mark> found = recognizedShape(penStroke(points), kLetter);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->tool, shape.expected);
        // A polygon comes back as a cubic curve from which polygonVertices recovers the corners.
        // The rectangle and the ellipse come back as two points, the first on the left edge of the
        // bounds and the second on the bottom edge.
        if (shape.expected == Tool::polygon) {
          EXPECT_EQ(found->smoothing, InkSmoothing::cubic);
          EXPECT_EQ(polygonVertices(found->points).size(), shape.vertices);
        } else {
          EXPECT_EQ(found->points.size(), 2u);
          EXPECT_EQ(found->bounds.left, found->points[0].x);
          EXPECT_EQ(found->bounds.bottom, found->points[1].y);
        }
      }
    }
  }
}

TEST(ShapeRecognition, NoisyLinesBothWays) {
  for (int direction : {1, -1}) {
    std::mt19937 random(direction + 5);
    std::uniform_real_distribution<double> jitter(-1, 1);
    std::vector<Point> points;
    for (int k = 0; k <= 40; ++k) {
      // The second pass runs t from 1 down to 0, drawing the same line from its far end.
      double t = direction > 0 ? k / 40.0 : 1 - k / 40.0;
      points.push_back({100 + 300 * t + jitter(random), 200 + 150 * t + jitter(random)});
    }
    std::optional<Mark> line = recognizedShape(penStroke(points), kLetter);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->tool, Tool::line);
    EXPECT_EQ(line->smoothing, InkSmoothing::straight);
    // The line starts exactly at the first jittered sample, so it keeps the direction of drawing.
    // Both sides do the same division, which allows an exact comparison.
    EXPECT_EQ(line->points.front().x, points.front().x / kLetter.width);
  }
}

TEST(ShapeRecognition, WhatIsNotAShape) {
  auto circle = [](double turns, double radius) {
    std::vector<Point> points;
    // The sample at k = 120 * turns is included, so the circle ends where it began.
    for (int k = 0; k <= static_cast<int>(120 * turns); ++k) {
      double a = 2 * kPi * k / 120;
      points.push_back({300 + radius * std::cos(a), 300 + radius * std::sin(a)});
    }
    return points;
  };
  std::vector<Point> star;
  for (int k = 0; k <= 10; ++k) {
    // Tips at radius 120 alternate with inner corners at 45; k = 10 returns to the first tip and
    // closes the star.
    double r = k % 2 == 0 ? 120 : 45;
    Point tip{300 + r * std::cos(2 * kPi * k / 10 - kPi / 2), 300 + r * std::sin(2 * kPi * k / 10 - kPi / 2)};
    if (!star.empty()) {
      // A copy is needed, because push_back may reallocate and leave a reference dangling. The
      // last step of each edge lands on its tip, so back() is the previous corner.
      Point from = star.back();
      for (int s = 1; s <= 10; ++s)
        star.push_back({from.x + (tip.x - from.x) * s / 10, from.y + (tip.y - from.y) * s / 10});
    } else {
      star.push_back(tip);
    }
  }
  std::vector<Point> bulge;
  // The stroke is 100 points wide and strays at most 3 from its chord, at k = 10.
  for (int k = 0; k <= 20; ++k) bulge.push_back({100 + 5.0 * k, 200 + 3 * std::sin(kPi * k / 20)});
  struct Case {
    const char* name;
    std::vector<Point> points;
  };
  for (const Case& c : std::vector<Case>{
           {"short", {{100, 100}, {110, 100}, {120, 100}}},
           {"circle twice round", circle(2, 50)},
           {"small closed shape", circle(1, 8)},
           {"five-pointed star", star},
           {"bulging open stroke", bulge},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(recognizedShape(penStroke(c.points), kLetter).has_value());
  }
  Mark circleStroke = penStroke(circle(1, 50));
  // The unchanged circle must be recognised first, so that each refusal below comes from the one
  // property that was altered.
  ASSERT_EQ(recognizedShape(circleStroke, kLetter)->tool, Tool::ellipse);
  Mark marker = circleStroke;
  marker.tool = Tool::marker;
  Mark cubic = circleStroke;
  cubic.smoothing = InkSmoothing::cubic;
  Mark variable = circleStroke;
  // The factors are all 1: having them is enough to be left alone, even when the width does not
  // vary.
  variable.widthFactors.assign(circleStroke.points.size(), 1);
  for (const Mark& other : {marker, cubic, variable}) EXPECT_FALSE(recognizedShape(other, kLetter).has_value());
  // Held still, the looped marker stroke stays as drawn too; an open one is straightened.
  EXPECT_FALSE(recognizedStraightStroke(marker, kLetter).has_value());
  // The middle sample lies about 13 points off the chord, yet just two points remain and the tool
  // is still the marker.
  Mark openMarker = penStroke({{100, 100}, {150, 140}, {200, 150}});
  openMarker.tool = Tool::marker;
  std::optional<Mark> straightened = recognizedStraightStroke(openMarker, kLetter);
  ASSERT_TRUE(straightened.has_value());
  EXPECT_EQ(straightened->tool, Tool::marker);
  EXPECT_EQ(straightened->points.size(), 2u);
}

TEST(ShapeRecognition, RefusesInputItCannotMeasure) {
  Mark stroke = penStroke({{100, 100}, {200, 100}});
  expectError("Invalid shape recognition page", [&] { recognizedShape(stroke, {0, 792}); });
  Mark marker = stroke;
  marker.tool = Tool::marker;
  // The marker, which yields no shape on a valid page, still throws here: the page is checked even
  // for strokes that are not recognised.
  expectError("Invalid shape recognition page", [&] { recognizedShape(marker, {612, NAN}); });
  Mark outside = stroke;
  // The page edge itself is allowed: 1.0 passes below, while the slightest excess is refused.
  outside.points.edit().back().x = 1.0000001;
  expectError("Invalid recognition point", [&] { recognizedShape(outside, kLetter); });
  outside.points.edit().back().x = 1.0;
  EXPECT_NO_THROW(recognizedShape(outside, kLetter));
  Mark huge = stroke;
  huge.points.assign(8193, {0.5, 0.5});
  expectError("Shape recognition point budget exceeded", [&] { recognizedShape(huge, kLetter); });
}

// The Store replaces the stroke being drawn by its shape; a polygon is then dragged out from its top-left corner.
TEST(ShapeRecognition, StoreResizesARecognisedPolygon) {
  std::vector<Point> triangle{{200, 150}, {380, 420}, {90, 380}};
  std::vector<Point> points = traced(polygonOutline(triangle), perimeterOf(triangle), 0.3, 1, 0.4, 3);
  Mark stroke = penStroke(points);
  Store store;
  store.begin(Tool::pen, 0, StrokeStyle{}, stroke.points[0], InkSmoothing::smoothed, TapePattern::none, std::nullopt);
  for (std::size_t i = 1; i < stroke.points.size(); ++i) store.extend(stroke.points[i]);
  ASSERT_TRUE(store.recognizeActiveShape(kLetter));
  ASSERT_EQ(store.activeMark()->tool, Tool::polygon);
  // Copied before the drag, because extend changes the active mark's bounds.
  TextBox recognised = store.activeMark()->bounds;
  std::vector<Point> shape = polygonVertices(store.activeMark()->points);

  // Dragged to the page corner: the template fills the box from its top-left corner to the pointer.
  store.extend({1.5, 1.5});
  const Mark& dragged = *store.activeMark();
  EXPECT_EQ(dragged.bounds.left, recognised.left);
  // The pointer at 1.5 is off the page, so the right and bottom edges stop at 1.
  EXPECT_EQ(dragged.bounds.right, 1);
  EXPECT_EQ(dragged.bounds.bottom, 1);
  std::vector<Point> stretched = polygonVertices(dragged.points);
  ASSERT_EQ(stretched.size(), shape.size());
  // Horizontal stretch about the fixed left edge. For the ideal triangle on a 612-point page, the
  // width grows from 290 to 522 points, a factor of 1.8.
  double sx = (1 - recognised.left) / (recognised.right - recognised.left);
  EXPECT_NEAR(stretched[1].x, recognised.left + (shape[1].x - recognised.left) * sx, 1e-12);
  ASSERT_TRUE(store.commit());
  Store reloaded;
  EXPECT_NO_THROW(reloaded.replace(store.marks(), 1));

  // A stroke that traces nothing stays as it is.
  store.begin(Tool::pen, 0, StrokeStyle{}, {0.1, 0.1}, InkSmoothing::smoothed, TapePattern::none, std::nullopt);
  store.extend({0.12, 0.1});
  EXPECT_FALSE(store.recognizeActiveShape(kLetter));
  EXPECT_EQ(store.activeMark()->tool, Tool::pen);
}

}  // namespace
}  // namespace tolvo_pdf::drawing
