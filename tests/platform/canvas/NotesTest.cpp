/*
 * Drives the note panel and the menu of coincident notes with real mouse, key and input method
 * events on a shown canvas, then reads the results from the canvas's drawings. The tests open a
 * panel by a click or by id, type into it and press its buttons. Opening and closing take effect
 * through the event loop, so the helpers wait or poll before the next step. A revision number
 * shows whether the drawings changed, and a change made elsewhere while a panel or menu is open
 * must not be overwritten or acted upon.
 */
#include <QAction>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>

#include "PdfTextFixture.h"
#include "platform/canvas/notes/CanvasNotes.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Mark;
using drawing::Tool;

class NotesTest : public PdfTextFixture {
 protected:
  // The base fixture is set up first, then the two-page document is opened and the window shown,
  // because the clicks need a visible widget.
  void SetUp() override {
    PdfTextFixture::SetUp();
    open(linesDocument({{{"a page with notes", false, 160}}, {{"and another", false, 160}}}));
    showWindow();
  }
  CanvasNotes& notes() { return canvas->notes(); }
  // Takes a point of the page strip and converts it to widget coordinates; the short wait lets the
  // canvas handle the click.
  void click(Point strip) {
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, widget(strip));
    QTest::qWait(10);
  }
  /// Clicks a button of the open panel.
  void clickPanel(QPushButton* button) {
    // A failed ASSERT leaves only this helper, not the calling test, so callers check the outcome
    // themselves.
    ASSERT_TRUE(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(10);
  }
  /// Replaces the panel's text by typing: ASCII as keys, other text through the input method, line feeds as
  /// Return.
  void type(const QString& text) {
    // The old text is selected and deleted first, so what is typed replaces it.
    QTextEdit* view = notes().noteEditor()->textView();
    view->selectAll();
    QTest::keyClick(view, Qt::Key_Delete);
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) QTest::keyClick(view, Qt::Key_Return);
      const QString& line = lines[i];
      // An empty line counts as ASCII and types nothing, so blank lines come out of the Return
      // keys alone.
      if (std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 128; })) {
        QTest::keyClicks(view, line);
      } else {
        // Text such as Arabic arrives as one committed string, the way an input method delivers
        // it.
        QInputMethodEvent event;
        event.setCommitString(line);
        QCoreApplication::sendEvent(view, &event);
      }
    }
  }
  QMenu* menu() { return notes().noteChoiceMenu(); }
  // Polls, because the menu appears only after the click has been handled and menu() can be null
  // until then.
  bool menuOpen() {
    return runUntil([&] { return menu() && menu()->isVisible(); });
  }
  // Needs an open menu: call it after menuOpen has succeeded.
  QStringList titles() {
    QStringList list;
    for (QAction* action : menu()->actions()) list << action->text();
    return list;
  }
  /// Clicks the item of the open menu with this title, as the user would.
  void choose(const QString& title) {
    // The pointer is fetched once, since the click on an item may close this menu and bring up
    // another.
    QMenu* open = menu();
    ASSERT_TRUE(open);
    for (QAction* action : open->actions()) {
      if (action->text() != title) continue;
      QTest::mouseClick(open, Qt::LeftButton, {}, open->actionGeometry(action).center());
      QTest::qWait(20);
      return;
    }
    ADD_FAILURE() << "no item " << title.toStdString();
  }
  // All notes get the same bounds and the texts "note 1", "note 2" and so on, so a menu title
  // tells which note it stands for.
  void addNotes(int count, const TextBox& bounds, int page = 0) {
    for (int i = 0; i < count; ++i) notes().addNoteOnPage(page, bounds, QStringLiteral("note %1").arg(i + 1));
  }
};

