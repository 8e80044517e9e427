#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <string>

#include "PdfTextFixture.h"
#include "core/drawing/PdfTextAnchor.h"
#include "platform/canvas/pdftext/SourceTextBoundaries.h"
#include "tests/support/ExpectError.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Mark;
using drawing::Tool;

PageText textOf(const std::vector<std::uint32_t>& values) {
  PageText text;
  for (std::uint32_t value : values) text.characters.push_back({value, TextBox{0, 0, 0.01, 0.01}, false});
  return text;
}

// ---- Boundaries -------------------------------------------------------------------------------------------------

TEST(SourceTextBoundaries, OffsetsWordsAndLinesOfEveryScript) {
  // "ab" U+1F600 (one scalar and two halves) a lone half, then a line break and Chinese.
  PageText text = textOf({'a', 'b', ' ', 0x1F600, 0xD83D, 0xDE00, 0xDC00, '\n', 0x6211, 0x4EEC, 0x559C, 0x6B22});
  SourceTextBoundaries b(text);
  EXPECT_EQ(b.offsets, (std::vector<std::int32_t>{0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(b.text.substr(3, 5), std::u16string(u"\U0001F600\U0001F600\uFFFD"));
  ASSERT_EQ(b.lines.size(), 2u);
  EXPECT_EQ(b.lines[1].start, 9);
  EXPECT_EQ(b.characterCount(), 12);

  using Range = std::optional<std::pair<std::int32_t, std::int32_t>>;
  const struct {
    std::int32_t character;
    SourceTextUnit unit;
    Range expected;
  } cases[] = {
      {0, SourceTextUnit::character, Range{{0, 0}}}, {1, SourceTextUnit::word, Range{{0, 1}}},
      {5, SourceTextUnit::character, Range{{4, 5}}},  // the second half takes its pair
      {4, SourceTextUnit::word, Range{{4, 5}}},       // no word there: the composed character stays
      {8, SourceTextUnit::word, Range{{8, 9}}},       // 我们
      {11, SourceTextUnit::word, Range{{10, 11}}},    // 喜欢
      {10, SourceTextUnit::line, Range{{8, 11}}},    {1, SourceTextUnit::line, Range{{0, 6}}},
      {12, SourceTextUnit::character, std::nullopt}, {-1, SourceTextUnit::word, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b.range(c.character, c.unit), c.expected)
        << "character " << c.character << " unit " << static_cast<int>(c.unit);
  }
}

TEST(SourceTextBoundaries, OffPageCharactersSeparateWordsAndLimitsHold) {
  PageText text = textOf({'a', 'b', 'c', 'd'});
  text.characters[2].offPage = true;
  text.characters[2].box.reset();
  SourceTextBoundaries b(text);
  EXPECT_EQ(b.text, u"ab\nd");
  EXPECT_EQ(b.words.size(), 2u);
  EXPECT_EQ(b.range(0, SourceTextUnit::word), (std::pair<std::int32_t, std::int32_t>{0, 1}));

  SourceTextBoundaries empty{PageText{}};
  EXPECT_EQ(empty.offsets, std::vector<std::int32_t>{0});
  EXPECT_TRUE(empty.words.empty() && empty.lines.empty());

  PageText huge;
  huge.characters.resize(kMaxSourceTextCharacters + 1, {'x', std::nullopt, false});
  EXPECT_ERROR(SourceTextBoundaries{huge}, "Text snapshot too large");
}

// ---- Find in document -------------------------------------------------------------------------------------------

class FindTest : public PdfTextFixture {
 protected:
  bool searchDone() {
    return runUntil([&] { return !canvas->search().searching(); });
  }
  bool inView(const SearchHit& hit) const {
    const viewer::Box r =
        viewer::textBoxToView(canvas->viewport().layout().pages[static_cast<std::size_t>(hit.page)], 0, hit.boxes[0]);
    const viewer::Box v = canvas->viewport().visible();
    return r.y >= v.y && r.y + r.height <= v.y + v.height;
  }
  std::vector<std::string> statuses;
};

std::size_t occurrences(std::string text, std::string word) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

TEST_F(FindTest, HitsAgreeWithAnIndependentReaderPageByPage) {
  open(linesDocument({{{"Notes on notes", false, 160}, {"a NOTE, and another note.", false, 120}},
                      {{"nothing here", false, 160}},
                      {{"footnote", false, 160}, {"keynote notebook", false, 100}}}));
  canvas->callbacks().searchChanged = [&](const std::string& status) { statuses.push_back(status); };
  canvas->search().startSearch(u"note");
  EXPECT_TRUE(canvas->search().searching());
  ASSERT_TRUE(searchDone());

  std::vector<std::int64_t> expected;
  for (int page = 0; page < 3; ++page) {
    const std::size_t n = occurrences(tolvo_pdf::testing::popplerText(pdfBytes, page), "note");
    expected.insert(expected.end(), n, page);
  }
  EXPECT_EQ(canvas->search().searchResultPages(), expected);
  EXPECT_EQ(canvas->search().drawnMatchCount(), expected.size()) << "a finished search draws every hit";
  EXPECT_EQ(canvas->search().searchStatus(), "1 of 7");
  EXPECT_EQ(statuses.front(), "0 of 0 \u00B7 Searching 0/3\u2026");
  EXPECT_EQ(statuses.back(), "1 of 7");
  EXPECT_FALSE(canvas->search().searchResultLimitReached());
  EXPECT_FALSE(canvas->search().searchFailure());

  // Each hit covers its word: the box of the first hit holds the "N" of "Notes".
  const SearchHit& first = canvas->search().matches()[0];
  EXPECT_EQ(first.first, 0u);
  EXPECT_EQ(first.count, 4u);

  canvas->search().findNext(true);
  EXPECT_EQ(canvas->search().activeMatch(), 6);
  EXPECT_EQ(canvas->search().searchStatus(), "7 of 7");
  canvas->search().findNext(false);
  EXPECT_EQ(canvas->search().activeMatch(), 0);
  canvas->search().showSearchResultAtIndex(5);
  EXPECT_TRUE(inView(canvas->search().matches()[5])) << "the hit on the last page was scrolled to";
  EXPECT_ERROR(canvas->search().showSearchResultAtIndex(7), "Search result is unavailable");
  EXPECT_EQ(canvas->search().activeMatch(), 5);

  canvas->search().startSearch(u"zebra");
  ASSERT_TRUE(searchDone());
  EXPECT_EQ(canvas->search().searchStatus(), "No matches \u2014 text layer only");
  canvas->search().startSearch(u"");
  EXPECT_EQ(canvas->search().searchStatus(), "Find in document");
  EXPECT_EQ(canvas->search().searchResultCount(), 0u);
}

TEST_F(FindTest, QueriesAreCheckedAndANewSearchSupersedesTheOld) {
  open(linesDocument({{{"alpha alpha", false, 160}}, {{"alpha", false, 160}}, {{"beta alpha", false, 160}}}));
  const struct {
    std::u16string query;
    bool refused;
  } cases[] = {
      {std::u16string(256, u'a'), false}, {std::u16string(257, u'a'), true}, {std::u16string(u"al\0pha", 6), true}};
  for (const auto& c : cases) {
    canvas->search().startSearch(c.query);
    EXPECT_EQ(canvas->search().searchStatus() == kSearchQueryRefused, c.refused) << c.query.size();
    EXPECT_EQ(canvas->search().searching(), !c.refused);
    ASSERT_TRUE(searchDone());
  }

  // The first search is held on its queue; the second one starts before it delivers.
  {
    QueueLatch hold(*canvas->search().worker());
    canvas->search().startSearch(u"alpha");
    canvas->search().startSearch(u"beta");
    hold.release();
  }
  ASSERT_TRUE(searchDone());
  EXPECT_EQ(canvas->search().searchResultPages(), std::vector<std::int64_t>{2});
  EXPECT_EQ(canvas->search().searchStatus(), "1 of 1");

  // A new document drops the hits; the same pages as another document restart the running search.
  canvas->search().startSearch(u"alpha");
  {
    QueueLatch hold(*canvas->search().worker());
    auto again = std::make_shared<Document>(pdfBytes, "");
    canvas->adoptDocumentSnapshot(again, pageSizes(*again));
    EXPECT_TRUE(canvas->search().searching());
    hold.release();
  }
  ASSERT_TRUE(searchDone());
  EXPECT_EQ(canvas->search().searchResultCount(), 4u) << "the restarted search counts each hit once";
  canvas->closeDocument();
  EXPECT_EQ(canvas->search().searchResultCount(), 0u);
  EXPECT_EQ(canvas->search().searchStatus(), "Find in document");
}

TEST_F(FindTest, ASearchDoesNotWaitForTheEditorsWorker) {
  // A save or an opening may hold the editor's worker for long; the search has a queue of its own.
  open(linesDocument({{{"alpha", false, 160}}, {{"beta alpha", false, 160}}}));
  QueueLatch hold(*worker);
  canvas->search().startSearch(u"alpha");
  ASSERT_TRUE(searchDone());
  EXPECT_EQ(canvas->search().searchResultPages(), (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(canvas->search().searchStatus(), "1 of 2");
}

TEST_F(FindTest, TheHitLimitStopsTheSearchAndSaysSo) {
  // 3 pages of 380 hits each: the search stops during page 3 with 1000 hits.
  std::vector<std::vector<TextLine>> pages(3);
  for (auto& lines : pages)
    for (int row = 0; row < 10; ++row) lines.push_back({std::string(38, 'x'), false, 180.0 - row * 17});
  open(linesDocument(pages));
  canvas->search().startSearch(u"x");
  ASSERT_TRUE(runUntil([&] { return !canvas->search().searching(); }));
  EXPECT_EQ(canvas->search().searchResultCount(), kMaxSearchHits);
  EXPECT_EQ(canvas->search().drawnMatchCount(), kMaxSearchHits);
  EXPECT_TRUE(canvas->search().searchResultLimitReached());
  EXPECT_EQ(canvas->search().searchStatus(), "1 of 1000 \u00B7 Result limit reached");
}

// ---- Selection --------------------------------------------------------------------------------------------------

class SelectionTest : public PdfTextFixture {
 protected:
  void SetUp() override {
    PdfTextFixture::SetUp();
    open(linesDocument({{{"alpha beta gamma", false, 160},
                         {"abcde dcb", true, 130},
                         {"fghijk", true, 100},
                         {"qpq qq", true, 70},
                         {"last line here", false, 40}},
                        {{"   ", false, 100}}}));
  }
  std::u16string selected() const { return canvas->sourceText().selectedText().toStdU16String(); }
};

TEST_F(SelectionTest, ClicksSelectCharactersWordsAndLinesInEveryScript) {
  const struct {
    char32_t value;
    int nth;
    int clicks;
    std::u16string expected;
  } cases[] = {
      {U'e', 0, 2, u"beta"},  // a double click in the middle of a Latin word
      {U'l', 1, 1, u"l"},     // one click, one character
      // Arabic in its logical order, which the engine gives from the right: "رحب ابحرم".
      {0x062D, 0, 2, u"\u0631\u062D\u0628"},
      {0x0628, 1, 2, u"\u0627\u0628\u062D\u0631\u0645"},
      {0x0645, 0, 1, u"\u0645"},
      {0x559C, 0, 2, u"\u559C\u6B22"},  // a Chinese word, found by the dictionary
      {0x4E2D, 0, 1, u"\u4E2D"},
      {0xDE00, 0, 1, u"\U0001F600"},  // both halves of the pair
      {0xD83D, 0, 2, u"\U0001F600"},
      {U'a', 0, 3, u"alpha beta gamma"},  // three clicks, the line
      {0x6211, 0, 3, u"\u6211\u4EEC\u559C\u6B22\u4E2D\u56FD"},
  };
  for (const auto& c : cases) {
    press(characterPoint(0, characterIndex(0, c.value, c.nth)), c.clicks);
    ASSERT_TRUE(selectionLoaded());
    EXPECT_EQ(selected(), c.expected) << "U+" << std::hex << static_cast<std::uint32_t>(c.value) << " x" << c.clicks;
    EXPECT_EQ(canvas->sourceText().sourceTextSelection().phase, "selected");
  }
  EXPECT_EQ(canvas->statusText().rfind("Text selected", 0), 0u) << canvas->statusText();
}

TEST_F(SelectionTest, DragsExtendByUnitsAndTheStateFollows) {
  const int b = characterIndex(0, U'b');
  const int g = characterIndex(0, U'g');
  // A press while the page text still loads: the selection spans to the last drag point when it arrives.
  {
    QueueLatch hold(*worker);
    drag(characterPoint(0, b), characterPoint(0, g));
    EXPECT_EQ(canvas->sourceText().sourceTextSelection().phase, "loading");
    EXPECT_EQ(canvas->statusText().rfind("Loading selectable text", 0), 0u);
    hold.release();
  }
  ASSERT_TRUE(selectionLoaded());
  EXPECT_EQ(selected(), u"beta g");
  const SourceTextSelectionState state = canvas->sourceText().sourceTextSelection();
  EXPECT_TRUE(state.canHighlight && state.canSearch && state.canSupplyText);
  ASSERT_TRUE(state.rect);
  EXPECT_GT(state.rect->width, 20);
  const std::string identity = canvas->sourceText().sourceTextSelectionIdentity();

  // By words, backwards: the anchor keeps the end of its word.
  const int gamma = characterIndex(0, U'm');
  const QPointF second = widget(characterPoint(0, gamma));
  QMouseEvent down(QEvent::MouseButtonDblClick, second, canvas->mapToGlobal(second), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(canvas.get(), &down);
  QTest::mouseMove(canvas.get(), widget(characterPoint(0, characterIndex(0, U'l'))));
  QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, widget(characterPoint(0, characterIndex(0, U'l'))));
  EXPECT_EQ(selected(), u"alpha beta gamma");
  EXPECT_GT(canvas->sourceText().anchor(), canvas->sourceText().focus());
  EXPECT_NE(canvas->sourceText().sourceTextSelectionIdentity(), identity);

  // Empty space of a page with text, a page without text, and outside every page.
  press(at(0, {0.9, 0.95}));
  EXPECT_EQ(canvas->sourceText().anchor(), -1);
  EXPECT_EQ(canvas->sourceText().textStatus(), std::optional<std::string>(kDragOverTextStatus));
  EXPECT_EQ(canvas->sourceText().sourceTextSelection().phase, "idle");
  press(at(1, {0.5, 0.5}));
  ASSERT_TRUE(selectionLoaded());
  EXPECT_EQ(canvas->sourceText().textStatus(), std::optional<std::string>(kNoSelectableText));
  EXPECT_EQ(canvas->sourceText().sourceTextSelection().phase, "empty");
  press({2, 2});
  EXPECT_EQ(canvas->sourceText().selectionPage(), -1);
  EXPECT_FALSE(canvas->sourceText().selectionPending());
  EXPECT_ERROR(canvas->sourceText().beginTextSelectionAt({0, 0}, 3), "Invalid source selection unit");

  // Switching anchors reloads the page text on the next press; the same value changes nothing.
  press(characterPoint(0, b));
  ASSERT_TRUE(selectionLoaded());
  const auto text = canvas->sourceText().pageText();
  canvas->sourceText().setSourceTextAnchorsEnabled(false);
  EXPECT_EQ(canvas->sourceText().pageText(), text);
  canvas->sourceText().setSourceTextAnchorsEnabled(true);
  EXPECT_FALSE(canvas->sourceText().pageText());
  press(characterPoint(0, b));
  ASSERT_TRUE(selectionLoaded());
  EXPECT_EQ(canvas->sourceText().sourceAnchorDigest(), drawing::pageTextFingerprint(document->textSnapshot(0, {})));
}

// ---- Highlights and comments ------------------------------------------------------------------------------------

TEST_F(SelectionTest, AHighlightCoversTheSelectedGlyphs) {
  drag(characterPoint(0, characterIndex(0, U'b')), characterPoint(0, characterIndex(0, U'a', 2)));
  ASSERT_TRUE(selectionLoaded());
  ASSERT_EQ(selected(), u"beta");
  canvas->sourceText().highlightSelection();
  EXPECT_EQ(canvas->sourceText().sourceTextSelection().phase, "highlighting");
  EXPECT_TRUE(canvas->hasActiveDrawing());
  ASSERT_TRUE(runUntil([&] { return !canvas->sourceText().highlightPending(); }));
  EXPECT_EQ(canvas->sourceText().textStatus(), std::optional<std::string>(kTextHighlighted));
  ASSERT_EQ(canvas->drawingCount(), 1u);
  const Mark mark = canvas->drawingSnapshot()[0];
  EXPECT_EQ(mark.tool, Tool::textHighlight);
  // Every glyph of "beta" lies inside the highlight's bounds, and its neighbours' middles outside.
  const PageText text = document->textSnapshot(0, {});
  const int first = characterIndex(0, U'b');
  for (int i = first; i < first + 4; ++i) {
    const TextBox g = *text.characters[static_cast<std::size_t>(i)].box;
    EXPECT_LE(mark.bounds.left, g.left + 1e-6);
    EXPECT_GE(mark.bounds.right, g.right - 1e-6);
  }
  for (int i : {first - 2, first + 5}) {
    const TextBox g = *text.characters[static_cast<std::size_t>(i)].box;
    const double middle = (g.left + g.right) / 2;
    EXPECT_TRUE(middle < mark.bounds.left || middle > mark.bounds.right) << i;
  }
  EXPECT_EQ(canvas->sourceText().anchor(), -1);
  EXPECT_TRUE(canvas->canUndoDrawing());

  QImage shot = paintViewport(*canvas);
  saveScreenshot(shot, "pdftext-highlight");
}

// The canvas's own command: Ctrl+Shift+H and the "Highlight Selection" item of its menu highlight with the default
// style while there is a selection to highlight; a menu made before the selection went does nothing.
TEST_F(SelectionTest, TheHighlightCommandAndItsMenuItemFollowTheSelection) {
  showWindow();
  const Point from = characterPoint(0, characterIndex(0, U'b'));
  const Point to = characterPoint(0, characterIndex(0, U'a', 2));
  auto highlightItem = [&] {
    std::unique_ptr<QMenu> menu = canvas->canvasMenu(canvas.get());
    EXPECT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "Highlight Selection");
    EXPECT_EQ(menu->actions().front()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    return menu;
  };

  // No selection: the item is disabled and the key does nothing.
  EXPECT_FALSE(highlightItem()->actions().front()->isEnabled());
  QTest::keyClick(canvas.get(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(canvas->sourceText().highlightPending());

  // The key, with the selection.
  drag(from, to);
  ASSERT_TRUE(selectionLoaded());
  EXPECT_TRUE(highlightItem()->actions().front()->isEnabled());
  QTest::keyClick(canvas.get(), Qt::Key_H, Qt::ControlModifier);  // another combination is not the command
  EXPECT_FALSE(canvas->sourceText().highlightPending());
  QTest::keyClick(canvas.get(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(canvas->sourceText().highlightPending());
  ASSERT_TRUE(runUntil([&] { return !canvas->sourceText().highlightPending(); }));
  ASSERT_EQ(canvas->drawingCount(), 1u);
  const Mark mark = canvas->drawingSnapshot()[0];
  EXPECT_EQ(mark.tool, Tool::textHighlight);
  EXPECT_EQ(mark.style.red, kDefaultHighlightStyle.red);
  EXPECT_EQ(mark.style.green, kDefaultHighlightStyle.green);
  EXPECT_EQ(mark.style.blue, kDefaultHighlightStyle.blue);
  EXPECT_EQ(mark.style.opacity, kDefaultHighlightStyle.opacity);
  // The selection is consumed: the item is disabled again.
  EXPECT_FALSE(highlightItem()->actions().front()->isEnabled());

  // The menu item, with a new selection.
  drag(characterPoint(0, characterIndex(0, U'l', 1)), characterPoint(0, characterIndex(0, U'h', 1)));
  ASSERT_TRUE(selectionLoaded());
  highlightItem()->actions().front()->trigger();
  ASSERT_TRUE(runUntil([&] { return !canvas->sourceText().highlightPending(); }));
  EXPECT_EQ(canvas->drawingCount(), 2u);
  saveScreenshot(paintViewport(*canvas), "pdftext-highlight-command");

  // A menu opened on a selection that has gone since changes nothing.
  drag(from, to);
  ASSERT_TRUE(selectionLoaded());
  std::unique_ptr<QMenu> stale = highlightItem();
  canvas->sourceText().clearSourceTextSelection();
  stale->actions().front()->trigger();
  EXPECT_FALSE(canvas->sourceText().highlightPending());
  QTest::qWait(30);
  EXPECT_EQ(canvas->drawingCount(), 2u);
}

// A selection dragged past the viewport's edge scrolls the page by as far as the pointer went beyond it, so the
// text there comes into view and into the selection; back inside, nothing scrolls.
TEST_F(SelectionTest, DraggingPastTheEdgeScrollsTheSelectionAlong) {
  canvas->resize(600, 300);
  showWindow();
  ASSERT_GT(canvas->viewport().layout().pages[0].height, 300);
  ASSERT_EQ(canvas->viewport().origin().y, 0);
  const QPoint start = widget(characterPoint(0, characterIndex(0, U'a')));
  auto move = [&](QPoint to) {
    QMouseEvent event(QEvent::MouseMove, QPointF(to), canvas->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(canvas.get(), &event);
  };
  QTest::mousePress(canvas.get(), Qt::LeftButton, {}, start);
  ASSERT_TRUE(selectionLoaded());
  move({start.x(), 250});
  EXPECT_EQ(canvas->viewport().origin().y, 0);  // inside the viewport: no scroll

  move({start.x(), 360});  // 60 points below the bottom edge
  EXPECT_NEAR(canvas->viewport().origin().y, 60, 1e-9);
  // The pointer below the edge is nearest to the last line: the selection reaches it.
  EXPECT_GE(canvas->sourceText().focus(), characterIndex(0, U'l', 1));
  const QImage shot = paintViewport(*canvas);
  saveScreenshot(shot, "pdftext-autoscroll");

  move({start.x(), 200});
  EXPECT_NEAR(canvas->viewport().origin().y, 60, 1e-9);
  move({start.x(), -25});  // above the top edge: back up
  EXPECT_NEAR(canvas->viewport().origin().y, 35, 1e-9);
  QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, QPoint(start.x(), 100));
  EXPECT_FALSE(canvas->sourceText().active());

  // Another tool's drag past the edge does not scroll.
  canvas->setDrawingTool(Tool::pen);
  const double before = canvas->viewport().origin().y;
  QTest::mousePress(canvas.get(), Qt::LeftButton, {}, QPoint(200, 100));
  move({200, 360});
  QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, QPoint(200, 360));
  EXPECT_EQ(canvas->viewport().origin().y, before);
}

TEST_F(SelectionTest, AHighlightOvertakenByChangesEndsWithoutAMark) {
  const Point from = characterPoint(0, characterIndex(0, U'b'));
  const Point to = characterPoint(0, characterIndex(0, U'g'));

  // The marks change while the engine works: no mark, and a message that says why.
  canvas->drawingState().store().note(0, {0.8, 0.8, 0.85, 0.85}, "x", std::nullopt);
  canvas->drawingState().advanceRevision();
  drag(from, to);
  ASSERT_TRUE(selectionLoaded());
  {
    QueueLatch hold(*worker);
    canvas->sourceText().highlightSelection();
    canvas->undoDrawing();
    hold.release();
  }
  ASSERT_TRUE(runUntil([&] { return !canvas->sourceText().highlightPending(); }));
  EXPECT_EQ(canvas->drawingCount(), 0u);
  EXPECT_EQ(canvas->sourceText().sourceTextSelection().error, kDrawingsChangedHighlight);

  // A scroll of the wheel cancels the pointer interaction: the highlight is dropped and the canvas is not left
  // busy for ever.
  drag(from, to);
  ASSERT_TRUE(selectionLoaded());
  {
    QueueLatch hold(*worker);
    canvas->sourceText().highlightSelection();
    QWheelEvent wheel(QPointF(100, 100), canvas->mapToGlobal(QPointF(100, 100)), QPoint(0, -20), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas.get(), &wheel);
    hold.release();
  }
  ASSERT_TRUE(runUntil([&] { return !canvas->sourceText().highlightPending(); }));
  EXPECT_FALSE(canvas->hasActiveDrawing());
  EXPECT_EQ(canvas->drawingCount(), 0u);

  // A new selection while a highlight is pending drops its result silently.
  drag(from, to);
  ASSERT_TRUE(selectionLoaded());
  {
    QueueLatch hold(*worker);
    canvas->sourceText().highlightSelection();
    press(characterPoint(0, characterIndex(0, U'l')));
    hold.release();
  }
  ASSERT_TRUE(selectionLoaded());
  QTest::qWait(50);
  EXPECT_EQ(canvas->drawingCount(), 0u);
  EXPECT_EQ(canvas->sourceText().sourceTextSelection().error, "");

  // The same pages as another document: the highlight is asked for again; a new document forgets the page text.
  drag(from, to);
  ASSERT_TRUE(selectionLoaded());
  {
    QueueLatch hold(*worker);
    canvas->sourceText().highlightSelection();
    auto again = std::make_shared<Document>(pdfBytes, "");
    canvas->adoptDocumentSnapshot(again, pageSizes(*again));
    EXPECT_EQ(canvas->sourceText().textStatus(), std::optional<std::string>(kSnapshotUpdatedHighlight));
    EXPECT_FALSE(canvas->hasActiveDrawing());
    hold.release();
  }
  QTest::qWait(50);
  EXPECT_EQ(canvas->drawingCount(), 0u);
  canvas->closeDocument();
  EXPECT_EQ(canvas->sourceText().selectionPage(), -1);
  EXPECT_FALSE(canvas->sourceText().pageText());
  EXPECT_FALSE(canvas->sourceText().textStatus());
}

TEST_F(SelectionTest, ACommentIsAnchoredToItsTextAndFindsItAgain) {
  canvas->sourceText().setSourceTextAnchorsEnabled(true);
  drag(characterPoint(0, characterIndex(0, U'g')), characterPoint(0, characterIndex(0, U'a', 4)));
  ASSERT_TRUE(selectionLoaded());
  ASSERT_EQ(selected(), u"gamma");
  ASSERT_TRUE(canvas->sourceText().sourceCommentBounds());
  EXPECT_FALSE(canvas->sourceText().addCommentAtSourceSelection(QString()));
  EXPECT_FALSE(canvas->sourceText().addCommentAtSourceSelection(QString(kMaxCommentUnits + 1, u'c')));
  EXPECT_TRUE(canvas->sourceText().addCommentAtSourceSelection(QString(kMaxCommentUnits, u'c')));
  ASSERT_EQ(canvas->drawingCount(), 1u);
  const Mark comment = canvas->drawingSnapshot()[0];
  ASSERT_TRUE(comment.sourceAnchor);
  EXPECT_EQ(comment.sourceAnchor->count, 5u);
  EXPECT_EQ(canvas->sourceText().anchor(), -1) << "the selection is consumed";
  EXPECT_FALSE(canvas->sourceText().addCommentAtSourceSelection("again"));

  // The comment leads back to its text: the emphasis lies on "gamma", not on the comment's badge.
  std::vector<DiagnosticEvent> events;
  canvas->callbacks().diagnosticEvent = [&](const DiagnosticEvent& e) {
    if (e.kind == "source_anchor_navigation") events.push_back(e);
  };
  int calls = 0;
  bool answer = false;
  canvas->reveal().revealCommentSource(
      comment.id, [] { return true; },
      [&](bool ok) {
        ++calls;
        answer = ok;
      });
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
  QTest::qWait(30);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(answer);
  ASSERT_EQ(events.size(), 1u);
  const auto& fields = events[0].fields;
  EXPECT_NE(std::find(fields.begin(), fields.end(), std::pair<std::string, std::string>{"linked", "true"}),
            fields.end());
  ASSERT_TRUE(canvas->reveal().annotationFocus());
  const TextBox focus = canvas->reveal().annotationFocus()->box;
  const TextBox g = *document->textSnapshot(0, {}).characters[static_cast<std::size_t>(characterIndex(0, U'g'))].box;
  EXPECT_NEAR(focus.left, g.left, 1e-9);
  saveScreenshot(paintViewport(*canvas), "pdftext-comment-source");
  EXPECT_TRUE(runUntil([&] { return !canvas->reveal().annotationFocus(); })) << "the emphasis fades";

  // A second navigation while the first waits on the worker makes the first answer NO.
  std::vector<bool> answers;
  {
    QueueLatch hold(*worker);
    canvas->reveal().revealCommentSource(
        comment.id, [] { return true; }, [&](bool ok) { answers.push_back(ok); });
    canvas->reveal().revealCommentSource(
        comment.id, [] { return true; }, [&](bool ok) { answers.push_back(ok); });
    hold.release();
  }
  ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }));
  QTest::qWait(30);
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));

  // Without anchors the same kind of selection can be commented, unanchored.
  canvas->sourceText().setSourceTextAnchorsEnabled(false);
  drag(characterPoint(0, characterIndex(0, U'b')), characterPoint(0, characterIndex(0, U'a', 2)));
  ASSERT_TRUE(selectionLoaded());
  EXPECT_TRUE(canvas->sourceText().addCommentAtSourceSelection("plain"));
  EXPECT_FALSE(canvas->drawingSnapshot()[1].sourceAnchor);
}

TEST_F(SelectionTest, ARevealAnswersOnceAlsoWhenTheCanvasHasGone) {
  canvas->sourceText().setSourceTextAnchorsEnabled(true);
  drag(characterPoint(0, characterIndex(0, U'g')), characterPoint(0, characterIndex(0, U'a', 4)));
  ASSERT_TRUE(selectionLoaded());
  ASSERT_TRUE(canvas->sourceText().addCommentAtSourceSelection("gone"));
  const drawing::MarkId id = canvas->drawingSnapshot()[0].id;
  std::vector<bool> answers;
  {
    QueueLatch hold(*worker);
    canvas->reveal().revealCommentSource(
        id, [] { return true; }, [&](bool ok) { answers.push_back(ok); });
    canvas.reset();
    hold.release();
  }
  ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
  QTest::qWait(30);
  EXPECT_EQ(answers, std::vector<bool>{false});
}

TEST_F(SelectionTest, RevealsAreGuardedAgainstScrollsAndAuthorisation) {
  canvas->setZoomValue(4);
  ASSERT_TRUE(waitForTiles(*canvas));
  const TextBox box{0.1, 0.6, 0.3, 0.7};
  EXPECT_ERROR(canvas->reveal().revealAnnotationOnPage(2, box), "Annotation page changed");
  EXPECT_TRUE(canvas->reveal().revealAnnotationOnPage(1, box));
  const viewer::Box shown = viewer::textBoxToView(canvas->viewport().layout().pages[1], 0, box);
  EXPECT_GT(canvas->viewport().origin().y, canvas->viewport().layout().pages[0].height);
  EXPECT_GE(shown.y, canvas->viewport().visible().y);
  EXPECT_LE(shown.y + shown.height, canvas->viewport().visible().y + canvas->viewport().visible().height);
  ASSERT_TRUE(canvas->reveal().annotationFocus());

  // An authorisation that turns NO after the scroll: the answer is NO, the scroll stays.
  canvas->scrollTo({0, 0});
  int asked = 0;
  const bool revealed = canvas->reveal().revealCurrentAnnotationOnPage(1, box, [&] { return ++asked <= 1; });
  EXPECT_FALSE(revealed);
  EXPECT_GT(canvas->viewport().origin().y, 0);

  // The user scrolls while the anchored text is looked up: NO.
  canvas->sourceText().setSourceTextAnchorsEnabled(true);
  canvas->scrollTo({0, 0});
  drag(characterPoint(0, characterIndex(0, U'g')), characterPoint(0, characterIndex(0, U'a', 4)));
  ASSERT_TRUE(selectionLoaded());
  ASSERT_TRUE(canvas->sourceText().addCommentAtSourceSelection("scrolled"));
  std::vector<bool> answers;
  {
    QueueLatch hold(*worker);
    canvas->reveal().revealCommentSource(
        canvas->drawingSnapshot()[0].id, [] { return true; }, [&](bool ok) { answers.push_back(ok); });
    canvas->scrollTo({0, 30});
    hold.release();
  }
  ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<bool>{false});
}

TEST_F(SelectionTest, AReviewTapePreviewLastsUntilTheMarksChange) {
  canvas->setDrawingTool(Tool::tape);
  drag(at(0, {0.1, 0.5}), at(0, {0.6, 0.5}));
  ASSERT_EQ(canvas->drawingCount(), 1u);
  canvas->setDrawingTool(Tool::pen);
  drag(at(0, {0.1, 0.8}), at(0, {0.6, 0.85}));
  ASSERT_EQ(canvas->drawingCount(), 2u);
  const std::vector<Mark> marks = canvas->drawingSnapshot();
  EXPECT_FALSE(canvas->reveal().previewReviewTape(marks[1].id, true)) << "a pen stroke";
  ASSERT_TRUE(canvas->reveal().previewReviewTape(marks[0].id, true));
  EXPECT_TRUE(canvas->reveal().reviewTapeRevealed());
  EXPECT_FALSE(canvas->drawingSnapshot()[0].tapeRevealed) << "the stored mark stays";
  // Deleting stands aside while the Tape is under review, as cutting does.
  const std::vector<drawing::MarkId> pen{marks[1].id};
  canvas->drawingSelection().selectDrawingIds(pen);
  canvas->selectionCommands().deleteSelectedDrawing();
  EXPECT_EQ(canvas->drawingCount(), 2u);
  ASSERT_TRUE(canvas->reveal().reviewTapeActive());
  saveScreenshot(paintViewport(*canvas), "pdftext-review-tape");
  drag(at(0, {0.1, 0.2}), at(0, {0.6, 0.25}));
  EXPECT_FALSE(canvas->reveal().reviewTapeActive());
}

TEST_F(FindTest, HitsAndSelectionArePaintedOverThePage) {
  open(linesDocument({{{"alpha beta alpha", false, 160}, {"gamma alpha", false, 120}}}));
  canvas->search().startSearch(u"alpha");
  ASSERT_TRUE(searchDone());
  ASSERT_EQ(canvas->search().searchResultCount(), 3u);
  canvas->search().showSearchResultAtIndex(1);
  const QImage shot = paintViewport(*canvas);
  saveScreenshot(shot, "pdftext-search-hits");
  // The active hit is orange, another hit yellow: sample the middle of each hit's first box.
  auto colourAt = [&](std::size_t hit) {
    const SearchHit& h = canvas->search().matches()[hit];
    const viewer::Box view = viewer::textBoxToView(canvas->viewport().layout().pages[0], 0, h.boxes[0]);
    const Point origin = canvas->viewport().origin();
    const double ratio = shot.devicePixelRatio();
    return shot.pixelColor(static_cast<int>((view.x - origin.x + 1) * ratio),
                           static_cast<int>((view.y - origin.y + view.height / 2) * ratio));
  };
  const QColor active = colourAt(1), other = colourAt(2);
  EXPECT_GT(active.red(), 200);
  EXPECT_LT(active.green(), other.green()) << "orange is less green than yellow";
  EXPECT_LT(active.blue(), 190);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
