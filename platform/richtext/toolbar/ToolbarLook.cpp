/*
 * Turns a toolbar configuration into concrete colours, and those into style sheet text. Each
 * colour is settled on its own, the configured one before a default, so a host can set just one of
 * them. The style sheet is built from the finished look alone and does not consult the theme.
 */
#include "platform/richtext/toolbar/ToolbarLook.h"

#include "platform/richtext/toolbar/ToolbarFormat.h"

namespace tolvo_pdf::macos {
namespace {

// Takes the opacity from `alpha` and ignores the colour's own: QColor(0, 122, 255) with 0.18 gives
// "rgba(0,122,255,0.180)".
QString rgba(const QColor& color, double alpha) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(QString::number(alpha, 'f', 3));
}

}  // namespace

ToolbarLook toolbarLook(const text::TextToolbarConfiguration& configuration, const QPalette& host) {
  // The host's palette matters only for the inherited theme, and a lightness of exactly 0.5 counts
  // as light. The result affects only the default foreground and background; the accent is the
  // same in both appearances.
  bool dark =
      configuration.theme == text::TextToolbarTheme::dark ||
      (configuration.theme == text::TextToolbarTheme::inherited && host.color(QPalette::Window).lightnessF() < 0.5);
  QColor foreground = configuration.foreground ? qtColor(*configuration.foreground)
                      : dark                   ? QColor::fromRgbF(0.92f, 0.92f, 0.93f)
                                               : QColor::fromRgbF(0.11f, 0.11f, 0.12f);
  float level = dark ? 0.065f : 0.97f;
  QColor background =
      configuration.background ? qtColor(*configuration.background) : QColor::fromRgbF(level, level, level);
  return ToolbarLook{foreground, toolbarAccent(configuration), background};
}

QColor toolbarAccent(const text::TextToolbarConfiguration& configuration) {
  return configuration.accent ? qtColor(*configuration.accent) : QColor(0, 122, 255);
}

QString toolbarStyleSheet(const ToolbarLook& look) {
  return QStringLiteral(
             "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"
             "QToolButton { border: none; border-radius: 6px; background: transparent; color: %1; }"
             "QToolButton:checked { background: %2; }"
             "QLineEdit { color: %1; background: %3; border: none; border-radius: 5px; }"
             "QComboBox { color: %1; }")
      .arg(look.foreground.name(), rgba(look.accent, 0.18), rgba(look.foreground, 0.08));
}

}  // namespace tolvo_pdf::macos
