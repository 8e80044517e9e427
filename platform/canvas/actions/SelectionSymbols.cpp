/*
 * Draws small line icons by name with QPainter instead of loading image files. selectionSymbol
 * prepares a transparent pixmap and a painter with a tinted pen and no brush, and draw then picks
 * the strokes by comparing the name. The shapes are laid out in a 19-point square. Fills take
 * their colour from the pen, so one tint reaches outlines and solid parts alike.
 */
#include "platform/canvas/actions/SelectionSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tolvo_pdf::macos {
namespace {

// Pixels per point on each side: the pixmap is 38 by 38 pixels, while drawing coordinates still
// run from 0 to 19.
constexpr int kScale = 2;
constexpr double kStroke = 1.6;

void layers(QPainter& p, bool top) {
  const QPolygonF sheet({QPointF(9.5, 3), QPointF(17, 6.5), QPointF(9.5, 10), QPointF(2, 6.5)});
  // Goes from the lowest sheet (shifted down 6.4) to the unshifted one, so a filled top sheet is
  // painted last and covers the outlines beneath it.
  for (int i = 2; i >= 0; --i) {
    QPolygonF s = sheet.translated(0, i * 3.2);
    const bool filled = top ? i == 0 : i == 2;
    // The brush is set for each sheet because it persists: with the bottom sheet filled first, the
    // two above would otherwise be solid too.
    p.setBrush(filled ? p.pen().color() : QColor(Qt::transparent));
    p.drawPolygon(s);
  }
}

void draw(QPainter& p, std::string_view name) {
  if (name == "crop") {
    p.drawPolyline(QPolygonF({QPointF(5, 1.5), QPointF(5, 14), QPointF(17.5, 14)}));
    p.drawPolyline(QPolygonF({QPointF(1.5, 5), QPointF(14, 5), QPointF(14, 17.5)}));
  } else if (name == "plus.square.on.square") {
    p.drawRoundedRect(QRectF(2, 6, 11, 11), 2, 2);
    p.drawRoundedRect(QRectF(6, 2, 11, 11), 2, 2);
    p.drawLine(QPointF(11.5, 5), QPointF(11.5, 10));
    p.drawLine(QPointF(9, 7.5), QPointF(14, 7.5));
  } else if (name == "scissors") {
    p.drawEllipse(QRectF(2, 12, 5, 5));
    p.drawEllipse(QRectF(12, 12, 5, 5));
    p.drawLine(QPointF(6, 13), QPointF(15, 2));
    p.drawLine(QPointF(13, 13), QPointF(4, 2));
  } else if (name == "doc.on.doc") {
    p.drawRoundedRect(QRectF(2, 5, 10, 12.5), 1.5, 1.5);
    p.drawPolyline(QPolygonF({QPointF(6, 4), QPointF(6, 1.5), QPointF(17, 1.5), QPointF(17, 14), QPointF(13, 14)}));
  } else if (name == "lock") {
    p.drawRoundedRect(QRectF(3.5, 8.5, 12, 9), 2, 2);
    QPainterPath shackle;
    shackle.moveTo(6.5, 8.5);
    shackle.lineTo(6.5, 5.5);
    // Starts at 180 degrees, the rectangle's left middle (6.5, 5.5), where the line before ended.
    // The negative sweep runs clockwise over the top to (12.5, 5.5).
    shackle.arcTo(QRectF(6.5, 2, 6, 7), 180, -180);
    shackle.lineTo(12.5, 8.5);
    p.drawPath(shackle);
  } else if (name == "square.3.layers.3d.top.filled") {
    layers(p, true);
  } else if (name == "square.3.layers.3d.bottom.filled") {
    layers(p, false);
  } else if (name == "trash") {
    p.drawLine(QPointF(2.5, 4.5), QPointF(16.5, 4.5));
    p.drawPolyline(QPolygonF({QPointF(7, 4.5), QPointF(7.5, 2), QPointF(11.5, 2), QPointF(12, 4.5)}));
    p.drawPolyline(QPolygonF({QPointF(4.5, 4.5), QPointF(5.5, 17), QPointF(13.5, 17), QPointF(14.5, 4.5)}));
    p.drawLine(QPointF(8, 7.5), QPointF(8, 14));
    p.drawLine(QPointF(11, 7.5), QPointF(11, 14));
  } else if (name == "ellipsis.circle") {
    p.drawEllipse(QRectF(1.5, 1.5, 16, 16));
    // Set only after the ring is drawn; an earlier brush would fill the ring and swallow the three
    // dots.
    p.setBrush(p.pen().color());
    for (double x : {5.5, 9.5, 13.5}) p.drawEllipse(QPointF(x, 9.5), 0.8, 0.8);
  } else if (name == "point.topleft.down.curvedto.point.bottomright.up") {
    QPainterPath curve;
    curve.moveTo(4, 4);
    curve.cubicTo(4, 18, 15, 1, 15, 15);
    p.drawPath(curve);
    // The curve must already be drawn here, since drawPath would fill the area of an open path as
    // well.
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(4, 4), 2, 2);
    p.drawEllipse(QPointF(15, 15), 2, 2);
  } else if (name == "note.text") {
    p.drawRoundedRect(QRectF(2, 2, 15, 15), 2.5, 2.5);
    for (double y : {6.5, 9.5, 12.5}) p.drawLine(QPointF(5, y), QPointF(y == 12.5 ? 10 : 14, y));
  } else if (name == "checkmark") {
    p.drawPolyline(QPolygonF({QPointF(3, 10), QPointF(7.5, 14.5), QPointF(16, 4.5)}));
  } else {
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(9.5, 9.5), 2, 2);
  }
}

}  // namespace

QIcon selectionSymbol(std::string_view symbol, const QColor& tint) {
  QPixmap pixmap(kSelectionSymbolSize * kScale, kSelectionSymbolSize * kScale);
  pixmap.setDevicePixelRatio(kScale);
  // A new pixmap has undefined contents, so it is cleared before anything is drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(tint, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  draw(painter, symbol);
  // Finishes painting before the pixmap is copied into the icon.
  painter.end();
  return QIcon(pixmap);
}

}  // namespace tolvo_pdf::macos
