#include <QTest>
#include <QWindow>

#include "TextFixture.h"
#include "core/drawing/StickyNote.h"
#include "platform/canvas/text/PageTextGeometry.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Mark;
using drawing::Tool;

// The box a release makes, in page units of a 300 × 400 page.
TEST(TextBoxGesture, BoxesOfClicksDragsAndStickyNotes) {
  const PageSize page{300, 400};
  struct Case {
    const char* name;
    Point start, end;
    double zoom;
    TextBox box;
  };
  const Case cases[] = {
      {"click near the corner stays on the page", {0.9, 0.9}, {0.9, 0.9}, 1, {0.55, 0.82, 1, 1}},
      {"a small drag grows to 40 x 30 points",
       {0.5, 0.5},
       {0.5 + 10.0 / 300, 0.5 + 10.0 / 400},
       1,
       {0.5, 0.5, 0.5 + 40.0 / 300, 0.5 + 30.0 / 400}},
      {"3 points at zoom 2 is a drag",
       {0.2, 0.2},
       {0.2 + 3.0 / 300, 0.2},
       2,
       {0.2, 0.2, 0.2 + 40.0 / 300, 0.2 + 0.075}},
      {"6 points at zoom 0.5 is a click", {0.2, 0.2}, {0.2 + 6.0 / 300, 0.2}, 0.5, {0.2, 0.2, 0.65, 0.38}},
      {"a drag off the page ends at its edge", {0.6, 0.5}, {1.4, 0.7}, 1, {0.6, 0.5, 1, 0.7}},
  };
  for (const Case& c : cases) {
    const Mark m = textBoxFromGesture(0, c.start, c.end, page, c.zoom, nullptr);
    EXPECT_EQ(m.tool, Tool::textBox) << c.name;
    EXPECT_NEAR(m.bounds.left, c.box.left, 1e-12) << c.name;
    EXPECT_NEAR(m.bounds.top, c.box.top, 1e-12) << c.name;
    EXPECT_NEAR(m.bounds.right, c.box.right, 1e-12) << c.name;
    EXPECT_NEAR(m.bounds.bottom, c.box.bottom, 1e-12) << c.name;
    ASSERT_EQ(m.points.size(), 4u);
    EXPECT_NEAR(m.points[2].x, c.box.right, 1e-12) << c.name;
    ASSERT_TRUE(m.richText) << c.name;
    EXPECT_EQ(m.richText->plainText(), "");
  }

  Mark sticky;
  sticky.id = drawing::newMarkId();
  sticky.points = {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.6}, {0.2, 0.6}};
  const Mark centre = textBoxFromGesture(0, {0.4, 0.4}, {0.4, 0.4}, page, 1, &sticky);
  EXPECT_NEAR(centre.points[0].x, 0.4, 1e-12);               // 0.5 of the note
  EXPECT_NEAR(centre.points[2].x, 0.2 + 0.96 * 0.4, 1e-12);  // 0.96 of the note
  EXPECT_EQ(centre.stickyParent, sticky.id);
  const Mark corner = textBoxFromGesture(0, {0.2, 0.2}, {0.2, 0.2}, page, 1, &sticky);
  EXPECT_NEAR(corner.points[0].x, 0.2 + 0.04 * 0.4, 1e-12);
  const Mark thin = textBoxFromGesture(0, {0.3, 0.3}, {0.3, 0.3 + 20.0 / 400}, page, 1, &sticky);
  EXPECT_NEAR(thin.points[1].x - thin.points[0].x, 0.1 * 0.4, 1e-12);  // widened to a tenth of the note
}

class TextBoxTest : public TextCanvasTest {};

