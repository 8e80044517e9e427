/*
 * Drives the note panel through clicks and key presses and checks its titles, sizes, saving,
 * cancelling and mirrored layout. An editor is built from its initial text, a read-only flag, a
 * commit callback and a completion callback. The tests record what both callbacks receive, which
 * shows whether a click or key press saved, failed or only closed the panel. Panels are presented
 * over a window before they are operated.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>

#include "QtFixture.h"
#include "core/base/Error.h"
#include "platform/richtext/notes/NoteEditor.h"

namespace tolvo_pdf::macos {
namespace {

using testing::click;
using testing::expectMessage;
using testing::key;
using testing::typeInto;

// Creates the application before the host window, because a QWidget cannot exist without one. The
// host is wide enough for the panel's full 560.
class NotePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::application();
    host = std::make_unique<QWidget>();
    host->resize(1000, 700);
    host->show();
  }
  std::unique_ptr<QWidget> host;
};

TEST_F(NotePanel, TitlesButtonsAndSize) {
  // Empty initial text gives the title for a new note and other text the one for editing; the
  // read-only flag overrides both. Nothing is saved here, so the callbacks may be null.
  NoteEditor fresh(QString(), false, nullptr, nullptr);
  EXPECT_EQ(fresh.panel()->windowTitle(), QStringLiteral("New PDF Note"));
  EXPECT_EQ(fresh.saveButton()->text(), QStringLiteral("Add Note"));
  NoteEditor existing(QStringLiteral("text"), false, nullptr, nullptr);
  EXPECT_EQ(existing.panel()->windowTitle(), QStringLiteral("Edit PDF Note"));
  EXPECT_EQ(existing.saveButton()->text(), QStringLiteral("Save Changes"));
  NoteEditor reading(QStringLiteral("text"), true, nullptr, nullptr);
  EXPECT_EQ(reading.panel()->windowTitle(), QStringLiteral("PDF Note"));
  EXPECT_EQ(reading.cancelButton()->text(), QStringLiteral("Done"));
  EXPECT_FALSE(reading.editing());
  reading.presentForWindow(host.get());
  EXPECT_EQ(reading.panel()->height(), 252);
  EXPECT_EQ(reading.panel()->width(), 560);
  EXPECT_FALSE(reading.saveButton()->isVisible());
  // The panel narrows for a small window but not below 280, even though this window is only 200
  // wide.
  QWidget narrow;
  narrow.resize(200, 300);
  existing.presentForWindow(&narrow);
  EXPECT_EQ(existing.panel()->width(), 280);
}

TEST_F(NotePanel, SavingValidatesAndKeepsTheTextOnFailure) {
  std::vector<QString> committed;
  int completions = 0;
  // Captured by reference, so the test can turn the failure off later. Until then, a text that
  // reaches the commit callback makes it throw.
  bool refuse = true;
  NoteEditor editor(
      QString(), false,
      [&](const QString& text) {
        if (refuse) throw Error("disk full");
        committed.push_back(text);
      },
      [&] { ++completions; });
  editor.presentForWindow(host.get());
  editor.textView()->setPlainText(QStringLiteral("  \n\t "));
  click(editor.saveButton());
  EXPECT_TRUE(editor.panel()->isVisible());
  EXPECT_EQ(editor.errorLine()->text(), QStringLiteral("Could not save this note. Your text is kept. Try again."));
  // One character more than the 8192 tried next, which do reach the commit callback.
  editor.textView()->setPlainText(QString(8193, u'a'));
  click(editor.saveButton());
  EXPECT_TRUE(editor.panel()->isVisible());
  editor.textView()->setPlainText(QString(8192, u'a'));
  click(editor.saveButton());  // the commit block throws: still open, text kept
  EXPECT_TRUE(editor.panel()->isVisible());
  EXPECT_EQ(editor.textView()->toPlainText().size(), 8192);
  refuse = false;
  editor.textView()->setPlainText(QStringLiteral("First line"));
  // setPlainText leaves the cursor at the start, where Return would put the line break before
  // "First line".
  editor.textView()->moveCursor(QTextCursor::End);
  key(editor.textView(), Qt::Key_Return);  // a plain Return is a line break
  EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("First line\n"));
  key(editor.textView(), Qt::Key_Return, Qt::ControlModifier);
  key(editor.textView(), Qt::Key_Return, Qt::ControlModifier);  // a second save commits nothing more
  // The trailing line break is committed as typed, without trimming.
  EXPECT_EQ(committed, std::vector<QString>{QStringLiteral("First line\n")});
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(editor.panel()->isVisible());
}

TEST_F(NotePanel, EscapeCancelsAndRightToLeftMirrors) {
  int completions = 0;
  std::vector<QString> committed;
  NoteEditor editor(
      QString(), false, [&](const QString& text) { committed.push_back(text); }, [&] { ++completions; });
  // Replaces two labels and asks for right-to-left layout.
  auto presentation = std::make_shared<const TolvoPDFNoteEditorPresentation>(
      TolvoPDFNoteEditorPresentation::Labels{
          {QStringLiteral("add"), QStringLiteral("\u0625\u0636\u0627\u0641\u0629")},
          {QStringLiteral("cancel"), QStringLiteral("\u0625\u0644\u063a\u0627\u0621")}},
      true, QColor(10, 132, 90));
  editor.setPresentation(presentation);
  editor.presentForWindow(host.get());
  editor.textView()->setPlainText(
      QStringLiteral("\u0645\u0644\u0627\u062d\u0638\u0629 \u0639\u0631\u0628\u064a\u0629"));
  EXPECT_LT(editor.saveButton()->x(), editor.cancelButton()->x());
  EXPECT_TRUE(editor.errorLine()->alignment() & Qt::AlignRight);
  testing::saveScreenshot(editor.panel()->grab().toImage(), "note-panel-rtl");
  key(editor.textView(), Qt::Key_Escape);
  // Escape reports completion once and leaves the typed text uncommitted.
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(committed.empty());

  // Refused for its key: "title" is not a label.
  EXPECT_THROW(TolvoPDFNoteEditorPresentation({{QStringLiteral("title"), QStringLiteral("x")}}, false, std::nullopt),
               Error);
  // "add" is a valid key, as used above, so here the 513 characters are what is refused.
  EXPECT_THROW(TolvoPDFNoteEditorPresentation({{QStringLiteral("add"), QString(513, u'a')}}, false, std::nullopt),
               Error);
  EXPECT_EQ(TolvoPDFNoteEditorPresentation().labels().size(), 11u);
}

}  // namespace
}  // namespace tolvo_pdf::macos
