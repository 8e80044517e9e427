/*
 * Lets the user set, clear or open the link of a piece of text through a small popup. `open`
 * records the editor's selection and content revision and builds the widgets; the buttons call the
 * owner's `Actions`, and the owner in turn calls `apply`, `remove` or `openLink` here. These
 * compare the editor with the recorded state before they look at the address, so an edit meant for
 * one text does not land in another. What goes wrong in them is shown in the error label, while
 * `open` itself throws.
 */
#include "platform/richtext/toolbar/TextLinkPopover.h"

#include <QPushButton>
#include <QUrl>

#include "core/base/Error.h"
#include "platform/richtext/text/QtUtf8.h"

namespace tolvo_pdf::macos {
namespace {

constexpr int kWidth = 340;
constexpr int kHeight = 166;

/// Frames are given with y upwards from the bottom of the popover.
void place(QWidget* widget, int x, int y, int width, int height) {
  // Flips the axis for Qt, which counts y downwards: the title at y 132 with height 22 gets the Qt
  // y 166 - 132 - 22 = 12.
  widget->setGeometry(x, kHeight - y - height, width, height);
}

QFont fontOfPoints(QFont font, double points, bool bold) {
  font.setBold(bold);
  // The factor is 72/96: 14 becomes 10.5 Qt points, which is 14 pixels at 96 dots per inch.
  font.setPointSizeF(points * 0.75);
  return font;
}

}  // namespace

std::string validatedLinkAddress(const QString& entered) {
  QString trimmed = entered.trimmed();
  auto address = utf8Of(trimmed);
  require(address.has_value(), "Link address is not valid Unicode");
  text::CharacterStylePatch patch;
  patch.link = *address;
  // Called for the exception it may throw; the patched style is dropped.
  text::applying(text::CharacterStyle(), patch);  // the model's own checks of a link
  // An empty address means "no link" to `setLink`, so it is refused here: applying a blank field
  // must not clear the link as Remove does.
  require(!address->empty(), "Enter a link address, or choose Remove");
  QUrl url(trimmed, QUrl::StrictMode);
  bool complete = url.isValid() && !url.scheme().isEmpty() &&
                  (url.scheme().toLower() == QLatin1String("mailto") || !url.host().isEmpty());
  require(complete, "Enter a complete https, http or mailto address");
  // The trimmed text as entered, not a form rewritten by `QUrl`.
  return *address;
}

TextLinkPopover::TextLinkPopover(TolvoPDFRichTextEditor& editor, QWidget* owner, Actions actions)
    : editor_(editor), owner_(owner), actions_(std::move(actions)) {}

void TextLinkPopover::open(QWidget* anchor, bool canOpenLinks) {
  // Read before the old popover closes, so that a missing target throws and leaves an open popover
  // alone.
  auto target = editor_.linkTarget();
  if (!target) fail("Select text or place the cursor inside a link first");
  close();
  // Both are recorded before the popover shows; `validateTarget` compares them later.
  selection_ = editor_.logicalSelection();
  revision_ = editor_.contentRevision();
  build(*target, canOpenLinks);
  // A popup is a window of its own and is placed in global coordinates: centred on the anchor,
  // with a gap of 4 above it.
  QPoint above = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
  popover_->move(above.x() - popover_->width() / 2, above.y() - popover_->height() - 4);
  popover_->show();
  address_->setFocus(Qt::PopupFocusReason);
}

void TextLinkPopover::build(const text::TextLinkTarget& target, bool canOpenLinks) {
  auto* popover = new QFrame(owner_, Qt::Popup);
  // A click outside closes a `Qt::Popup`, and this attribute then deletes it with its children.
  // The members are `QPointer`s, so they turn null by themselves at that moment.
  popover->setAttribute(Qt::WA_DeleteOnClose);
  popover->setObjectName(QStringLiteral("TextLinkPopover"));
  popover->setFrameShape(QFrame::StyledPanel);
  popover->setFixedSize(kWidth, kHeight);
  // No link value in the target stands for links that differ, so the field starts empty instead of
  // showing one of them.
  bool mixed = !target.link.has_value();
  auto* title = new QLabel(mixed ? QStringLiteral("Replace mixed links") : QStringLiteral("Text link"), popover);
  title->setFont(fontOfPoints(title->font(), 14, true));
  place(title, 16, 132, 308, 22);
  auto* address = new QLineEdit(popover);
  address->setText(target.link ? QString::fromStdString(*target.link) : QString());
  address->setPlaceholderText(QStringLiteral("https://example.com"));
  address->setAccessibleName(QStringLiteral("Link address"));
  place(address, 16, 97, 308, 26);
  // The popover is the connection's context, which ends the connection together with the popover.
  QObject::connect(address, &QLineEdit::returnPressed, popover, actions_.apply);
  auto* error = new QLabel(popover);
  error->setWordWrap(true);
  error->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));
  error->setFont(fontOfPoints(error->font(), 11, false));
  place(error, 16, 47, 308, 43);
  auto button = [&](const QString& caption, const QString& label, const std::function<void()>& action) {
    auto* push = new QPushButton(caption, popover);
    push->setAccessibleName(label);
    push->setToolTip(label);
    QObject::connect(push, &QPushButton::clicked, popover, action);
    return push;
  };
  QPushButton* open = button(QStringLiteral("Open Link"), QStringLiteral("Open text link"), actions_.open);
  place(open, 16, 12, 120, 28);
  open->setEnabled(canOpenLinks);
  QPushButton* remove = button(QStringLiteral("Remove"), QStringLiteral("Remove text link"), actions_.remove);
  place(remove, 150, 12, 90, 28);
  remove->setEnabled(target.containsLink);
  QPushButton* apply = button(QStringLiteral("Apply"), QStringLiteral("Apply text link"), actions_.apply);
  place(apply, 244, 12, 80, 28);
  apply->setDefault(true);
  popover_ = popover;
  address_ = address;
  error_ = error;
}

