/*
 * Turns positions, key sequences and text into window system events for the top-level window that
 * holds a view. Keyboard calls end in one helper that sends a press and its release; mouse calls
 * send one event each and keep the held button between calls, so a drag is a down, moves and an up
 * on the same instance. Pending events are processed before a call that sent something returns, so
 * the view's handlers may already have run by then.
 */
#include "host/InputEvents.h"

#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QWidget>
#include <QWindow>

namespace tolvo_pdf::host {

namespace {

// A widget that was never shown may have no native window yet; asking for its id makes Qt create
// one, so that the handle exists.
QWindow* windowOf(QWidget* view) {
  QWidget* top = view->window();
  if (top->windowHandle() == nullptr) top->winId();
  return top->windowHandle();
}

// The text a keyboard would send with the key: printable keys without a command modifier, and the few control
// keys that carry a character.
QString textFor(int key, Qt::KeyboardModifiers modifiers) {
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("\r");
    case Qt::Key_Tab: return QStringLiteral("\t");
    case Qt::Key_Backspace: return QStringLiteral("\b");
    case Qt::Key_Escape: return QStringLiteral("\x1b");
    default: break;
  }
  // Qt numbers keys without a character, such as arrows and function keys, from 0x01000000 up,
  // past the last Unicode code point, so they get no text here.
  if (key < 0x20 || key > 0x10FFFF || (key >= 0x7F && key < 0xA0)) return {};
  QString text = QString::fromUcs4(reinterpret_cast<const char32_t*>(&key), 1);
  // Letter key codes are the capitals: Key_A is 0x41 and gives "a" alone, "A" with Shift.
  return modifiers & Qt::ShiftModifier ? text.toUpper() : text.toLower();
}

void sendKey(QWindow* window, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text);
  qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, text);
  QCoreApplication::processEvents();
}

}  // namespace

std::optional<Qt::KeyboardModifier> modifierNamed(const QString& name) {
  if (name == "Shift") return Qt::ShiftModifier;
  if (name == "Ctrl" || name == "Control") return Qt::ControlModifier;
  if (name == "Alt") return Qt::AltModifier;
  if (name == "Meta") return Qt::MetaModifier;
  return std::nullopt;
}

unsigned long InputEvents::timestamp() const {
  // One clock for all instances, started by the first call, so their events share one time line.
  static QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return static_cast<unsigned long>(clock.elapsed());
}

void InputEvents::pointer(QWidget* view, PointerPhase phase, QPointF at, Qt::KeyboardModifiers modifiers) {
  QWindow* window = windowOf(view);
  QPointF local = view->mapTo(view->window(), at);
  QPointF global = window->mapToGlobal(local);
  QEvent::Type type = QEvent::MouseMove;
  Qt::MouseButton button = Qt::NoButton;
  switch (phase) {
    case PointerPhase::down:
      type = QEvent::MouseButtonPress;
      button = Qt::LeftButton;
      // The held set changes before the event goes out: a press reports its button as already
      // down, a release as already up.
      buttons_ |= Qt::LeftButton;
      break;
    case PointerPhase::move: break;
    case PointerPhase::up:
      type = QEvent::MouseButtonRelease;
      button = Qt::LeftButton;
      buttons_ &= ~Qt::MouseButtons(Qt::LeftButton);
      break;
  }
  qt_handleMouseEvent(window, local, global, buttons_, button, type, modifiers, static_cast<int>(timestamp()));
  QCoreApplication::processEvents();
}

bool InputEvents::key(QWidget* view, const QString& sequence) {
  QKeySequence keys = QKeySequence::fromString(sequence, QKeySequence::PortableText);
  // An empty string holds no combination and "Ctrl+K, Ctrl+C" holds two; both are refused before
  // anything is sent.
  if (keys.count() != 1 || keys[0].key() == Qt::Key_unknown) return false;
  QKeyCombination combination = keys[0];
  sendKey(windowOf(view), combination.key(), combination.keyboardModifiers(),
          textFor(combination.key(), combination.keyboardModifiers()));
  return true;
}

void InputEvents::type(QWidget* view, const QString& text) {
  QWindow* window = windowOf(view);
  for (char32_t scalar : text.toUcs4()) {
    if (scalar == '\n') {
      sendKey(window, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      continue;
    }
    QString character = QString::fromUcs4(&scalar, 1);
    // "a" goes as key 0x41 without a modifier, "A" as the same key with Shift. The capital of "é"
    // is 0xC9, past the limit, and "ß" grows to two letters, so both go as Key_unknown.
    QString upper = character.toUpper();
    // Letters use their key codes, as a keyboard gives them; other characters travel in the text alone.
    int key = character.size() == 1 && upper.size() == 1 && upper[0].unicode() < 0x7F ? upper[0].unicode()
                                                                                      : int{Qt::Key_unknown};
    Qt::KeyboardModifiers modifiers = character != character.toLower() ? Qt::ShiftModifier : Qt::NoModifier;
    sendKey(window, key, modifiers, character);
  }
}

}  // namespace tolvo_pdf::host
