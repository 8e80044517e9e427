/*
 * Paints the toolbar's built-in images on demand. The control value selects a drawing, written as
 * a lambda, and a shared helper runs it on a transparent pixmap and wraps the result as an icon.
 * Further helpers draw the letters and the text lines that several images share. Nothing is
 * cached: a call paints a new image in the given colour, so a change of colour needs new icons.
 */
#include "platform/richtext/toolbar/ToolbarIcons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

#include "platform/richtext/text/FontResolver.h"

namespace tolvo_pdf::macos {
namespace {

constexpr int kIconSide = 20;       // points; the buttons are 28
constexpr double kIconScale = 3.0;  // drawn for sharp output on dense screens

QPen strokePen(const QColor& color, double width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// The scale maps a square of 20 by 20 units to 60 by 60 pixels, so drawings use the units
// throughout. `draw` runs before this returns, which lets the lambdas capture locals by reference.
QIcon drawn(const std::function<void(QPainter&)>& draw) {
  QPixmap pixmap(static_cast<int>(kIconSide * kIconScale), static_cast<int>(kIconSide * kIconScale));
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(kIconScale, kIconScale);
  draw(painter);
  painter.end();
  // Set only after painting: a painter on a pixmap that already had ratio 3 would apply it on top
  // of the scale above, and the drawing would come out three times too large.
  pixmap.setDevicePixelRatio(kIconScale);
  return QIcon(pixmap);
}

// A size in pixels ties the glyph to the icon's units instead of a screen's dots per inch. The box
// starts at -1, so text is centred at height 9, one above the middle.
void letter(QPainter& painter, const QColor& color, const QString& text, bool bold, bool italic) {
  TextFont font = fonts::convertTraits(fonts::systemFont(15), bold, italic);
  QFont qfont = font.layoutFont();
  qfont.setPixelSize(15);
  painter.setFont(qfont);
  painter.setPen(color);
  painter.drawText(QRectF(0, -1, kIconSide, kIconSide), Qt::AlignCenter, text);
}

// `tops` must hold at least `count` heights. The pen is set here, so a caller may have left
// another one, or none, on the painter.
void rows(QPainter& painter, const QColor& color, double left, const double* tops, int count, double right = 17) {
  painter.setPen(strokePen(color, 1.6));
  for (int i = 0; i < count; ++i) painter.drawLine(QPointF(left, tops[i]), QPointF(right, tops[i]));
}

}  // namespace

QIcon toolbarIcon(int control, const QColor& color) {
  const double tops[] = {5, 10, 15};
  switch (control) {
    case 2:
    case 4:
      return drawn([&](QPainter& p) {
        p.setPen(strokePen(color, 1.5));
        p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
        p.drawLine(QPointF(6.5, 10), QPointF(13.5, 10));
        if (control == 4) p.drawLine(QPointF(10, 6.5), QPointF(10, 13.5));
      });
    case 6: return drawn([&](QPainter& p) { letter(p, color, QStringLiteral("B"), true, false); });
    case 7: return drawn([&](QPainter& p) { letter(p, color, QStringLiteral("I"), false, true); });
    case 8:
      return drawn([&](QPainter& p) {
        letter(p, color, QStringLiteral("U"), false, false);
        p.setPen(strokePen(color, 1.4));
        p.drawLine(QPointF(5.5, 17.5), QPointF(14.5, 17.5));
      });
    case 9:
      return drawn([&](QPainter& p) {
        p.setPen(strokePen(color, 1.4));
        p.drawRoundedRect(QRectF(2.5, 2.5, 5, 5), 1.2, 1.2);
        p.drawPolyline(QPolygonF({QPointF(3.6, 5), QPointF(4.8, 6.2), QPointF(6.8, 3.6)}));
        p.drawRoundedRect(QRectF(2.5, 12.5, 5, 5), 1.2, 1.2);
        // The middles of the two boxes: 2.5 + 2.5 and 12.5 + 2.5.
        const double lines[] = {5, 15};
        rows(p, color, 10, lines, 2);
      });
    case 10:
      return drawn([&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double top : tops) p.drawEllipse(QPointF(4, top), 1.6, 1.6);
        rows(p, color, 8, tops, 3);
      });
    case 11:
      return drawn([&](QPainter& p) {
        QFont font = fonts::systemFont(6).layoutFont();
        font.setPixelSize(6);
        p.setFont(font);
        p.setPen(color);
        // A box 7 high that starts 3.5 above a line centres the number on it: for the line at 5 it
        // runs from 1.5 to 8.5.
        for (int i = 0; i < 3; ++i)
          p.drawText(QRectF(0, tops[i] - 3.5, 6.5, 7), Qt::AlignCenter, QString::number(i + 1));
        rows(p, color, 8, tops, 3);
      });
    case 12:
    case 13:
      return drawn([&](QPainter& p) {
        const double lines[] = {3, 8, 12, 17};
        p.setPen(strokePen(color, 1.6));
        p.drawLine(QPointF(3, lines[0]), QPointF(17, lines[0]));
        // The two inner lines start at 9 to leave room for the arrow, which spans 3 to 6.5.
        p.drawLine(QPointF(9, lines[1]), QPointF(17, lines[1]));
        p.drawLine(QPointF(9, lines[2]), QPointF(17, lines[2]));
        p.drawLine(QPointF(3, lines[3]), QPointF(17, lines[3]));
        QPolygonF arrow = control == 12 ? QPolygonF({QPointF(3, 7.5), QPointF(6.5, 10), QPointF(3, 12.5)})
                                        : QPolygonF({QPointF(6.5, 7.5), QPointF(3, 10), QPointF(6.5, 12.5)});
        p.setPen(strokePen(color, 1.4));
        p.drawPolyline(arrow);
      });
    case 16:
      return drawn([&](QPainter& p) {
        QPainterPath heart;
        heart.moveTo(10, 16.5);
        heart.cubicTo(3, 11.5, 2, 8, 3.5, 5.5);
        heart.cubicTo(5, 3, 8.5, 3, 10, 6);
        heart.cubicTo(11.5, 3, 15, 3, 16.5, 5.5);
        heart.cubicTo(18, 8, 17, 11.5, 10, 16.5);
        p.setPen(strokePen(color, 1.5));
        p.drawPath(heart);
      });
    case 18:
      return drawn([&](QPainter& p) {
        p.setPen(strokePen(color, 1.8));
        p.drawLine(QPointF(5, 5), QPointF(15, 15));
        p.drawLine(QPointF(15, 5), QPointF(5, 15));
      });
    case 19:
      return drawn([&](QPainter& p) {
        p.setPen(strokePen(color, 1.9));
        p.drawPolyline(QPolygonF({QPointF(4, 10.5), QPointF(8.2, 14.5), QPointF(16, 5.5)}));
      });
    case 20:
      return drawn([&](QPainter& p) {
        p.setPen(strokePen(color, 1.6));
        p.save();
        p.translate(10, 10);
        p.rotate(-45);
        // In the turned coordinates the links run from -8 to 1 and from -1 to 8, overlapping by 2
        // at the icon's centre. The radius is half the height, which makes the ends fully round.
        p.drawRoundedRect(QRectF(-8, -3, 9, 6), 3, 3);
        p.drawRoundedRect(QRectF(-1, -3, 9, 6), 3, 3);
        p.restore();
      });
    default: return {};
  }
}

}  // namespace tolvo_pdf::macos
