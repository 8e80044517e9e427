#pragma once

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

#include <functional>
#include <memory>

#include "platform/richtext/notes/TolvoPDFNoteEditorPresentation.h"

namespace tolvo_pdf::macos {

/// The sheet in which the user reads, adds or edits the plain text of a PDF note. It checks the text with the
/// note rules before it commits, keeps the user's text when saving fails, and calls `completion` once when the
/// sheet ends, whatever the outcome. The panel is a window-modal dialog of the host's window, opened without a
/// nested event loop. Main thread only.
class NoteEditor {
 public:
  /// `commit` receives the text of a successful save and reports a failure by throwing; either block may be empty.
  NoteEditor(const QString& text, bool readOnly, std::function<void(const QString&)> commit,
             std::function<void()> completion);
  ~NoteEditor();
  NoteEditor(const NoteEditor&) = delete;
  NoteEditor& operator=(const NoteEditor&) = delete;

  void setPresentation(std::shared_ptr<const TolvoPDFNoteEditorPresentation> presentation);
  const std::shared_ptr<const TolvoPDFNoteEditorPresentation>& presentation() const { return presentation_; }
  bool editing() const { return !readOnly_; }

  /// Sizes the panel for `window` (its width less 40, within 280..560) and shows it as that window's sheet.
  void presentForWindow(QWidget* window);
  void accept();
  void cancel();

  QDialog* panel() const { return panel_; }
  QTextEdit* textView() const { return text_; }
  QLabel* errorLine() const { return error_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* saveButton() const { return save_; }

 private:
  void layoutContent();
  void finish(int code);

  QPointer<QDialog> panel_;
  QTextEdit* text_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  bool readOnly_;
  bool accepted_ = false;
  bool existing_;
  bool failed_ = false;
  bool ended_ = false;
  std::function<void(const QString&)> commit_;
  std::function<void()> completion_;
  std::shared_ptr<const TolvoPDFNoteEditorPresentation> presentation_;
};

// Geometry of the panel (points).
inline constexpr int kNotePanelWidth = 480;
inline constexpr int kNotePanelHeight = 300;
inline constexpr int kReadOnlyNotePanelHeight = 252;
inline constexpr int kMinNotePanelWidth = 280;
inline constexpr int kMaxNotePanelWidth = 560;

}  // namespace tolvo_pdf::macos
