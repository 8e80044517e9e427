#include "core/drawing/ShapeRecognition.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/base/Error.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::size_t kMaxRecognitionPoints = 8192;
constexpr double kMaxPageSide = 65536;
constexpr double kMinStraightChord = 4;
constexpr double kLoopDiagonal = 16;

struct Measures {
  double length = 0;
  double chord = 0;
  double diagonal = 0;
};

bool pageUsable(PageSize page) {
  return page.width > 0 && page.width <= kMaxPageSide && page.height > 0 && page.height <= kMaxPageSide;
}

void requirePoints(std::span<const Point> points) {
  for (const Point& p : points) require(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1, "Invalid recognition point");
}

Measures measure(std::span<const Point> points, PageSize page) {
  Measures m;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  Point previous{};
  for (std::size_t i = 0; i < points.size(); ++i) {
    Point p{points[i].x * page.width, points[i].y * page.height};
    if (i > 0) m.length += std::hypot(p.x - previous.x, p.y - previous.y);
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    previous = p;
  }
  Point first{points.front().x * page.width, points.front().y * page.height};
  m.chord = std::hypot(previous.x - first.x, previous.y - first.y);
  m.diagonal = std::hypot(maxX - minX, maxY - minY);
  return m;
}

}  // namespace

std::optional<Mark> recognizedStraightStroke(const Mark& stroke, PageSize page) {
  bool considered = (stroke.tool == Tool::pen || stroke.tool == Tool::marker || stroke.tool == Tool::tape) &&
                    stroke.widthFactors.empty() && stroke.smoothing != InkSmoothing::cubic;
  if (!considered || stroke.points.size() < 2) return std::nullopt;
  require(stroke.points.size() <= kMaxRecognitionPoints, "Shape recognition point budget exceeded");
  require(pageUsable(page), "Invalid shape recognition page");
  requirePoints(stroke.points);
  Measures m = measure(stroke.points, page);
  if (m.chord < kMinStraightChord) return std::nullopt;
  if (m.diagonal > kLoopDiagonal && m.chord < 0.15 * m.diagonal && m.length > 2 * m.diagonal) return std::nullopt;

  Mark straight = stroke;
  if (straight.tool == Tool::pen) straight.tool = Tool::line;
  straight.smoothing = InkSmoothing::straight;
  Point a = stroke.points.front(), b = stroke.points.back();
  straight.points = {a, b};
  straight.bounds = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  return straight;
}

}  // namespace tolvo_pdf::drawing
