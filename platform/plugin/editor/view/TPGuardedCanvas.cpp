#include "platform/plugin/editor/view/TPGuardedCanvas.h"

#include <QKeySequence>

namespace tolvo_pdf::macos {

namespace {

bool isBlockableInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: return true;
    default: return false;
  }
}

}  // namespace

TPGuardedCanvas::TPGuardedCanvas(std::shared_ptr<SerialQueue> worker, QWidget* parent)
    : PDFCanvas(std::move(worker), parent) {}

void TPGuardedCanvas::setInteractionBlocked(bool blocked) {
  interactionBlocked_ = blocked;
  switches().noteEditingEnabled = !blocked;
}

bool TPGuardedCanvas::copyForbidden() const {
  return (blocksSourceTextCopy_ || blocksSourceTextCopyOnEntry_) && drawing().tool() == drawing::Tool::none;
}

void TPGuardedCanvas::undoDrawing() {
  if (!interactionBlocked_) PDFCanvas::undoDrawing();
}

void TPGuardedCanvas::redoDrawing() {
  if (!interactionBlocked_) PDFCanvas::redoDrawing();
}

void TPGuardedCanvas::copy() {
  if (!interactionBlocked_ && !copyForbidden()) PDFCanvas::copy();
}

void TPGuardedCanvas::cut() {
  if (!interactionBlocked_ && !copyForbidden()) PDFCanvas::cut();
}

void TPGuardedCanvas::paste() {
  if (!interactionBlocked_) PDFCanvas::paste();
}

bool TPGuardedCanvas::validateMenuItem(EditMenuAction action) {
  if (interactionBlocked_) return false;
  if (action == EditMenuAction::copy && copyForbidden()) return false;
  return PDFCanvas::validateMenuItem(action);
}

void TPGuardedCanvas::windowLostFocus() {
  // Replaces the canvas's own handling, which would cancel the operation (and an open text edit) as well.
  cancelPointerInteraction();
  if (focusLost_) focusLost_();
}

bool TPGuardedCanvas::event(QEvent* event) {
  if (isBlockableInput(event->type()) && (interactionBlocked_ || (chromeHoldsInput_ && chromeHoldsInput_()))) {
    // A blocked canvas takes no key, but it may keep the focus: its keys go on to the scroll view (which still
    // scrolls a read-only document) and the window, and it claims no shortcut before the window's menus.
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
                     event->type() == QEvent::ShortcutOverride;
    event->setAccepted(!key);
    return true;
  }
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy) && copyForbidden()) {
      event->accept();
      return true;
    }
    if (event->type() == QEvent::KeyPress && workspaceShortcut_ && workspaceShortcut_(*key)) {
      event->accept();
      return true;
    }
  }
  return PDFCanvas::event(event);
}

}  // namespace tolvo_pdf::macos
