#pragma once

#include <QKeyEvent>
#include <functional>
#include <memory>

#include "platform/canvas/PDFCanvas.h"

namespace tolvo_pdf::macos {

/// The editor's page canvas: refuses every input while the editor must not be edited, and keeps the host's ban on
/// copying the PDF's own text. Main thread only.
///
/// While `interactionBlocked` holds, pointer, key, context-menu, undo, redo and clipboard input is dropped before
/// the canvas sees it, and note editing is off. Scrolling and pinching still move the view.
class TPGuardedCanvas final : public PDFCanvas {
 public:
  explicit TPGuardedCanvas(std::shared_ptr<SerialQueue> worker, QWidget* parent = nullptr);

  bool interactionBlocked() const { return interactionBlocked_; }
  void setInteractionBlocked(bool blocked);
  bool blocksSourceTextCopy() const { return blocksSourceTextCopy_; }
  void setBlocksSourceTextCopy(bool blocks) { blocksSourceTextCopy_ = blocks; }
  bool blocksSourceTextCopyOnEntry() const { return blocksSourceTextCopyOnEntry_; }
  void setBlocksSourceTextCopyOnEntry(bool blocks) { blocksSourceTextCopyOnEntry_ = blocks; }
  /// Only stored here: the editor's PDF text methods and its state read it.
  bool blocksSourceTextSelection() const { return blocksSourceTextSelection_; }
  void setBlocksSourceTextSelection(bool blocks) { blocksSourceTextSelection_ = blocks; }

  /// Called when the canvas's window stops being active, after the pointer interaction is cancelled.
  void setFocusLost(std::function<void()> focusLost) { focusLost_ = std::move(focusLost); }
  /// Asked before every input event: true while the host's controls hold the input of the canvas's window, which
  /// the canvas then ignores as if it were not there.
  void setChromeHoldsInput(std::function<bool()> holds) { chromeHoldsInput_ = std::move(holds); }
  /// Offered every key press before the canvas; true consumes it.
  void setWorkspaceShortcut(std::function<bool(const QKeyEvent&)> shortcut) {
    workspaceShortcut_ = std::move(shortcut);
  }

  /// A copy now would copy the PDF's text against the host's policy.
  bool copyForbidden() const;

  /// The history steps the host asks for; dropped while blocked.
  void undoDrawing();
  void redoDrawing();
  /// The clipboard commands; dropped while blocked, and a copy or cut while it would copy the PDF's text against
  /// the host's policy never reaches the pasteboard.
  void copy() override;
  void cut() override;
  void paste() override;
  /// No edit-menu item runs while blocked, nor a copy while `copyForbidden`; else the canvas's answer.
  bool validateMenuItem(EditMenuAction action) override;

  void windowLostFocus() override;

 protected:
  bool event(QEvent* event) override;

 private:
  bool interactionBlocked_ = false;
  bool blocksSourceTextCopy_ = false;
  bool blocksSourceTextCopyOnEntry_ = false;
  bool blocksSourceTextSelection_ = false;
  std::function<void()> focusLost_;
  std::function<bool()> chromeHoldsInput_;
  std::function<bool(const QKeyEvent&)> workspaceShortcut_;
};

}  // namespace tolvo_pdf::macos