// A click with the text tool opens a box editor; typed text becomes one text box in the store with one undo
// step, and the completion fires once. An empty new box is dropped, and Escape abandons an edit.
TEST_F(TextBoxTest, ClickTypeAndCommit) {
  showWithCatalog(2);
  canvas->setDrawingTool(Tool::textBox);
  press(at(0, {0.9, 0.9}));
  release(at(0, {0.9, 0.9}));
  ASSERT_TRUE(canvas->editingRichText()) << canvas->statusText();
  ASSERT_TRUE(canvas->richText().editedTextBox().has_value());
  EXPECT_NEAR(canvas->richText().editedTextBox()->bounds.left, 0.55, 1e-9);
  EXPECT_TRUE(canvas->hasActiveDrawing());
  type("Boxed words");
  saveScreenshot(canvas->grab().toImage(), "text_box_editing");
  // Typing and the text's own keys are the editor's before any window shortcut; other Control keys stay the window's.
  struct Key {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    bool editors;
  };
  for (const Key& k : {Key{Qt::Key_A, Qt::NoModifier, "a", true}, Key{Qt::Key_B, Qt::ControlModifier, "\x02", true},
                       Key{Qt::Key_Z, Qt::ControlModifier, "\x1a", true},
                       Key{Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, "\x0e", false},
                       Key{Qt::Key_Q, Qt::ControlModifier, "\x11", false}}) {
    QKeyEvent shortcut(QEvent::ShortcutOverride, k.key, k.modifiers, QString::fromLatin1(k.text));
    shortcut.ignore();
    QCoreApplication::sendEvent(editorSurface(), &shortcut);
    EXPECT_EQ(shortcut.isAccepted(), k.editors) << k.key;
  }
  const std::uint64_t revision = canvas->drawingRevision();
  CompletionLog log;
  EXPECT_TRUE(canvas->commitRichTextEditing(log.completion()));
  EXPECT_EQ(log.calls, std::vector<bool>{true});
  EXPECT_FALSE(canvas->editingRichText());
  ASSERT_EQ(canvas->drawingCount(), 1u);
  const Mark box = canvas->drawingSnapshot()[0];
  EXPECT_EQ(box.richText->plainText(), "Boxed words");
  EXPECT_EQ(canvas->drawingRevision(), revision + 1);
  EXPECT_EQ(canvas->drawing().store().undoCount(), 1u);
  settle();
  saveScreenshot(paintViewport(*canvas), "text_box_committed");

  // A press on the stored box opens it again; an unchanged commit changes nothing.
  press(at(0, {0.6, 0.85}));
  release(at(0, {0.6, 0.85}));
  ASSERT_TRUE(canvas->editingRichText());
  EXPECT_EQ(canvas->richText().editedTextBox()->id, box.id);
  EXPECT_TRUE(canvas->commitRichTextEditing());
  EXPECT_EQ(canvas->drawingRevision(), revision + 1);

  // An empty box is discarded; Escape in the editor closes it without saving.
  press(at(1, {0.1, 0.1}));
  release(at(1, {0.1, 0.1}));
  ASSERT_TRUE(canvas->editingRichText());
  EXPECT_TRUE(canvas->commitRichTextEditing());
  press(at(1, {0.1, 0.1}));
  release(at(1, {0.1, 0.1}));
  type("never kept");
  QTest::keyClick(editorSurface(), Qt::Key_Escape);
  EXPECT_FALSE(canvas->editingRichText());
  EXPECT_EQ(canvas->drawingCount(), 1u);
}

// A press elsewhere while an edit is open commits it first; undo during the edit is the editor's own.
TEST_F(TextBoxTest, PressCommitsAndUndoStaysInTheEditor) {
  showWithCatalog(1);
  canvas->setDrawingTool(Tool::textBox);
  press(at(0, {0.1, 0.1}));
  release(at(0, {0.1, 0.1}));
  type("ab");
  canvas->undoDrawing();
  EXPECT_TRUE(canvas->editingRichText());
  EXPECT_EQ(canvas->richTextEditor()->snapshot().plainText(), "");
  EXPECT_EQ(canvas->drawing().store().undoCount(), 0u);
  type("c");
  // A press beside the text falls through the editor to the page: it commits, then starts a new box gesture. The
  // pointer goes through the window, as a person's does: the release reaches that gesture although the editor's
  // widget that took the press has gone.
  QWindow* window = canvas->window()->windowHandle();
  ASSERT_NE(window, nullptr);
  const QPoint beside = canvas->mapTo(canvas->window(), widget(at(0, {0.8, 0.8})));
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, beside);
  ASSERT_EQ(canvas->drawingCount(), 1u);
  EXPECT_EQ(canvas->drawingSnapshot()[0].richText->plainText(), "c");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, beside);
  ASSERT_TRUE(canvas->editingRichText()) << "the release never reached the page's gesture";
  EXPECT_NEAR(canvas->richText().editedTextBox()->bounds.top, 0.8, 0.01);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  canvas->setDrawingTool(Tool::pen);  // commits the new, empty box: nothing is kept
  EXPECT_FALSE(canvas->editingRichText());
  EXPECT_FALSE(canvas->hasActiveDrawing());
  EXPECT_EQ(canvas->drawingCount(), 1u);

  // With the select tool a double click opens the box for writing.
  canvas->setDrawingTool(Tool::select);
  QTest::mouseDClick(canvas.get(), Qt::LeftButton, Qt::NoModifier, widget(at(0, {0.12, 0.12})));
  ASSERT_TRUE(canvas->editingRichText());
  EXPECT_EQ(canvas->richText().editedTextBox()->id, canvas->drawingSnapshot()[0].id);
}

