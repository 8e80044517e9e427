/*
 * Drives the complete editor through its public calls and through Qt events, and checks the model
 * snapshot, the undo names, the selection and what is drawn. Two kinds of offset meet here:
 * logicalSelection counts UTF-8 bytes, while editing().selection() counts UTF-16 units, and both
 * count one for the line feed between paragraphs. The two agree as long as the text is ASCII, so
 * tests with other characters must keep them apart. An editor given pages flows its text from one
 * page to the next, and one given none is a single box.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <cmath>
#include <limits>

#include "QtFixture.h"
#include "RandomText.h"
#include "core/base/Error.h"
#include "core/text/Lists.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"
#include "platform/richtext/view/StyledTextPasteboard.h"

namespace tolvo_pdf::macos {
namespace {

using testing::click;
using testing::expectMessage;
using testing::key;
using testing::typeInto;

text::Paragraph paragraph(std::string characters, text::ParagraphStyle format = {}, text::CharacterStyle style = {}) {
  return text::Paragraph(std::move(format), {text::Run{std::move(characters), std::move(style)}});
}

text::RichText textOf(std::vector<text::Paragraph> paragraphs) {
  return text::RichText::fromParagraphs(std::move(paragraphs));
}

// A numbered item's id depends on its level alone, so items at the same level continue one list.
// Other kinds get id 0.
text::ParagraphStyle listStyle(text::ListKind kind, std::uint32_t level = 0, bool checked = false) {
  text::ParagraphStyle style;
  style.listKind = kind;
  style.checked = checked;
  style.listId = kind == text::ListKind::numbered ? 1 + level : 0;
  style.listLevel = level;
  // The ancestors are numbered lists with start 1 and ids 1, 2 and so on. A level 1 item thus has
  // the ancestor id 1, the very id of a numbered level 0 item, and nests inside that list.
  for (std::uint32_t i = 0; i < level; ++i) style.listAncestors.push_back({text::ListKind::numbered, 1, 1 + i, false});
  return style;
}

// Resizes the widget itself, and the new size stays after the call.
QImage render(QWidget* widget, QSize size) {
  widget->resize(size);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  // DrawChildren without DrawWindowBackground leaves the white fill visible wherever the widgets
  // paint nothing.
  widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

class Editor : public ::testing::Test {
 protected:
  void SetUp() override { testing::application(); }
};

// Compares two independent sources of markers: the strings the model computes, and those the
// layout would draw. The order counts as well as the content.
TEST_F(Editor, DrawnMarkersEqualTheModelsMarkers) {
  testing::RandomText random(99);
  for (int i = 0; i < 60; ++i) {
    text::RichText text = random.next(10);
    TolvoPDFRichTextEditor editor(text);
    editor.setBoxWidth(400);
    std::vector<std::string> expected;
    for (const std::string& marker : text::listMarkers(text)) {
      // Empty strings stand for paragraphs without a marker. The drawn list has no entries for
      // those, so they are left out here too.
      if (!marker.empty()) expected.push_back(marker);
    }
    // The empty last paragraph is a list item too when the trailing style says so.
    std::vector<std::string> drawn;
    auto* view = editor.textView();
    // The rectangle is far taller than any of these texts, so no marker falls outside it for being
    // too low.
    for (const NativeListMarker& marker : nativeListMarkers(view->layout(), 0, {}, QRectF(0, 0, 400, 1e9))) {
      drawn.push_back(marker.marker.toStdString());
    }
    EXPECT_EQ(drawn, expected) << "text " << i << ": " << text.plainText();
  }
}

TEST_F(Editor, ListsLookFinished) {
  text::CharacterStyle big;
  big.fontSize = 16;
  // Nothing here sets a direction. The marker is expected on the right because of the Arabic
  // characters of the paragraph.
  text::ParagraphStyle rtl = listStyle(text::ListKind::bullet);
  text::RichText text = textOf({
      paragraph("Groceries", {}, big),
      paragraph("Milk and bread", listStyle(text::ListKind::checklist, 0, true), big),
      paragraph("Eggs", listStyle(text::ListKind::checklist), big),
      paragraph("First step", listStyle(text::ListKind::numbered), big),
      paragraph("A nested step that is long enough to wrap onto a second line", listStyle(text::ListKind::numbered, 1),
                big),
      paragraph("Second nested step", listStyle(text::ListKind::numbered, 1), big),
      paragraph("قائمة عربية بنقطة", rtl, big),
      paragraph("A bullet", listStyle(text::ListKind::bullet), big),
  });
  TolvoPDFRichTextEditor editor(text);
  editor.setBoxWidth(360);
  // The nine bytes are the word "Groceries", which puts a selection into the screenshot.
  editor.setLogicalSelection({0, 9});
  QImage image = render(editor.view(), QSize(360, editor.view()->height()));
  testing::saveScreenshot(image, "editor-lists");
  // Markers sit to the left of their text, and the right-to-left item's on the right.
  auto markers = editor.textView()->visibleListMarkers();
  // Seven of the eight paragraphs are list items, so marker n belongs to paragraph n + 1. Marker 0
  // is the checked item, 3 the first nested step, which counts in letters, and 5 the Arabic line.
  ASSERT_EQ(markers.size(), 7u);
  EXPECT_EQ(markers[0].marker, QStringLiteral("\u2611"));
  EXPECT_EQ(markers[3].marker, QStringLiteral("A."));
  // The box is 360 wide, so a left edge beyond 300 means the marker stands at the right side.
  EXPECT_GT(markers[5].frame.left(), 300);
}

TEST_F(Editor, ChecklistToggledByClickShortcutAndAccessibility) {
  text::RichText text = textOf({paragraph("Title"), paragraph("Buy milk", listStyle(text::ListKind::checklist)),
                                paragraph("   ", listStyle(text::ListKind::checklist))});
  TolvoPDFRichTextEditor editor(text);
  editor.setBoxWidth(300);
  auto* view = editor.textView();
  auto markers = view->visibleListMarkers();
  ASSERT_EQ(markers.size(), 2u);
  // A click just outside the box toggles the item and puts the caret at its start.
  click(editor.view(), QPointF(markers[0].frame.right() + 2, markers[0].frame.top() - 2));
  EXPECT_TRUE(editor.snapshot().paragraphs()[1].style.checked);
  EXPECT_EQ(editor.undoManager().undoActionName(), QStringLiteral("Checklist"));
  // "Title" and its line feed take six bytes, so the item begins at 6.
  EXPECT_EQ(editor.logicalSelection(), (text::TextRange{6, 0}));
  // Ctrl+Shift+Return toggles the item under the caret and leaves the caret.
  editor.setLogicalSelection({9, 0});
  key(editor.view(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(editor.snapshot().paragraphs()[1].style.checked);
  // Offset 9 lies inside "Buy milk". Unlike the click, the shortcut must not move the caret to the
  // start of the item.
  EXPECT_EQ(editor.logicalSelection(), (text::TextRange{9, 0}));
  // A screen reader finds both items as checkboxes and presses one.
  QAccessibleInterface* surface = QAccessible::queryAccessibleInterface(editor.view());
  ASSERT_TRUE(surface);
  // Just the two checklist items are children; the title is not one.
  ASSERT_EQ(surface->childCount(), 2);
  QAccessibleInterface* item = surface->child(0);
  EXPECT_EQ(item->role(), QAccessible::CheckBox);
  EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("Buy milk"));
  // The third paragraph holds three spaces, which would make a useless spoken name, so a fixed one
  // takes its place.
  EXPECT_EQ(surface->child(1)->text(QAccessible::Name), QStringLiteral("Empty checklist item"));
  EXPECT_FALSE(item->state().checked);
  // The press goes the same way as a user's, so both the model and the element's own state must
  // show the new value.
  item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(editor.snapshot().paragraphs()[1].style.checked);
  EXPECT_TRUE(item->state().checked);
  // The element belongs to the text it was made for: after a change of the characters it is disabled and
  // presses nothing, until the view makes a new one.
  editor.setLogicalSelection({0, 0});
  key(editor.view(), Qt::Key_A, Qt::NoModifier, QStringLiteral("A "));
  // The old element must still answer questions after the edit, since a screen reader may be
  // holding on to it.
  EXPECT_TRUE(item->state().disabled);
  item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // Still checked: had the outdated element acted on the press, the item would now be unchecked.
  EXPECT_TRUE(editor.snapshot().paragraphs()[1].style.checked);
  // Asking the surface again is what yields an element for the changed text.
  QAccessibleInterface* fresh = surface->child(0);
  EXPECT_NE(fresh, item);
  EXPECT_TRUE(fresh->state().checked);
  EXPECT_FALSE(fresh->state().disabled);
}

TEST_F(Editor, ListKeysGoToTheModel) {
  text::RichText text = textOf({paragraph("plain"), paragraph("item", listStyle(text::ListKind::bullet))});
  TolvoPDFRichTextEditor editor(text);
  // No selection has been set. A new editor has its caret at the end of the text, so Tab reaches
  // the bullet item and indents it.
  key(editor.view(), Qt::Key_Tab);
  EXPECT_EQ(editor.snapshot().paragraphs()[1].style.listLevel, 1u);
  EXPECT_EQ(editor.undoManager().undoActionName(), QStringLiteral("Indent"));
  // Qt reports Shift+Tab as Key_Backtab, with the Shift modifier still set.
  key(editor.view(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(editor.undoManager().undoActionName(), QStringLiteral("Outdent"));
  // The caret is at the end of "item", so Return adds an empty third paragraph, which takes over
  // the bullet.
  key(editor.view(), Qt::Key_Return);
  EXPECT_EQ(editor.snapshot().paragraphs().size(), 3u);
  EXPECT_EQ(editor.snapshot().paragraphs()[2].style.listKind, text::ListKind::bullet);
  EXPECT_EQ(editor.undoManager().undoActionName(), QStringLiteral("New Paragraph"));
  key(editor.view(), Qt::Key_A, Qt::NoModifier, QStringLiteral("z"));  // typing continues in the new item
  EXPECT_EQ(editor.snapshot().paragraphs()[2].runs[0].text, "z");
  EXPECT_EQ(editor.snapshot().paragraphs()[2].style.listKind, text::ListKind::bullet);
  // Offset 2 is inside "plain", which is no list item: the same key that indented the bullet now
  // inserts a character between "pl" and "ain".
  editor.setLogicalSelection({2, 0});
  key(editor.view(), Qt::Key_Tab);  // a plain paragraph takes a tab character
  EXPECT_EQ(editor.snapshot().paragraphs()[0].runs[0].text, "pl\tain");
  std::vector<QString> errors;
  editor.onError = [&](const QString& message) { errors.push_back(message); };
  int cancels = 0;
  editor.onCancel = [&] { ++cancels; };
  key(editor.view(), Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
}

// Follows one text through a chain of commands. Each check depends on the steps before it, because
// the undo names and offsets refer to the text as it stands by then.
TEST_F(Editor, CommandsAreNamedStepsAndNoOpsRecordNothing) {
  TolvoPDFRichTextEditor editor(textOf({paragraph("hello world")}));
  int changes = 0;
  editor.onChange = [&] { ++changes; };
  editor.setLogicalSelection({2, 0});
  text::CharacterStylePatch bold;
  bold.bold = true;
  editor.applyCharacterStyle(bold);  // a caret: only the typing style changes
  EXPECT_EQ(editor.undoManager().undoActionName(), QStringLiteral("Text Style"));
  // The typing style is an undoable step of its own, yet the content is still equal to the
  // original.
  EXPECT_TRUE(editor.snapshot() == textOf({paragraph("hello world")}));
  key(editor.view(), Qt::Key_A, Qt::NoModifier, QStringLiteral("X"));
  // The bold X splits the paragraph into "he", "X" and "llo world", so it is run 1.
  EXPECT_TRUE(editor.snapshot().paragraphs()[0].runs[1].style.bold);
  editor.setLogicalSelection({0, 5});
  editor.applyCharacterStyle(bold);
  // Revision, undo count and change callbacks are noted before the repeated command, and all three
  // must stay the same after it. An empty undo step would make the user press undo once with no
  // effect.
  std::uint64_t revision = editor.contentRevision();
  std::size_t steps = editor.undoManager().undoCount();
  int changesBefore = changes;
  editor.applyCharacterStyle(bold);  // already in effect
  EXPECT_EQ(editor.contentRevision(), revision);
  EXPECT_EQ(editor.undoManager().undoCount(), steps);
  EXPECT_EQ(changes, changesBefore);
  expectMessage([&] { editor.changeIndent(2); }, "Indent direction must be +1 or -1");
  // After the X was typed the text is "heXllo world", so these five bytes are "world".
  editor.setLogicalSelection({7, 5});
  editor.applyLinkToSelection("https://example.com/");
  EXPECT_EQ(editor.undoManager().undoActionName(), QStringLiteral("Edit Link"));
  editor.setLogicalSelection({0, 0});
  // The caret at 0 selects nothing and lies outside the link on "world", so the command has no
  // text to work on.
  expectMessage([&] { editor.applyLinkToSelection(""); }, "Select text or place the cursor inside a link first");
  // Works on a plain paragraph too: it becomes a numbered item that starts at 5, and one undo
  // takes back both the list and its start.
  editor.restartNumberedListAt(5);
  EXPECT_EQ(editor.snapshot().paragraphs()[0].style.listStart, 5u);
  text::RichText numbered = editor.snapshot();
  editor.undoManager().undo();
  EXPECT_EQ(editor.snapshot().paragraphs()[0].style.listKind, text::ListKind::none);
  EXPECT_EQ(editor.undoManager().redoActionName(), QStringLiteral("Restart Numbering"));
  editor.undoManager().redo();
  EXPECT_TRUE(editor.snapshot() == numbered);
}

// The last line has no characters, so the colour can live just in the trailing style. The snapshot
// must pick it up from there, and a second editor must use it for typing.
TEST_F(Editor, ColourOnAnEmptyLastLineSurvivesASnapshot) {
  TolvoPDFRichTextEditor editor(textOf({paragraph("x"), paragraph("")}));
  text::CharacterStylePatch red;
  red.color = text::Color{1, 0, 0, 1};
  // The caret of the new editor is already on the empty last line, so no selection is set first.
  editor.applyCharacterStyle(red);
  text::RichText snapshot = editor.snapshot();
  EXPECT_EQ(snapshot.paragraphs().back().runs[0].style.color, (text::Color{1, 0, 0, 1}));
  TolvoPDFRichTextEditor reloaded(snapshot);
  key(reloaded.view(), Qt::Key_A, Qt::NoModifier, QStringLiteral("y"));
  EXPECT_EQ(reloaded.snapshot().paragraphs().back().runs[0].style.color, (text::Color{1, 0, 0, 1}));
}

TEST_F(Editor, SelectionInUtf8Bytes) {
  TolvoPDFRichTextEditor editor(textOf({paragraph("\u00e9\U0001F600")}));
  editor.editing().setSelection({0, 1});
  // U+00E9 is one UTF-16 unit but two UTF-8 bytes, so the range {0, 1} becomes {0, 2}.
  EXPECT_EQ(editor.logicalSelection(), (text::TextRange{0, 2}));
  // Byte 1 is the second byte of U+00E9, for which no UTF-16 offset exists.
  expectMessage([&] { editor.setLogicalSelection({1, 0}); }, "Logical selection splits a Unicode scalar");
  // Covers one half of the emoji's surrogate pair. Setting it is allowed, and the error comes when
  // the range is to be expressed in bytes.
  editor.editing().setSelection({1, 1});
  expectMessage([&] { editor.logicalSelection(); }, "Editor selection splits a Unicode scalar");
  TolvoPDFRichTextEditor empty{text::RichText()};
  EXPECT_NO_THROW(empty.setLogicalSelection({0, 0}));  // the draft of an empty box restores
  expectMessage([&] { empty.setLogicalSelection({1, 0}); }, "Invalid logical editor selection");
}

TEST_F(Editor, PagesOfUnequalSize) {
  expectMessage(
      [] {
        // One page more than the 256 in the message.
        TolvoPDFRichTextEditor(text::RichText(), std::vector<PageSize>(257, PageSize{100, 100}));
      },
      "Native page editor currently supports at most 256 resident containers");
  // Covers zero, negative, NaN, infinite and slightly too large. NaN compares false with every
  // number, so a check such as "width <= 0 or width > limit" would let it through. Exactly 65536
  // is accepted below.
  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 65536.5}) {
    expectMessage(
        [&] {
          TolvoPDFRichTextEditor(text::RichText(), {PageSize{bad, 100}});
        },
        "Invalid native text page size");
  }
  EXPECT_NO_THROW(TolvoPDFRichTextEditor(text::RichText(), {PageSize{65536, 65536}}));
  TolvoPDFRichTextEditor box{text::RichText()};
  EXPECT_FALSE(box.isPageFlow());
  // In a box this question has the plain answer false, while the two calls after it need pages and
  // refuse.
  EXPECT_FALSE(box.hasPageOverflow());
  expectMessage([&] { box.pageCharacterRanges(); }, "Character regions require page flow mode");
  expectMessage([&] { box.appendPageWithSize({100, 100}); }, "Cannot append native text page");

  std::string words;
  // Ten words of 6 characters and fifty of 7 make 410. With the line feed and "end" the text is
  // 414 long, enough to need more than one page.
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  TolvoPDFRichTextEditor editor(textOf({paragraph(words), paragraph("end")}),
                                {PageSize{240, 90}, PageSize{160, 200}, PageSize{300, 300}, PageSize{300, 100}});
  auto views = editor.pageTextViews();
  // Pages are stacked with a gap of 24 between them.
  EXPECT_EQ(views[1]->frameInSurface().top(), views[0]->frameInSurface().bottom() + 24);
  auto ranges = editor.pageCharacterRanges();
  // The next expected start. The ranges of the pages that hold text must follow one another
  // without gap or overlap and end at the length of the text.
  qsizetype next = 0;
  for (const CharacterRange& range : ranges) {
    // A page without text has nothing to contribute, and its location is not checked.
    if (range.length == 0) continue;
    EXPECT_EQ(range.location, next);
    next = range.end();
  }
  EXPECT_EQ(next, editor.editing().storage().length());
  EXPECT_FALSE(editor.hasPageOverflow());
  // The number is a lower bound for the pages kept, not the number left over: 1 is asked for, and
  // the three pages that hold text remain.
  editor.trimUnusedPagesKeeping(1);
  EXPECT_EQ(editor.pageTextViews().size(), 3u);  // the empty fourth page went, pages with text stay
  expectMessage([&] { editor.trimUnusedPagesKeeping(0); }, "Invalid retained text page count");
  editor.editing().setSelection({40, 20});
  testing::saveScreenshot(render(editor.view(), editor.view()->size()), "editor-pages");

  // A text that fits but for the empty line after its final line feed overflows.
  TolvoPDFRichTextEditor tight(textOf({paragraph("one line")}), {PageSize{200, 24}});
  EXPECT_FALSE(tight.hasPageOverflow());
  // The second paragraph adds a line feed and an empty line that does not fit in 24. Every
  // character is placed all the same, so a check for leftover characters would miss this overflow.
  TolvoPDFRichTextEditor tighter(textOf({paragraph("one line"), paragraph("")}), {PageSize{200, 24}});
  EXPECT_TRUE(tighter.hasPageOverflow());
}

TEST_F(Editor, MouseSelectsCharactersWordsAndParagraphsAcrossPages) {
  TolvoPDFRichTextEditor editor(textOf({paragraph("first words here"), paragraph("second paragraph")}),
                                {PageSize{300, 30}, PageSize{300, 60}});
  QWidget* surface = editor.view();
  auto views = editor.pageTextViews();
  // Events go to the surface that holds all pages, so a point within a page is first mapped
  // through that page's transform.
  QPointF onFirst = views[0]->transform().map(QPointF(1, 10));
  click(surface, onFirst, 2);
  // The double click takes the word "first", bytes 0 to 5, without the space after it.
  EXPECT_EQ(editor.logicalSelection(), (text::TextRange{0, 5}));
  click(surface, views[1]->transform().map(QPointF(3, 10)), 3);
  // "first words here" has 16 characters, and its line feed makes the second paragraph start at
  // 17. The triple click selects its 16 characters.
  EXPECT_EQ(editor.logicalSelection(), (text::TextRange{17, 16}));
  // textView() follows the page that was clicked last.
  EXPECT_EQ(editor.textView(), views[1]);
  // Pressing on the first page and dragging onto the second selects across the pages.
  QMouseEvent press(QEvent::MouseButtonPress, onFirst + QPointF(0, 0), surface->mapToGlobal(onFirst), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(surface, &press);
  QPointF there = views[1]->transform().map(QPointF(200, 10));
  // As in a real drag, a move names no button of its own and reports the left one as held. No
  // release is sent, so the drag is still under way when the selection is checked.
  QMouseEvent drag(QEvent::MouseMove, there, surface->mapToGlobal(there), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(surface, &drag);
  EXPECT_EQ(editor.editing().selection().location, 0);
  // Offset 17 starts the second page's paragraph, so an end beyond it proves that the selection
  // crossed the page border.
  EXPECT_GT(editor.editing().selection().end(), 17);
}

TEST_F(Editor, RightToLeftArrowsMoveVisually) {
  TolvoPDFRichTextEditor editor(textOf({paragraph("\u0633\u0644\u0627\u0645")}));
  editor.setLogicalSelection({0, 0});
  key(editor.view(), Qt::Key_Left);  // leftwards is forwards in Arabic
  EXPECT_EQ(editor.editing().selection().location, 1);
  key(editor.view(), Qt::Key_Right);
  EXPECT_EQ(editor.editing().selection().location, 0);
}

}  // namespace
}  // namespace tolvo_pdf::macos

namespace tolvo_pdf::macos {
namespace {

// These tests do not use the fixture above, so each one calls testing::application() itself before
// it builds an editor.
TEST(EditorKeys, ArrowsCrossPagesAndShiftClickExtends) {
  testing::application();
  TolvoPDFRichTextEditor editor(textOf({paragraph("one two three four five six seven eight nine ten")}),
                                {PageSize{120, 45}, PageSize{200, 200}});
  auto ranges = editor.pageCharacterRanges();
  // Without text on the second page the rest would test nothing, so the test stops here.
  ASSERT_GT(ranges[1].length, 0);
  editor.editing().setSelection({ranges[1].location + 1, 0});
  editor.revealPageCaret();
  key(editor.view(), Qt::Key_Up);  // from the second page's first line to the first page's last line
  EXPECT_LT(editor.editing().selection().location, ranges[1].location);
  EXPECT_GE(editor.editing().selection().location, ranges[0].location);
  key(editor.view(), Qt::Key_Down);
  // Down must return to the exact starting offset, so the horizontal position has to survive the
  // jump between pages of different widths.
  EXPECT_EQ(editor.editing().selection().location, ranges[1].location + 1);
  key(editor.view(), Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
  // The caret was one character into the second page. That point is the anchor, and the selection
  // runs from it back to 0.
  EXPECT_EQ(editor.editing().selection(), (CharacterRange{0, ranges[1].location + 1}));
  // Shift and a click move the far end of the selection; the anchor stays.
  editor.editing().setSelection({4, 0});
  auto views = editor.pageTextViews();
  QPointF there = views[1]->transform().map(QPointF(1, 8));
  QMouseEvent press(QEvent::MouseButtonPress, there, editor.view()->mapToGlobal(there), Qt::LeftButton, Qt::LeftButton,
                    Qt::ShiftModifier);
  QCoreApplication::sendEvent(editor.view(), &press);
  // The click falls at the left edge of the second page's first line, which is that page's first
  // offset. From the anchor at 4 the length is that offset minus 4.
  EXPECT_EQ(editor.editing().selection(), (CharacterRange{4, ranges[1].location - 4}));
}

TEST(EditorKeys, CutCopyAndPasteKeepStylesWithinTheProgram) {
  testing::application();
  text::CharacterStyle bold;
  bold.bold = true;
  TolvoPDFRichTextEditor editor(textOf({text::Paragraph({}, {{"plain ", {}}, {"bold", bold}})}));
  // Bytes 6 to 10 of "plain bold" are the bold word.
  editor.setLogicalSelection({6, 4});
  key(editor.view(), Qt::Key_C, Qt::ControlModifier);
  editor.setLogicalSelection({0, 0});
  key(editor.view(), Qt::Key_V, Qt::ControlModifier);
  text::RichText pasted = editor.snapshot();
  EXPECT_EQ(pasted.plainText(), "boldplain bold");
  // The bold survives because the editor pastes the styled form. The clipboard's plain text alone
  // would have lost it.
  EXPECT_TRUE(pasted.paragraphs()[0].runs[0].style.bold);
  EXPECT_EQ(editor.undoManager().undoActionName(), QStringLiteral("Paste"));
  // In "boldplain bold" these six bytes are "plain " with its space, so cutting them joins the two
  // bold words.
  editor.setLogicalSelection({4, 6});
  key(editor.view(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(editor.snapshot().plainText(), "boldbold");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("plain "));
  key(editor.view(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(editor.snapshot() == pasted);
  // One undo brings back the removed text with its styles and also the selection that was cut.
  EXPECT_EQ(editor.logicalSelection(), (text::TextRange{4, 6}));
}

TEST(EditorKeys, AStyledCopyGivesWayToWhatAnotherProgramCopies) {
  testing::application();
  Pasteboard& board = Pasteboard::general();
  const AttributedString styled(QStringLiteral("s\u00e9lection"), emptyAttributes());
  const std::uint64_t before = board.changeCount();
  pasteboard::writeText(styled);
  EXPECT_GT(board.changeCount(), before);
  // The assertion guards the dereference in the next line.
  ASSERT_TRUE(pasteboard::readStyledText().has_value());
  EXPECT_TRUE(*pasteboard::readStyledText() == styled);
  EXPECT_EQ(pasteboard::readPlainText(), styled.string());

  // The same characters without the styled item, and other characters under a stale one, are plain text.
  QGuiApplication::clipboard()->setText(styled.string());
  // The characters are the same as before, so the result depends on the styled item being there
  // and not on the text.
  EXPECT_FALSE(pasteboard::readStyledText().has_value());
  pasteboard::writeText(styled);
  auto* stale = new QMimeData();
  stale->setText(QStringLiteral("theirs"));
  stale->setData(QStringLiteral("application/x-tolvo-pdf-styled-text"),
                 QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("application/x-tolvo-pdf-styled-text")));
  // The clipboard takes ownership of the object, so it is not deleted here. The styled bytes had
  // to be read before this call, which replaces the clipboard's contents.
  QGuiApplication::clipboard()->setMimeData(stale);
  EXPECT_FALSE(pasteboard::readStyledText().has_value());
  EXPECT_EQ(pasteboard::readPlainText(), QStringLiteral("theirs"));
}

}  // namespace
}  // namespace tolvo_pdf::macos
