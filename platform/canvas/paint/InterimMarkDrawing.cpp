/*
 * Rejects a mark by two rectangle tests, then maps its curve from page units to view coordinates,
 * widens it into a single outline and fills that once, clipped to the page box.
 */
#include "platform/canvas/paint/InterimMarkDrawing.h"

#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"

namespace tolvo_pdf::macos {

namespace {

constexpr double kCullMargin = 3;

// Strict comparisons: rectangles that share only an edge do not meet.
bool meets(const QRectF& a, const QRectF& b) {
  return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

}  // namespace

void drawMarkInterim(QPainter& painter, const drawing::Mark& mark, const viewer::Box& box, PageSize, int rotation,
                     double zoom, const QRectF& dirty) {
  if (!meets({box.x, box.y, box.width, box.height}, dirty)) return;
  const viewer::Box r = viewer::textBoxToView(box, rotation, mark.bounds);
  // The full width is added, not half: at zoom 2 a width of 4 grows the box by 3 + 8 = 11 on each
  // side.
  const double grow = kCullMargin + zoom * mark.style.width;
  if (!meets(QRectF(r.x, r.y, r.width, r.height).adjusted(-grow, -grow, grow, grow), dirty)) return;
  if (mark.points.empty()) return;

  const std::vector<CubicSegment> segments = inkSegments(mark.points, mark.smoothing);
  auto view = [&](Point u) {
    const Point p = viewer::pageUnitToView(box, rotation, u);
    return QPointF(p.x, p.y);
  };
  QPainterPath path(view(mark.points.front()));
  for (const CubicSegment& s : segments) path.cubicTo(view(s.control1), view(s.control2), view(s.end));
  QPainterPathStroker stroker;
  // Thin ink keeps a floor in view units: width 0.5 at zoom 0.1 would give 0.05 and is stroked at
  // 0.1.
  stroker.setWidth(std::max(mark.style.width * zoom, 0.1));
  stroker.setCapStyle(mark.style.cap == 1 ? Qt::FlatCap : Qt::RoundCap);
  stroker.setJoinStyle(mark.style.join == 1 ? Qt::SvgMiterJoin : Qt::RoundJoin);
  stroker.setMiterLimit(10);
  QPainterPath outline = stroker.createStroke(path);
  // With the winding rule, places where the stroke crosses itself stay filled; odd-even filling
  // could leave holes there.
  outline.setFillRule(Qt::WindingFill);
  // Without segments the path is a bare move that strokes to nothing, so a disk as wide as the
  // stroke stands in.
  if (segments.empty())
    outline.addEllipse(view(mark.points.front()), mark.style.width * zoom / 2, mark.style.width * zoom / 2);

  painter.save();
  painter.setClipRect(QRectF(box.x, box.y, box.width, box.height), Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const bool multiply = mark.tool == drawing::Tool::marker || mark.tool == drawing::Tool::textHighlight;
  if (multiply) painter.setCompositionMode(QPainter::CompositionMode_Multiply);
  QColor colour = QColor::fromRgbF(static_cast<float>(mark.style.red), static_cast<float>(mark.style.green),
                                   static_cast<float>(mark.style.blue), static_cast<float>(mark.style.opacity));
  // One fill of the whole outline keeps translucent ink from darkening where it overlaps itself.
  painter.fillPath(outline, colour);
  painter.restore();
}

}  // namespace tolvo_pdf::macos