void TextLinkPopover::close() {
  if (popover_) {
    popover_->close();
    // Closing leaves the deletion to the event loop; the explicit delete empties the three
    // pointers before this returns, and `build` can fill them anew.
    delete popover_.data();
  }
}

void TextLinkPopover::validateTarget() const {
  // Both are needed: the selection may be the same after the text around it was edited, and the
  // caret may move without a change of content.
  require(editor_.logicalSelection() == selection_ && editor_.contentRevision() == revision_,
          "Text or selection changed. Reopen the link tool.");
}

void TextLinkPopover::showFailure(const std::exception& failure) const {
  if (error_) error_->setText(QString::fromUtf8(failure.what()));
}

bool TextLinkPopover::apply() {
  return setLink([this] { return validatedLinkAddress(address_ ? address_->text() : QString()); });
}

bool TextLinkPopover::remove() {
  return setLink([] { return std::string(); });  // the field's text is not looked at
}

// Takes a function instead of a value so that the address is validated inside the `try`, after the
// target check, and a bad address ends up in the error label. The popover closes after the edit
// has gone through; a throw on the way skips the close and keeps what the user typed.
bool TextLinkPopover::setLink(const std::function<std::string()>& address) {
  if (!isShown()) return false;
  try {
    validateTarget();
    editor_.applyLinkToSelection(address());
    close();
    return true;
  } catch (const std::exception& failure) {
    showFailure(failure);
    return false;
  }
}

void TextLinkPopover::openLink(const std::function<void(const QString&)>& open) {
  if (!isShown()) return;
  try {
    validateTarget();
    // Opens what the field holds now, which may differ from the link stored in the text, and puts
    // it through the same checks as `apply`.
    std::string address = validatedLinkAddress(address_ ? address_->text() : QString());
    if (open) open(QString::fromStdString(address));
  } catch (const std::exception& failure) {
    showFailure(failure);
  }
}

}  // namespace tolvo_pdf::macos