// Opening a text edit, of a box or of page text, drops the drawing selection and hides its action bar, which would
// otherwise float over the editor with buttons for marks no longer selected.
TEST_F(TextBoxTest, OpeningAnEditHidesTheSelectionActionBar) {
  showWithCatalog(2);
  canvas->setShowsSelectionActions(true);
  canvas->setDrawingTool(Tool::textBox);
  press(at(0, {0.1, 0.1}));
  release(at(0, {0.1, 0.1}));
  type("Boxed");
  QTest::keyClick(editorSurface(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_EQ(canvas->drawingCount(), 1u);
  auto barShown = [&] { return canvas->selectionActions().bar() && !canvas->selectionActions().bar()->isHidden(); };

  canvas->setDrawingTool(Tool::select);
  press(at(0, {0.12, 0.12}));
  release(at(0, {0.12, 0.12}));
  ASSERT_TRUE(barShown());
  QTest::mouseDClick(canvas.get(), Qt::LeftButton, Qt::NoModifier, widget(at(0, {0.12, 0.12})));
  ASSERT_TRUE(canvas->editingRichText());
  EXPECT_FALSE(barShown());
  EXPECT_TRUE(canvas->selectionState().selection.ids().empty());
  saveScreenshot(canvas->grab().toImage(), "text_box_editing_without_action_bar");
  canvas->cancelRichTextEditing();

  press(at(0, {0.12, 0.12}));
  release(at(0, {0.12, 0.12}));
  ASSERT_TRUE(barShown());
  canvas->switches().usesOrdinaryPageText = true;
  ASSERT_TRUE(canvas->beginPageTextEditingOnPage(1, {100, 100})) << canvas->statusText();
  EXPECT_FALSE(barShown());
  EXPECT_TRUE(canvas->selectionState().selection.ids().empty());
}

// A locked sticky note refuses writing; an unlocked one takes the box as its content.
TEST_F(TextBoxTest, StickyNotes) {
  showWithCatalog(1);
  drawing::StickyNoteData data;
  data.paper = {1, 20, 10, 1, {1, 0.9, 0.5}, {0.4, 0.5, 0.8}};
  data.width = 180;
  data.height = 160;
  Mark note = drawing::makeStickyNote(0, {0.2, 0.2, 0.8, 0.6}, data);
  data.height = 100;
  Mark locked = drawing::makeStickyNote(0, {0.2, 0.7, 0.8, 0.95}, data);
  locked.locked = true;
  canvas->replaceDrawings({note, locked});
  canvas->setDrawingTool(Tool::textBox);
  canvas->switches().usesOrdinaryPageText = true;  // a press on a sticky note still makes a box

  press(at(0, {0.5, 0.8}));
  release(at(0, {0.5, 0.8}));
  EXPECT_FALSE(canvas->editingRichText());
  EXPECT_NE(canvas->statusText().find("Unlock this sticky note before writing"), std::string::npos);

  press(at(0, {0.5, 0.4}));
  release(at(0, {0.5, 0.4}));
  ASSERT_TRUE(canvas->editingRichText());
  EXPECT_EQ(canvas->richText().editedTextBox()->stickyParent, note.id);
  type("On the note");
  EXPECT_TRUE(canvas->commitRichTextEditing());
  ASSERT_EQ(canvas->drawingCount(), 3u);
  EXPECT_EQ(canvas->drawingSnapshot()[2].stickyParent, note.id);
  saveScreenshot(paintViewport(*canvas), "text_box_on_sticky_note");
}

class CompletionTest : public TextCanvasTest {
 protected:
  // Opens page text with continuation papers and a continuation owner that holds its reply.
  void openOverflowingEdit() {
    showWithCatalog(1);
    owner->holdContinuations = true;
    ASSERT_TRUE(canvas->beginPageTextEditingOnPage(0, {50, 40}));
    baseHeight = canvas->viewport().layout().height;
    QString text;
    for (int i = 0; i < 40; ++i) text += "A line that fills the page with words\n";
    canvas->richTextEditor()->editing().insertText(text);
    settle();
    ASSERT_FALSE(canvas->richText().addedPapers().empty());
    ASSERT_GT(canvas->viewport().layout().height, baseHeight);
  }
  double baseHeight = 0;
};

// While a continuation is in flight further commits only queue (at most 64, each needing a completion); a host
// refusal while the editor stays open answers every one NO once, shows the message and keeps the edit, and a
// retry can still succeed.
TEST_F(CompletionTest, PendingCommitsQueueAndARefusalAnswersEachOnce) {
  openOverflowingEdit();
  std::vector<CompletionLog> logs(66);
  EXPECT_FALSE(canvas->commitRichTextEditing(logs[0].completion()));
  ASSERT_EQ(owner->heldDone.size(), 1u);
  for (std::size_t i = 1; i < 64; ++i) EXPECT_FALSE(canvas->commitRichTextEditing(logs[i].completion()));
  EXPECT_FALSE(canvas->commitRichTextEditing(logs[64].completion()));
  EXPECT_EQ(logs[64].calls, std::vector<bool>{false});  // the 65th is answered at once
  EXPECT_FALSE(canvas->commitRichTextEditing());
  EXPECT_EQ(owner->continuationCommits, 1);
  for (std::size_t i = 0; i < 64; ++i) EXPECT_TRUE(logs[i].calls.empty());

  owner->heldDone[0](std::string("Catalog refused the text"));
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(logs[i].calls, std::vector<bool>{false}) << i;
  EXPECT_TRUE(canvas->editingRichText());
  EXPECT_FALSE(canvas->committingPageText());
  EXPECT_NE(canvas->statusText().find("Catalog refused the text"), std::string::npos);
  owner->heldDone[0](std::nullopt);  // a second reply changes nothing
  EXPECT_EQ(logs[0].calls.size(), 1u);

  owner->holdContinuations = false;
  EXPECT_FALSE(canvas->commitRichTextEditing(logs[65].completion()));
  ASSERT_TRUE(runUntil([&] { return !logs[65].calls.empty(); }));
  EXPECT_EQ(logs[65].calls, std::vector<bool>{true});
  EXPECT_FALSE(canvas->editingRichText());
}

// A reply after the canvas has gone answers every waiting completion NO; a success that does not advance the
// document generation by exactly one answers NO too.
TEST_F(CompletionTest, LateRepliesFailQuietly) {
  openOverflowingEdit();
  CompletionLog gone, waiting;
  EXPECT_FALSE(canvas->commitRichTextEditing(gone.completion()));
  EXPECT_FALSE(canvas->commitRichTextEditing(waiting.completion()));
  PageTextCommitDone done = owner->heldDone[0];
  canvas.reset();
  done(std::nullopt);
  EXPECT_EQ(gone.calls, std::vector<bool>{false});
  EXPECT_EQ(waiting.calls, std::vector<bool>{false});
}

TEST_F(CompletionTest, SuccessNeedsExactlyOneNewGeneration) {
  openOverflowingEdit();
  CompletionLog log;
  EXPECT_FALSE(canvas->commitRichTextEditing(log.completion()));
  canvas->cancelRichTextEditing();                            // the edit goes, but the document stays the same
  EXPECT_EQ(canvas->viewport().layout().height, baseHeight);  // the papers went with the edit
  owner->heldDone[0](std::nullopt);
  EXPECT_EQ(log.calls, std::vector<bool>{false});
}

// A completion that throws never reaches the canvas's caller: its failure becomes the status message.
TEST_F(TextBoxTest, ThrowingCompletionIsReported) {
  showWithCatalog(1);
  EXPECT_TRUE(canvas->commitRichTextEditing([](bool) { throw std::runtime_error("host fell over"); }));
  EXPECT_NE(canvas->statusText().find("Text transition callback failed: host fell over"), std::string::npos);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