TEST_F(NotesTest, TheNoteToolAddsAndEditsNotesThroughThePanel) {
  canvas->setDrawingTool(Tool::note);
  click(at(0, {0.5, 0.5}));
  ASSERT_TRUE(notes().editingNote());
  EXPECT_TRUE(canvas->hasActiveDrawing());
  type(QStringLiteral("مرحبا\nsecond line"));
  saveScreenshot(notes().noteEditor()->panel()->grab().toImage(), "notes-panel");
  clickPanel(notes().noteEditor()->saveButton());
  ASSERT_TRUE(runUntil([&] { return !notes().editingNote(); }));
  ASSERT_EQ(canvas->drawingCount(), 1u);
  Mark note = canvas->drawingSnapshot()[0];
  EXPECT_EQ(note.tool, Tool::note);
  EXPECT_EQ(note.text, "مرحبا\nsecond line");
  // Bounds are fractions of the page, which is 300 points wide, so the width in points is divided
  // by 300.
  EXPECT_NEAR(note.bounds.right - note.bounds.left, kNewNoteWidth / 300, 1e-12);

  // A click on the note opens it with its text; saving it unchanged changes nothing.
  const std::uint64_t revision = canvas->drawingRevision();
  // 0.01 of the page is 3 points right and 2 points down from the note's corner, so the click hits
  // the note and not its edge.
  click(at(0, {note.bounds.left + 0.01, note.bounds.top + 0.01}));
  ASSERT_TRUE(notes().editingNote());
  EXPECT_EQ(notes().noteEditor()->textView()->toPlainText(), QStringLiteral("مرحبا\nsecond line"));
  clickPanel(notes().noteEditor()->saveButton());
  ASSERT_TRUE(runUntil([&] { return !notes().editingNote(); }));
  // An equal revision proves that no edit was stored, which comparing the text alone would not
  // show.
  EXPECT_EQ(canvas->drawingRevision(), revision);

  // Drawings change while the panel is open: the save fails, the text stays, the panel stays open.
  click(at(0, {note.bounds.left + 0.01, note.bounds.top + 0.01}));
  ASSERT_TRUE(notes().editingNote());
  type(QStringLiteral("kept"));
  // A note on the other page is enough: the save is refused on any change of the drawings, not
  // just a change of this note.
  notes().addNoteOnPage(1, {0.1, 0.1, 0.2, 0.2}, QStringLiteral("elsewhere"));
  clickPanel(notes().noteEditor()->saveButton());
  ASSERT_TRUE(notes().editingNote());
  EXPECT_EQ(notes().noteEditor()->textView()->toPlainText(), QStringLiteral("kept"));
  EXPECT_EQ(notes().noteEditor()->errorLine()->text().toStdString(),
            "Could not save this note. Your text is kept. Try again.");
  // The stored note still has its old text, and the new text lives only in the panel until it is
  // saved or cancelled.
  EXPECT_EQ(canvas->drawingSnapshot()[0].text, "مرحبا\nsecond line");
  clickPanel(notes().noteEditor()->cancelButton());
  ASSERT_TRUE(runUntil([&] { return !notes().editingNote(); }));
  EXPECT_FALSE(canvas->hasActiveDrawing());

  // By id, after a reveal; a new document ends an open panel.
  ASSERT_TRUE(notes().beginEditingNote(note.id));
  EXPECT_FALSE(notes().beginEditingNote(note.id)) << "one panel at a time";
  // Showing the same document again counts as a new one and closes the panel.
  canvas->showDocument(document, pageSizes(*document));
  EXPECT_TRUE(runUntil([&] { return !notes().editingNote(); }));
  // The document has pages 0 and 1, so index 2 is the first that does not exist.
  EXPECT_ERROR(notes().addNoteOnPage(2, {0.1, 0.1, 0.2, 0.2}, "x"), "No page for note");
}

TEST_F(NotesTest, ANewNoteStaysOnItsPage) {
  canvas->setDrawingTool(Tool::note);
  // A new note is 22 x 24 points on a page of 300 x 200. Pressed at x = 0.99 it would end at 0.99
  // + 0.073 = 1.063, so it moves left to 0.927. Pressed at y = 0.98 it would end at 1.10, so its
  // top moves up to 0.88. The other axis stays at the press.
  const struct {
    Point press;
    TextBox expected;
  } cases[] = {
      {{0.99, 0.5}, {1 - 22.0 / 300, 0.5, 1, 0.5 + 24.0 / 200}},
      {{0.2, 0.98}, {0.2, 1 - 24.0 / 200, 0.2 + 22.0 / 300, 1}},
  };
  for (const auto& c : cases) {
    click(at(0, c.press));
    ASSERT_TRUE(notes().editingNote());
    type(QStringLiteral("edge"));
    clickPanel(notes().noteEditor()->saveButton());
    ASSERT_TRUE(runUntil([&] { return !notes().editingNote(); }));
    const TextBox b = canvas->drawingSnapshot().back().bounds;
    // The press goes through whole widget pixels, so the position is only compared to a
    // thousandth.
    EXPECT_NEAR(b.left, c.expected.left, 1e-3);
    EXPECT_NEAR(b.top, c.expected.top, 1e-3);
    EXPECT_NEAR(b.right, c.expected.right, 1e-3);
    EXPECT_NEAR(b.bottom, c.expected.bottom, 1e-3);
  }
}

