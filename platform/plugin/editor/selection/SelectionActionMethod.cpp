// The selection action bar's words: delete, crop, flip, duplicate, lock, the clipboard, grouping, stacking order and
// deselect, each applied to the drawings selected on the canvas.

#include <array>
#include <string>
#include <string_view>

#include "core/base/Error.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"

namespace tolvo_pdf::macos {

namespace {

bool is(std::string_view word, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (word == name) return true;
  }
  return false;
}

/// The canvas offers only a toggle and reports a refusal as its drawing error; a toggle that changed nothing is
/// answered with that error, so that Dart never takes a refusal for a lock.
void toggleLock(TPGuardedCanvas& canvas) {
  // Taken before the toggle, since an unchanged revision afterwards is the only sign of a refusal
  // used here.
  const std::uint64_t revision = canvas.drawingRevision();
  // A selected sticky note is toggled as a note; any other selection goes to the image toggle,
  // which is why the fallback message below speaks of an image.
  if (canvas.stickyNotes().selectedStickyPaper()) {
    canvas.stickyNotes().toggleSelectedStickyLock();
  } else {
    canvas.images().toggleSelectedImageLock();
  }
  if (canvas.drawingRevision() == revision) {
    const std::optional<std::string>& error = canvas.drawing().error();
    throw Error(error ? *error : "Select one image to lock or unlock");
  }
}

// Tests the same state key that the host is given, so an action the host sees as unavailable is
// refused by the same conditions, such as a locked mark or a busy owner. The canvas can still
// refuse after that, and its result is checked separately.
void group(TPDesktopEditor& editor, bool ungroup) {
  require(editor.state()[ungroup ? "canUngroupSelection" : "canGroupSelection"] == FlutterValue(true),
          "Grouping is unavailable for this selection");
  const auto action = ungroup ? GroupingAction::ungroup : GroupingAction::group;
  require(editor.canvas().selectionCommands().applySelectedDrawingGroup(static_cast<std::int32_t>(action)),
          "Grouping failed");
}

// Moves the selection one step, under the stricter "canStepReorderSelection" rather than
// "canReorderSelection": it also fails while the document is suspended or a preview, its owner is
// busy, or a drawing is in progress.
void stepOrder(TPDesktopEditor& editor, drawing::StackingAction action) {
  require(editor.state()["canStepReorderSelection"] == FlutterValue(true),
          "Reordering is unavailable for this selection");
  require(editor.canvas().selectionCommands().reorderSelectedDrawings(action), "Reordering failed");
}

}  // namespace

void selectionActionMethod(TPDesktopEditor& editor, EditorCall& call) {
  // An argument that is not a string becomes the empty word, which matches no branch and ends in
  // "Selection action unavailable".
  const std::string word = call.argument().isString() ? call.argument().string() : std::string();
  TPGuardedCanvas& canvas = editor.canvas();
  if (is(word, {"delete", "erase"})) {
    canvas.selectionCommands().deleteSelectedDrawing();
  } else if (is(word, {"crop", "editImage"})) {
    canvas.images().beginSelectedImageCrop();
  } else if (word == "deselect") {
    // Selecting an empty list of ids is how the selection is cleared.
    canvas.drawingSelection().selectDrawingIds({});
  } else if (word == "flipHorizontal") {
    canvas.images().flipSelectedImage(drawing::ImageFlip::leftRight);
  } else if (word == "flipVertical") {
    canvas.images().flipSelectedImage(drawing::ImageFlip::topBottom);
  } else if (word == "duplicate") {
    canvas.duplicateSelectedDrawings();
  } else if (is(word, {"lock", "unlock"})) {
    toggleLock(canvas);
  } else if (word == "copy") {
    canvas.copy();
  } else if (word == "cut") {
    canvas.cut();
  } else if (word == "paste") {
    canvas.paste();
  } else if (is(word, {"group", "ungroup"})) {
    group(editor, word == "ungroup");
  } else if (word == "bringToFront") {
    canvas.selectionCommands().reorderSelectedDrawings(drawing::StackingAction::bringToFront);
  } else if (word == "sendToBack") {
    canvas.selectionCommands().reorderSelectedDrawings(drawing::StackingAction::sendToBack);
  } else if (word == "moveForward") {
    stepOrder(editor, drawing::StackingAction::moveForward);
  } else if (word == "moveBackward") {
    stepOrder(editor, drawing::StackingAction::moveBackward);
  } else {
    throw Error("Selection action unavailable");
  }
  // Built after the action, so the reply carries the state that the action left. Every throw above
  // skips both this reply and the publication.
  call.result(editor.state());
  editor.publish();
}

}  // namespace tolvo_pdf::macos
