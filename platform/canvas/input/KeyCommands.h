#pragma once

#include <QKeySequence>
#include <Qt>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::macos {

/// The shortcut of "Highlight Selection", run by the key table and shown in the canvas's menu.
constexpr QKeyCombination kHighlightSelectionShortcut = Qt::CTRL | Qt::SHIFT | Qt::Key_H;

/// What a key press asks of the canvas.
enum class KeyCommand {
  none,                ///< not the canvas's: the key goes on to Qt
  spaceNavigation,     ///< Space without Control, Alt or Meta (repeats too): hand navigation while held
  cancel,              ///< Escape: every interaction and the drawing selection are dropped
  copy,                ///< Control+C
  cut,                 ///< Control+X
  paste,               ///< Control+V
  highlightSelection,  ///< `kHighlightSelectionShortcut`
  deleteSelection,     ///< Backspace or Delete with the select tool
};

/// The canvas's key table: the command of `key` with `modifiers` (the keypad's flag ignored) while `tool` is the
/// drawing tool.
KeyCommand keyCommandFor(int key, Qt::KeyboardModifiers modifiers, drawing::Tool tool);

}  // namespace tolvo_pdf::macos
