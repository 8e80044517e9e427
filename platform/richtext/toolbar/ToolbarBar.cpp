/*
 * Keeps the look's colours for the bar's own painting and hands the look on to the controls inside
 * through the palette and a style sheet.
 */
#include "platform/richtext/toolbar/ToolbarBar.h"

#include <QPainter>

namespace tolvo_pdf::macos {

void ToolbarBar::showLook(const ToolbarLook& look, double radius) {
  background_ = look.background;
  border_ = QColor(look.foreground.red(), look.foreground.green(), look.foreground.blue(), 56);
  radius_ = radius;
  QPalette colors = palette();
  colors.setColor(QPalette::WindowText, look.foreground);
  colors.setColor(QPalette::ButtonText, look.foreground);
  colors.setColor(QPalette::Text, look.foreground);
  setPalette(colors);
  setStyleSheet(toolbarStyleSheet(look));
}

void ToolbarBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(border_, 1));
  painter.setBrush(background_);
  // Half a unit of inset on each side keeps the 1-wide border, which is centred on the outline,
  // within the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

}  // namespace tolvo_pdf::macos
