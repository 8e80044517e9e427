#pragma once

#include <QPointF>
#include <QString>
#include <Qt>
#include <cstdint>
#include <optional>

class QWidget;

namespace tolvo_pdf::host {

enum class PointerPhase : std::uint8_t { down, move, up };

/// Sends real input to a view: the events enter through the window system interface of the view's window, so that
/// Qt's own hit testing, mouse grab, focus and shortcut handling route them, as for a user's mouse and keyboard.
/// Main thread only.
class InputEvents {
 public:
  /// The left button, at `at` in the view's coordinates.
  void pointer(QWidget* view, PointerPhase phase, QPointF at, Qt::KeyboardModifiers modifiers);
  /// Presses and releases one key combination written as Qt writes it ("Ctrl+Z", "Shift+Tab", "Return").
  /// Returns false when `sequence` names no single key.
  bool key(QWidget* view, const QString& sequence);
  /// Types `text`, one key press and release a character.
  void type(QWidget* view, const QString& text);

 private:
  unsigned long timestamp() const;

  Qt::MouseButtons buttons_ = Qt::NoButton;
};

/// "Shift", "Ctrl" (or "Control"), "Alt", "Meta"; nothing for an unknown name.
std::optional<Qt::KeyboardModifier> modifierNamed(const QString& name);

}  // namespace tolvo_pdf::host
