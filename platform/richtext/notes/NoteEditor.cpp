/*
 * Builds a dialog by hand-placed widgets and turns button clicks and key presses into two
 * outcomes, saving or cancelling. Both outcomes go through finish(), which closes the dialog; the
 * handler of the dialog's finished signal then runs the completion, so closing by another route
 * ends the same way. Saving closes the dialog only after the commit function returns without
 * throwing. The labels, the accent colour and the writing direction come from the presentation,
 * which can be replaced while the panel is open, because setPresentation() rebuilds the texts from
 * the current flags and lays the widgets out again.
 */
#include "platform/richtext/notes/NoteEditor.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

#include "core/base/Error.h"
#include "core/drawing/geometry/NoteIcon.h"
#include "platform/richtext/text/QtUtf8.h"

namespace tolvo_pdf::macos {
namespace {

// In the 300-high editing panel the error line ends at 20 + 190 + 6 + 35 = 251 and the buttons
// start at 300 - 12 - 30 = 258. In the 252-high read-only panel the button starts at 210, exactly
// where the text box ends, so a change to one height has to be checked against both panels.
constexpr int kMargin = 20;
constexpr int kTextHeight = 190;
constexpr int kErrorGap = 6;
constexpr int kErrorHeight = 35;
constexpr int kButtonBottom = 12;
constexpr int kButtonGap = 10;
constexpr int kMinButtonWidth = 64;
constexpr int kButtonHeight = 30;

/// Forwards a widget's events to a function; true from it ends the event there.
class EventHook : public QObject {
 public:
  // The watched widget becomes the QObject parent, so the hook is deleted together with it.
  EventHook(QObject* owner, std::function<bool(QEvent*)> hook) : QObject(owner), hook_(std::move(hook)) {}
  bool eventFilter(QObject*, QEvent* event) override { return hook_(event); }

