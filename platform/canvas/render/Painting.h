#pragma once

// Helpers shared by the mark renderers; not part of the canvas's interface.

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRectF>
#include <span>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos::render {

/// Saves the painter's state and restores it on every way out.
class PainterState {
 public:
  explicit PainterState(QPainter& painter) : painter_(painter) { painter_.save(); }
  ~PainterState() { painter_.restore(); }
  PainterState(const PainterState&) = delete;
  PainterState& operator=(const PainterState&) = delete;

 private:
  QPainter& painter_;
};

/// The miter limit of every stroke, in stroke widths.
constexpr double kMiterLimit = 10;

inline QRectF toRect(const viewer::Box& box) { return {box.x, box.y, box.width, box.height}; }
inline QPointF toPoint(Point p) { return {p.x, p.y}; }

/// Whether two rectangles share area. Flat or empty rectangles meet nothing.
inline bool meets(const QRectF& a, const QRectF& b) {
  return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

inline QColor rgba(double red, double green, double blue, double alpha) {
  return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                          static_cast<float>(alpha));
}

/// The outline of `path` stroked `width` wide. Thin pens blend twice where a path crosses itself, so every stroke
/// is widened here and filled with the winding rule. `dashes` are in stroke widths; empty for a solid stroke.
QPainterPath strokeOutline(const QPainterPath& path, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join,
                           const QList<qreal>& dashes = {}, double dashOffset = 0);

/// What stroking `path` covers: its outline, or for a zero-length path with round caps the dot it shows as, as it
/// would on paper. Empty when nothing shows.
QPainterPath strokeShape(const QPainterPath& path, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join,
                         const QList<qreal>& dashes = {}, double dashOffset = 0);

/// Fills `strokeShape` of `path` with `brush`.
void strokePath(QPainter& painter, const QPainterPath& path, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join,
                const QBrush& brush, const QList<qreal>& dashes = {}, double dashOffset = 0);

/// A circle of `diameter` about `centre`, as a closed path.
QPainterPath circlePath(QPointF centre, double diameter);

/// The path of cubic segments, starting with a move to the first segment's start.
QPainterPath cubicPath(std::span<const CubicSegment> segments);

}  // namespace tolvo_pdf::macos::render
