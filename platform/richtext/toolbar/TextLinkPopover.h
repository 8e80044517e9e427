#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "core/text/CharacterFormatting.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"

namespace tolvo_pdf::macos {

/// The address in `entered`, trimmed of white space, as the link of a text. Throws "Link address is not valid
/// Unicode", the model's message for a link it refuses, "Enter a link address, or choose Remove", or "Enter a
/// complete https, http or mailto address" (an address without a host that is not mailto).
std::string validatedLinkAddress(const QString& entered);

/// The popover in which the user gives the link of the selected text (or of the link under the caret), removes
/// it, or opens the address. It remembers the editor's selection and content revision when it opened, and its
/// actions refuse to work on a text that has changed since. At most one is open; main thread only.
class TextLinkPopover {
 public:
  /// What the popover's buttons and Return in its address field ask for; every member is set.
  struct Actions {
    std::function<void()> apply;
    std::function<void()> remove;
    std::function<void()> open;
  };

  /// The popover opens over `owner` for `editor`; both outlive this object.
  TextLinkPopover(TolvoPDFRichTextEditor& editor, QWidget* owner, Actions actions);

  /// Closes any open popover and opens one above `anchor` for the editor's link target, titled "Replace mixed
  /// links" when the target holds several. "Open Link" is enabled when `canOpenLinks`, "Remove" when the target
  /// holds a link. Throws "Select text or place the cursor inside a link first" when there is no target.
  void open(QWidget* anchor, bool canOpenLinks);
  void close();

  /// Each does nothing unless the popover is shown, and shows a failure in the popover's error label, leaving
  /// the text and the popover as they were. `apply` and `remove` return true when they changed the link and
  /// closed the popover; `openLink` gives the address to `open` and leaves the popover open.
  bool apply();
  bool remove();
  void openLink(const std::function<void(const QString&)>& open);

  QWidget* widget() const { return popover_; }
  QLineEdit* addressField() const { return address_; }
  QLabel* errorLabel() const { return error_; }

 private:
  bool isShown() const { return popover_ && popover_->isVisible(); }
  void validateTarget() const;
  /// Gives the target the link `address` returns (empty: none) and closes, unless the target changed.
  bool setLink(const std::function<std::string()>& address);
  void showFailure(const std::exception& failure) const;
  void build(const text::TextLinkTarget& target, bool canOpenLinks);

  TolvoPDFRichTextEditor& editor_;
  QWidget* owner_;
  Actions actions_;
  QPointer<QFrame> popover_;
  QPointer<QLineEdit> address_;
  QPointer<QLabel> error_;
  text::TextRange selection_;
  std::uint64_t revision_ = 0;
};

}  // namespace tolvo_pdf::macos