 private:
  std::function<bool(QEvent*)> hook_;
};

QFont sized(QFont font, int pixels) {
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

// existing_ is fixed here from the initial text: an empty text means a new note, and later typing
// does not change the title or the save label.
NoteEditor::NoteEditor(const QString& text, bool readOnly, std::function<void(const QString&)> commit,
                       std::function<void()> completion)
    : readOnly_(readOnly), existing_(!text.isEmpty()), commit_(std::move(commit)), completion_(std::move(completion)) {
  panel_ = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  panel_->setObjectName(QStringLiteral("NoteEditor"));
  panel_->resize(kNotePanelWidth, readOnly_ ? kReadOnlyNotePanelHeight : kNotePanelHeight);
  text_ = new QTextEdit(panel_);
  text_->setAcceptRichText(false);
  text_->setPlainText(text);
  text_->setReadOnly(readOnly_);
  text_->setFont(sized(text_->font(), 15));
  text_->setLineWrapMode(QTextEdit::WidgetWidth);
  // Tab goes into the note as a character instead of moving the focus.
  text_->setTabChangesFocus(false);
  text_->document()->setDocumentMargin(8);
  // Natural direction: each paragraph lays out in the direction of its own text.
  QTextOption option = text_->document()->defaultTextOption();
  option.setTextDirection(Qt::LayoutDirectionAuto);
  text_->document()->setDefaultTextOption(option);
  error_ = new QLabel(panel_);
  error_->setWordWrap(true);
  error_->setFont(sized(error_->font(), 11));
  error_->setVisible(!readOnly_);
  cancel_ = new QPushButton(panel_);
  save_ = new QPushButton(panel_);
  save_->setVisible(!readOnly_);
  // With default and auto-default off on both buttons, a Return that reaches the dialog presses
  // neither of them.
  save_->setDefault(false);
  save_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  QObject::connect(cancel_, &QPushButton::clicked, panel_, [this] { cancel(); });
  QObject::connect(save_, &QPushButton::clicked, panel_, [this] { accept(); });
  // Escape cancels, Ctrl+Return saves; a plain Return is a line break in the text.
  auto keys = [this](QEvent* event) {
    // Placing the text box can resize it and lead back here. The nested call sets the same
    // geometry, which causes no further resize, so the recursion ends.
    if (event->type() == QEvent::Resize) layoutContent();
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the keypad carries KeypadModifier; masking it lets Ctrl with that key save too.
    Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
      cancel();
      return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::ControlModifier) {
      accept();
      return true;
    }
    return false;
  };
  // Both filters are installed after the widgets exist, since a resize event makes layoutContent()
  // use them. A key consumed at the text box does not travel on to the panel's filter.
  text_->installEventFilter(new EventHook(text_, keys));
  panel_->installEventFilter(new EventHook(panel_, keys));
  QObject::connect(panel_, &QDialog::finished, panel_, [this](int) {
    if (ended_) return;
    // Set before the callback, so a second finished signal raised from inside it does not run the
    // completion again.
    ended_ = true;
    if (completion_) completion_();
  });
  setPresentation(std::make_shared<const TolvoPDFNoteEditorPresentation>());
}

NoteEditor::~NoteEditor() {
  // Cleared first, so that no completion can run while the panel is being destroyed.
  completion_ = nullptr;
  delete panel_.data();  // null when the host window took it down first
}

// A null presentation is refused before anything changes, so the previous one stays in use.
// Read-only takes precedence over existing_ in the title, and after a failed save failed_ keeps
// the failure text in place of the hint.
void NoteEditor::setPresentation(std::shared_ptr<const TolvoPDFNoteEditorPresentation> presentation) {
  require(presentation != nullptr, "Invalid note presentation");
  presentation_ = std::move(presentation);
  const auto& p = *presentation_;
  panel_->setWindowTitle(p.label(readOnly_   ? QStringLiteral("readTitle")
                                 : existing_ ? QStringLiteral("editTitle")
                                             : QStringLiteral("newTitle")));
  cancel_->setText(p.label(readOnly_ ? QStringLiteral("done") : QStringLiteral("cancel")));
  save_->setText(p.label(existing_ ? QStringLiteral("save") : QStringLiteral("add")));
  cancel_->setToolTip(cancel_->text());
  save_->setToolTip(save_->text());
  text_->setAccessibleName(p.label(QStringLiteral("textLabel")));
  error_->setAccessibleName(p.label(QStringLiteral("validationLabel")));
  error_->setText(readOnly_ ? QString() : p.label(failed_ ? QStringLiteral("saveFailure") : QStringLiteral("hint")));
  // AlignAbsolute stops Qt from mirroring left and right by the widget's own layout direction;
  // only the presentation's direction counts.
  error_->setAlignment((p.rightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop | Qt::AlignAbsolute);
  QPalette accent = save_->palette();
  accent.setColor(QPalette::ButtonText, p.accentColor());
  save_->setPalette(accent);
  layoutContent();
}

void NoteEditor::layoutContent() {
  int width = panel_->width();
  int height = panel_->height();
  text_->setGeometry(kMargin, kMargin, width - 2 * kMargin, kTextHeight);
  error_->setGeometry(kMargin, kMargin + kTextHeight + kErrorGap, width - 2 * kMargin, readOnly_ ? 0 : kErrorHeight);
  // Long labels shrink (their text elides) before the buttons leave the panel.
  auto widthOf = [&](QPushButton* button, int most) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    return std::clamp(button->sizeHint().width(), kMinButtonWidth, std::max(kMinButtonWidth, most));
  };
  int top = height - kButtonBottom - kButtonHeight;
  bool rightToLeft = presentation_ && presentation_->rightToLeft();
  if (readOnly_) {
    int cancelWidth = widthOf(cancel_, width - 2 * kMargin);
    int x = rightToLeft ? kMargin : width - kMargin - cancelWidth;
    cancel_->setGeometry(x, top, cancelWidth, kButtonHeight);
    save_->setGeometry(kMargin, top, kMinButtonWidth, kButtonHeight);
    return;
  }
  // Two buttons of this width fill the panel exactly: at width 280 each gets at most 115, and 20 +
  // 115 + 10 + 115 + 20 = 280.
  int half = width / 2 - 25;
  int saveWidth = widthOf(save_, half);
  int cancelWidth = widthOf(cancel_, half);
  if (rightToLeft) {
    save_->setGeometry(kMargin, top, saveWidth, kButtonHeight);
    cancel_->setGeometry(kMargin + saveWidth + kButtonGap, top, cancelWidth, kButtonHeight);
  } else {
    save_->setGeometry(width - kMargin - saveWidth, top, saveWidth, kButtonHeight);
    cancel_->setGeometry(width - kMargin - saveWidth - kButtonGap - cancelWidth, top, cancelWidth, kButtonHeight);
  }
}

// A 700-wide window gives 660, cut to 560; a 300-wide one gives 260, raised to 280; no window
// gives 480.
void NoteEditor::presentForWindow(QWidget* window) {
  int width =
      std::clamp((window ? window->width() : kNotePanelWidth + 40) - 40, kMinNotePanelWidth, kMaxNotePanelWidth);
  if (window) {
    // The window now owns the panel and may delete it first, which is why panel_ is a QPointer.
    panel_->setParent(window, panel_->windowFlags() | Qt::Sheet);
    panel_->setWindowModality(Qt::WindowModal);
  }
  panel_->resize(width, panel_->height());
  // A hidden widget receives its resize event only when it is shown, so the layout is brought up
  // to date here.
  layoutContent();
  panel_->open();  // window-modal without a nested event loop
  text_->setFocus(Qt::OtherFocusReason);
}

void NoteEditor::accept() {
  // accepted_ is set only after a successful commit: a failed save can be tried again, a
  // successful one cannot commit twice.
  if (readOnly_ || accepted_) return;
  try {
    QString text = text_->toPlainText();
    auto bytes = utf8Of(text);
    require(bytes.has_value(), "Cannot encode note text");
    // The result is not used. An exception from here or from commit_ skips finish(), so the panel
    // stays open with its text.
    noteTextUTF16(*bytes);
    if (commit_) commit_(QString(text));
  } catch (const std::exception&) {
    // The user keeps the text; the message of the failure itself is not for them.
    failed_ = true;
    error_->setText(presentation_->label(QStringLiteral("saveFailure")));
    error_->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));
    return;
  }
  accepted_ = true;
  finish(1);
}

void NoteEditor::cancel() { finish(0); }

void NoteEditor::finish(int code) {
  // done() emits finished, whose handler ignores the code. If the window has already deleted the
  // panel, nothing happens.
  if (panel_) panel_->done(code);
}

}  // namespace tolvo_pdf::macos
