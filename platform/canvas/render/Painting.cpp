/*
 * Turns paths into filled shapes, so that strokes are painted as fills and never with the
 * painter's pen. `strokePath` fills what `strokeShape` returns, which is either the widened
 * outline or, for a path of no length, a dot.
 */
#include "platform/canvas/render/Painting.h"

namespace tolvo_pdf::macos::render {

QPainterPath strokeOutline(const QPainterPath& path, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join,
                           const QList<qreal>& dashes, double dashOffset) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(cap);
  stroker.setJoinStyle(join);
  stroker.setMiterLimit(kMiterLimit);
  // Dash lengths and the offset count in stroke widths: a dash of 2 on a stroke 3 wide is 6 units
  // long.
  if (!dashes.isEmpty()) {
    stroker.setDashPattern(dashes);
    stroker.setDashOffset(dashOffset);
  }
  QPainterPath outline = stroker.createStroke(path);
  outline.setFillRule(Qt::WindingFill);
  return outline;
}

QPainterPath strokeShape(const QPainterPath& path, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join,
                         const QList<qreal>& dashes, double dashOffset) {
  // Must come before the zero-length case, which reads element 0.
  if (path.elementCount() == 0) return {};
  // A path that goes nowhere (Qt keeps only its move) still shows as a round cap.
  if (path.isEmpty() || path.length() == 0) {
    // The dot's diameter is the stroke width; with flat or square caps such a path shows nothing.
    return cap == Qt::RoundCap ? circlePath(path.elementAt(0), width) : QPainterPath();
  }
  return strokeOutline(path, width, cap, join, dashes, dashOffset);
}

void strokePath(QPainter& painter, const QPainterPath& path, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join,
                const QBrush& brush, const QList<qreal>& dashes, double dashOffset) {
  const QPainterPath shape = strokeShape(path, width, cap, join, dashes, dashOffset);
  if (!shape.isEmpty()) painter.fillPath(shape, brush);
}

QPainterPath circlePath(QPointF centre, double diameter) {
  QPainterPath path;
  path.addEllipse(centre, diameter / 2, diameter / 2);
  path.setFillRule(Qt::WindingFill);
  return path;
}

// Only the first segment's start is used, so each later segment must begin where the one before
// ended. Three segments give 1 + 3 * 3 = 10 elements.
QPainterPath cubicPath(std::span<const CubicSegment> segments) {
  QPainterPath path;
  if (segments.empty()) return path;
  path.moveTo(toPoint(segments.front().start));
  for (const CubicSegment& s : segments) path.cubicTo(toPoint(s.control1), toPoint(s.control2), toPoint(s.end));
  return path;
}

}  // namespace tolvo_pdf::macos::render