TEST_F(NotesTest, CoincidentNotesArePagedThroughAMenuOfClicks) {
  const TextBox spot{0.4, 0.5, 0.4 + 22.0 / 300, 0.5 + 24.0 / 200};
  addNotes(120, spot);
  notes().addNoteOnPage(1, spot, QStringLiteral("other page"));
  canvas->setDrawingTool(Tool::select);
  EXPECT_FALSE(notes().noteGroupsVisible()) << "with the select tool every note is reachable alone";
  canvas->setNavigationMode(true);
  ASSERT_TRUE(notes().noteGroupsVisible());
  waitForTiles(*canvas);  // only for a sharp picture: the badges do not wait for tiles
  saveScreenshot(paintViewport(*canvas), "notes-group-badge");

  TextBox nearby = spot;
  // The next larger double is the smallest possible change, and it already keeps the note out of
  // the group.
  nearby.left = std::nextafter(nearby.left, 1.0);
  notes().addNoteOnPage(0, nearby, QStringLiteral("one bit off"));
  ASSERT_EQ(notes().currentCoincidentNotes().size(), 1u) << "exact bounds on one page only";
  EXPECT_EQ(notes().currentCoincidentNotes()[0].indices.size(), 120u);
  // The count is stored under the group's last index, the note drawn on top.
  EXPECT_EQ(notes().noteGroupCounts().at(notes().currentCoincidentNotes()[0].indices.back()), 120u);

  const Point badge = at(0, {spot.left + 0.01, spot.top + 0.01});
  click(badge);
  ASSERT_TRUE(menuOpen());
  QStringList items = titles();
  // A page of the menu holds 50 notes. The first adds one item to go on, the second has items for
  // both ways, 52, and the last has 20 notes and one item back, 21.
  ASSERT_EQ(items.size(), 51);
  EXPECT_EQ(items.front(), QStringLiteral("1. note 1"));
  EXPECT_EQ(items.back(), QStringLiteral("51\u2013100 \u203A"));

  choose(QStringLiteral("51\u2013100 \u203A"));
  ASSERT_TRUE(menuOpen());
  items = titles();
  ASSERT_EQ(items.size(), 52);
  EXPECT_EQ(items.front(), QStringLiteral("\u2039 1\u201350"));
  EXPECT_EQ(items[1], QStringLiteral("51. note 51"));
  EXPECT_EQ(items.back(), QStringLiteral("101\u2013120 \u203A"));

  choose(QStringLiteral("101\u2013120 \u203A"));
  ASSERT_TRUE(menuOpen());
  items = titles();
  ASSERT_EQ(items.size(), 21);
  EXPECT_EQ(items.front(), QStringLiteral("\u2039 51\u2013100"));

  choose(QStringLiteral("\u2039 51\u2013100"));
  ASSERT_TRUE(menuOpen());
  choose(QStringLiteral("77. note 77"));
  ASSERT_TRUE(runUntil([&] { return notes().editingNote(); }));
  // A note picked from the menu opens for reading, not in editing mode.
  EXPECT_FALSE(notes().noteEditor()->editing());
  EXPECT_EQ(notes().noteEditor()->textView()->toPlainText(), QStringLiteral("note 77"));
  clickPanel(notes().noteEditor()->cancelButton());
  ASSERT_TRUE(runUntil([&] { return !notes().editingNote(); }));

  // Dismissed: nothing opens. Overtaken by a change of the drawings: nothing opens.
  click(badge);
  ASSERT_TRUE(menuOpen());
  // Closing the menu without a choice must also drop it, so that menu() is null again.
  menu()->close();
  QTest::qWait(30);
  EXPECT_FALSE(notes().editingNote());
  EXPECT_FALSE(menu());
  click(badge);
  ASSERT_TRUE(menuOpen());
  // The menu's items were built from the drawings as they were, so after this change a choice from
  // it is ignored.
  notes().addNoteOnPage(1, {0.7, 0.7, 0.75, 0.75}, QStringLiteral("meanwhile"));
  choose(QStringLiteral("3. note 3"));
  QTest::qWait(30);
  EXPECT_FALSE(notes().editingNote());

  // A press that moves away is a pan, not a click.
  QTest::mousePress(canvas.get(), Qt::LeftButton, {}, widget(badge));
  // The pointer moves 30 units between press and release, too far for a click.
  QTest::mouseMove(canvas.get(), widget({badge.x, badge.y + 30}));
  QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, widget({badge.x, badge.y + 30}));
  QTest::qWait(30);
  EXPECT_FALSE(menu());
}

TEST(NotePreview, WhitespaceAndTheCutAtNinetySixUnits) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // The limit counts UTF-16 units and never splits a pair. After 95 letters the emoji would end at
  // 97, so it is dropped whole; after 94 it ends at 96 and stays. Each line feed or tab becomes
  // one space, and text that is not valid UTF-8 gives an empty preview.
  const struct {
    std::string text;
    QString expected;
  } cases[] = {
      {std::string(200, 'a'), QString(96, u'a') + QStringLiteral("\u2026")},
      {std::string(95, 'a') + emoji + "bbb", QString(95, u'a') + QStringLiteral("\u2026")},
      {std::string(94, 'a') + emoji + "bbb", QString(94, u'a') + QStringLiteral("\U0001F600\u2026")},
      {"a\n\nb", QStringLiteral("a  b")},
      {"tab\there", QStringLiteral("tab here")},
      {"\xFF broken", QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(CanvasNotes::notePreview(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
