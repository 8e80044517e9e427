/*
 * Decides from one shared list of leases whether a window's input is blocked, which editors give
 * up their pointer, and whether the Flutter view may take the focus. Leases are matched by the
 * window their root is in at the time of the call, so an editor moved to another window takes its
 * lease along. A lease whose root is gone, or is itself the window, blocks nothing.
 */
#include "platform/plugin/editor/chrome/TPDesktopChromeInputLease.h"

#include <algorithm>
#include <vector>

namespace tolvo_pdf::macos {

namespace {

/// Every live lease, in the order they were made. Main thread only.
std::vector<TPDesktopChromeInputLease*>& TPChromeLeases() {
  // Never freed, so a lease destroyed while the process exits still finds a list to remove itself
  // from.
  static auto* leases = new std::vector<TPDesktopChromeInputLease*>();
  return *leases;
}

bool inside(const QWidget* widget, const QWidget* ancestor) {
  return widget != nullptr && ancestor != nullptr && (widget == ancestor || ancestor->isAncestorOf(widget));
}

}  // namespace

TPDesktopChromeInputLease::TPDesktopChromeInputLease(QWidget* root, std::function<void()> retirePointer)
    : root_(root), retirePointer_(std::move(retirePointer)) {
  TPChromeLeases().push_back(this);
}

TPDesktopChromeInputLease::~TPDesktopChromeInputLease() { std::erase(TPChromeLeases(), this); }

void TPDesktopChromeInputLease::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (!active_ || root_ == nullptr) return;
  const QWidget* window = root_->window();
  if (window == nullptr || window == root_) return;  // not in a window of its own
  // A snapshot: a retire block may make or drop leases.
  const std::vector<TPDesktopChromeInputLease*> leases = TPChromeLeases();
  for (TPDesktopChromeInputLease* lease : leases) {
    // Compares the address before any use, since an earlier block may have destroyed this lease.
    if (std::find(TPChromeLeases().begin(), TPChromeLeases().end(), lease) == TPChromeLeases().end()) continue;
    if (lease->root_ != nullptr && lease->root_->window() == window && lease->retirePointer_) lease->retirePointer_();
  }
}

bool TPDesktopChromeInputLease::isBlockedInWindow(const QWidget* window) {
  if (window == nullptr) return false;
  return std::ranges::any_of(TPChromeLeases(), [window](const TPDesktopChromeInputLease* lease) {
    return lease->active_ && lease->root_ != nullptr && lease->root_->window() == window && lease->root_ != window;
  });
}

bool TPDesktopChromeInputLease::focusFlutterView(QWidget* flutterView, QWidget* window) {
  if (flutterView == nullptr || window == nullptr || flutterView->window() != window) return false;
  QWidget* focus = window->focusWidget();
  if (focus == flutterView) return true;
  // A focused widget that accepts input methods is taken for a text field; one inside an editor
  // does not keep the focus.
  if (focus != nullptr && focus->testAttribute(Qt::WA_InputMethodEnabled)) {
    const bool editorText = std::ranges::any_of(TPChromeLeases(), [&](const TPDesktopChromeInputLease* lease) {
      return lease->root_ != nullptr && lease->root_->window() == window && inside(focus, lease->root_);
    });
    if (!editorText) {
      // Starting from the parent lets text fields beside the Flutter view count as chrome too.
      const QWidget* chrome = flutterView->parentWidget() != nullptr ? flutterView->parentWidget() : flutterView;
      if (focus->window() == window && inside(focus, chrome)) return true;
    }
  }
  flutterView->setFocus(Qt::OtherFocusReason);
  // Qt may not grant the focus, so the outcome is read back.
  return window->focusWidget() == flutterView;
}

bool TPIsWorkspaceSwitchEvent(const QKeyEvent* event) {
  if (event == nullptr || event->type() != QEvent::KeyPress || event->isAutoRepeat()) return false;
  if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) return false;
  // Shift is left out of the mask, so Control+Shift+Tab passes while Control+Alt+Tab does not.
  const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  return held == Qt::ControlModifier;
}

}  // namespace tolvo_pdf::macos
