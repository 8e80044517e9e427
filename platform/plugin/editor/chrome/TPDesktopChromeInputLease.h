#pragma once

#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace tolvo_pdf::macos {

/// Keeps canvas input away from the host's own controls (the chrome) while one of them needs the keyboard and the
/// pointer. While any lease of a window is active, every editor in that window refuses input; activating a lease
/// makes every editor of its window give up its pointer interaction.
///
/// Each lease is listed in one process-wide registry from construction to destruction, so a lease whose owner has
/// let it go no longer counts. Main thread only.
class TPDesktopChromeInputLease {
 public:
  /// `root` is the editor view (held weakly; its window is the lease's window); `retirePointer` is what the editor
  /// does to give up a pointer interaction in progress (may be empty).
  TPDesktopChromeInputLease(QWidget* root, std::function<void()> retirePointer);
  ~TPDesktopChromeInputLease();
  TPDesktopChromeInputLease(const TPDesktopChromeInputLease&) = delete;
  TPDesktopChromeInputLease& operator=(const TPDesktopChromeInputLease&) = delete;

  bool active() const { return active_; }
  /// Activating (from inactive) runs the retire block of every lease whose root is in the same window, in the
  /// order the leases were made; deactivating only lifts the block.
  void setActive(bool active);

  /// Whether input in `window` must go to the chrome; a null window never is.
  static bool isBlockedInWindow(const QWidget* window);
  /// Gives the keyboard focus of `window` to `flutterView`, unless a text field of the chrome already has it.
  /// True when the Flutter view has (or a chrome text field keeps) the focus.
  static bool focusFlutterView(QWidget* flutterView, QWidget* window);

 private:
  QPointer<QWidget> root_;
  std::function<void()> retirePointer_;
  bool active_ = false;
};

/// Control+Tab (with or without Shift, not repeating, without Alt or Meta): the key with which the user asks the
/// host to switch workspaces.
bool TPIsWorkspaceSwitchEvent(const QKeyEvent* event);

}  // namespace tolvo_pdf::macos
