/*
 * Runs a table of key presses through keyCommandFor, which picks a command from the key, the
 * modifiers and the active tool alone, so no canvas is needed. By default Qt reports the Command
 * key on macOS as ControlModifier.
 */
#include <gtest/gtest.h>

#include "platform/canvas/input/KeyCommands.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Tool;

// One row of the table: three inputs and the expected command. Rows are filled by position, so the
// order of the fields matters.
struct KeyCase {
  int key;
  Qt::KeyboardModifiers modifiers;
  Tool tool;
  KeyCommand expected;
};

TEST(KeyCommandsTest, ModifiersAndToolDecideTheCommand) {
  // Default-constructed flags are empty, which stands for no modifier held.
  const Qt::KeyboardModifiers none;
  const KeyCase cases[] = {
      // Space navigates with Shift held, but not with a command modifier.
      {Qt::Key_Space, none, Tool::pen, KeyCommand::spaceNavigation},
      {Qt::Key_Space, Qt::ShiftModifier, Tool::pen, KeyCommand::spaceNavigation},
      {Qt::Key_Space, Qt::ControlModifier, Tool::pen, KeyCommand::none},
      {Qt::Key_Space, Qt::AltModifier, Tool::pen, KeyCommand::none},
      {Qt::Key_Escape, Qt::ShiftModifier, Tool::none, KeyCommand::cancel},
      // The edit keys want Control alone; the keypad's flag does not count.
      {Qt::Key_C, Qt::ControlModifier, Tool::none, KeyCommand::copy},
      {Qt::Key_X, Qt::ControlModifier | Qt::KeypadModifier, Tool::select, KeyCommand::cut},
      {Qt::Key_V, Qt::ControlModifier, Tool::pen, KeyCommand::paste},
      {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, Tool::none, KeyCommand::none},
      {Qt::Key_V, none, Tool::none, KeyCommand::none},
      {Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier, Tool::none, KeyCommand::highlightSelection},
      {Qt::Key_H, Qt::ControlModifier, Tool::none, KeyCommand::none},
      // Deleting is the select tool's.
      {Qt::Key_Delete, none, Tool::select, KeyCommand::deleteSelection},
      {Qt::Key_Backspace, none, Tool::select, KeyCommand::deleteSelection},
      {Qt::Key_Delete, none, Tool::pen, KeyCommand::none},
      {Qt::Key_A, Qt::ControlModifier, Tool::select, KeyCommand::none},
  };
  for (const KeyCase& c : cases) {
    // EXPECT goes on after a mismatch, so one run reports each failing row, and the printed
    // numbers tell which one it was.
    EXPECT_EQ(keyCommandFor(c.key, c.modifiers, c.tool), c.expected)
        << "key " << c.key << " modifiers " << c.modifiers.toInt() << " tool " << static_cast<int>(c.tool);
  }
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
