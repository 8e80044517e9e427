/*
 * Maps a key press to a canvas command without side effects, so the caller carries the command
 * out.
 */
#include "platform/canvas/input/KeyCommands.h"

namespace tolvo_pdf::macos {

KeyCommand keyCommandFor(int key, Qt::KeyboardModifiers modifiers, drawing::Tool tool) {
  // Removed first, because the comparisons below need the exact modifier set.
  modifiers &= ~Qt::KeypadModifier;
  switch (key) {
    case Qt::Key_Space:
      // Shift is not tested, so Shift+Space navigates too.
      if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return KeyCommand::none;
      return KeyCommand::spaceNavigation;
    case Qt::Key_Escape: return KeyCommand::cancel;
    // Equality, not a bit test: Control+Shift+C is not a copy.
    case Qt::Key_C: return modifiers == Qt::ControlModifier ? KeyCommand::copy : KeyCommand::none;
    case Qt::Key_X: return modifiers == Qt::ControlModifier ? KeyCommand::cut : KeyCommand::none;
    case Qt::Key_V: return modifiers == Qt::ControlModifier ? KeyCommand::paste : KeyCommand::none;
    case Qt::Key_H:
      return QKeyCombination(modifiers, Qt::Key_H) == kHighlightSelectionShortcut ? KeyCommand::highlightSelection
                                                                                  : KeyCommand::none;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return tool == drawing::Tool::select ? KeyCommand::deleteSelection : KeyCommand::none;
    default: return KeyCommand::none;
  }
}

}  // namespace tolvo_pdf::macos
