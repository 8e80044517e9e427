#include <QPainter>
#include <QTest>

#include "TextFixture.h"
#include "platform/canvas/text/PageTextGeometry.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Tool;

class PageTextTest : public TextCanvasTest {
 protected:
  /// Clicks page `page` at a unit point with the text tool and ordinary page text on.
  void clickPageText(int page, Point unit) {
    canvas->switches().usesOrdinaryPageText = true;
    canvas->setDrawingTool(Tool::textBox);
    press(at(page, unit));
    release(at(page, unit));
  }
  /// Enough paragraphs to fill `pages` pages of 300 × 400 points at the default size.
  static QString longText(int pages) {
    QString text;
    for (int i = 0; i < 13 * pages; ++i) text += QString("Line %1 of the text that keeps on flowing\n").arg(i);
    return text;
  }
  /// The caret of the open page edit, in canvas widget coordinates, through the text view whose page holds it.
  QRectF caretOnScreen() const {
    for (TolvoPDFEditingTextView* view : canvas->richTextEditor()->pageTextViews()) {
      view->layout().ensureLayout();
      const std::optional<ContainerRect> rect = view->layout().caretRect(view->editing().selection().location);
      if (rect && rect->container == view->container()) return view->transform().mapRect(rect->rect);
    }
    return {};
  }
  /// The character at a point of continuation paper `paper`, in fractions of its flow region.
  qsizetype indexOnPaper(std::size_t paper, double across, double down) const {
    TolvoPDFEditingTextView* view =
        canvas->richTextEditor()->pageTextViews().at(canvas->richText().editedStory()->regions.size() + paper);
    view->layout().ensureLayout();
    const text::FlowRegion region = canvas->richText().addedPapers().at(paper).bounds;
    return view->layout().indexAt(view->container(), QPointF(region.width * across, region.height * down));
  }
  void select(qsizetype location, qsizetype length = 0) {
    canvas->richTextEditor()->editing().setSelection({location, length});
  }
  qsizetype textLength() const { return canvas->richTextEditor()->textView()->textStorage().string().length(); }
  /// Scrolls the caret to the middle of the viewport.
  void centreCaret() {
    const Point origin = canvas->viewport().origin();
    const QPointF caret = caretOnScreen().center();
    canvas->scrollTo({origin.x + caret.x() - canvas->width() / 2.0, origin.y + caret.y() - canvas->height() / 2.0});
  }
  /// The top edge of continuation paper `paper` in widget coordinates.
  double paperTopOnScreen(std::size_t paper) const {
    return canvas->richText().paperRects().at(paper).y - canvas->viewport().origin().y;
  }
  /// Fills the story's page and `papers` continuation papers to the last line that fits, with the caret at the end.
  void fillPapers(std::size_t papers) {
    TolvoPDFRichTextEditor* editor = canvas->richTextEditor();
    QString text;
    for (int i = 0; canvas->richText().addedPapers().size() <= papers; ++i) {
      ASSERT_LT(i, 200);
      text += QString("Line %1 of the text\n").arg(i);
      editor->editing().selectAll();
      editor->editing().insertText(text);
      settle();
    }
    text.chop(text.length() - text.lastIndexOf(u'L'));
    editor->editing().selectAll();
    editor->editing().insertText(text);
    settle();
    ASSERT_EQ(canvas->richText().addedPapers().size(), papers);
  }
};

// A click starts a story at the clicked height; typed text is committed synchronously through the owner, whose
// new presentation advances the drawing revision and shows the text, with the editor closed.
TEST_F(PageTextTest, TypedTextIsCommittedAndShown) {
  showWithCatalog(2);
  clickPageText(0, {0.5, 0.25});
  ASSERT_TRUE(canvas->richText().editingPageText());
  const auto story = canvas->richText().editedStory();
  ASSERT_EQ(story->regions.size(), 2u);  // the clicked page below the point, then all of page 2
  EXPECT_EQ(story->regions[0].bounds.y, 100);
  EXPECT_EQ(story->regions[0].bounds.x, 24);
  EXPECT_EQ(story->regions[1].bounds.height, 400 - 48);
  type("Hello page");
  const std::uint64_t revision = canvas->drawingRevision();

  CompletionLog log;
  QTest::keyClick(editorSurface(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_FALSE(canvas->editingRichText());
  EXPECT_EQ(owner->syncCommits, 1);
  EXPECT_GT(canvas->drawingRevision(), revision);
  ASSERT_NE(canvas->pageTextPresentation(), nullptr);
  EXPECT_TRUE(canvas->pageTextPresentation()->hasTextOnPage(0));
  EXPECT_EQ(owner->catalog.page(0).story->text.plainText(), "Hello page");
  saveScreenshot(paintViewport(*canvas), "page_text_committed");

  // Clicking the story again opens it as it is; an unchanged commit asks nothing of the owner.
  clickPageText(0, {0.5, 0.3});
  ASSERT_TRUE(canvas->richText().editingPageText());
  EXPECT_EQ(canvas->richText().editedStory()->id, owner->catalog.page(0).story->id);
  EXPECT_TRUE(canvas->commitRichTextEditing(log.completion()));
  EXPECT_EQ(owner->syncCommits, 1);
  EXPECT_EQ(log.calls, std::vector<bool>{true});
}

// Text past the story's last region gets continuation papers of the paper's flow region as it grows and loses
// them as it shrinks; committed, the papers become catalog pages, the text is all visible afterwards and no
// "page_text" issue is reported; the completion fires once.
TEST_F(PageTextTest, OverflowOntoNewPaperIsCommittedAndVisible) {
  showWithCatalog(1);
  clickPageText(0, {0.5, 0.1});
  ASSERT_TRUE(canvas->richText().editingPageText());
  const double height = canvas->viewport().layout().height;
  TolvoPDFRichTextEditor* editor = canvas->richTextEditor();
  editor->editing().insertText(longText(2));
  settle();
  const std::size_t papers = canvas->richText().addedPapers().size();
  ASSERT_GE(papers, 1u);
  EXPECT_FALSE(editor->hasPageOverflow());
  EXPECT_GT(canvas->viewport().layout().height, height);
  ASSERT_EQ(canvas->richText().paperRects().size(), papers);
  const drawing::PageTextPaper paper = canvas->richText().addedPapers().front();
  const double m = pageTextMargin(paper.size);
  EXPECT_EQ(paper.bounds.x, m);
  EXPECT_EQ(paper.bounds.width, paper.size.width - 2 * m);
  // The editor's continuation pages are the paper's flow region, not the whole paper.
  EXPECT_EQ(editor->pageTextViews().back()->layout().container(editor->pageTextViews().back()->container()).width,
            paper.bounds.width);
  saveScreenshot(canvas->grab().toImage(), "page_text_continuation_editing");

  // Shrinking removes papers again, growing brings them back.
  editor->editing().selectAll();
  editor->editing().insertText("short");
  settle();
  EXPECT_TRUE(canvas->richText().addedPapers().empty());
  EXPECT_EQ(canvas->viewport().layout().height, height);
  editor->editing().selectAll();
  editor->editing().insertText(longText(2) + "The end");
  settle();
  ASSERT_EQ(canvas->richText().addedPapers().size(), papers);

  CompletionLog log;
  EXPECT_FALSE(canvas->commitRichTextEditing(log.completion()));
  EXPECT_TRUE(canvas->committingPageText());
  ASSERT_TRUE(runUntil([&] { return !log.calls.empty(); }));
  settle();
  EXPECT_EQ(log.calls, std::vector<bool>{true});
  EXPECT_EQ(owner->continuationCommits, 1);
  EXPECT_EQ(owner->catalog.pageCount(), 1 + papers);
  EXPECT_EQ(canvas->pageCount(), static_cast<std::int64_t>(1 + papers));
  const auto presentation = canvas->pageTextPresentation();
  ASSERT_NE(presentation, nullptr);
  EXPECT_FALSE(presentation->incomplete());
  for (std::size_t i = 0; i <= papers; ++i) EXPECT_TRUE(presentation->hasTextOnPage(i)) << i;
  const auto& story = *owner->catalog.page(papers).story;
  EXPECT_EQ(story.regions.back().bounds.width, paper.bounds.width);
  ASSERT_TRUE(waitForTiles(*canvas));
  canvas->scrollTo({0, canvas->viewport().layout().pages[papers].y});
  const QImage shot = paintViewport(*canvas);
  saveScreenshot(shot, "page_text_continuation_committed");
  settle();
  const std::vector<std::string> issues = canvas->presentationIssues();
  EXPECT_EQ(std::count(issues.begin(), issues.end(), "page_text"), 0);

  // The Zoom View pane over a page that was continuation paper shows the text committed there.
  canvas->zoomView().setZoomRegion(editor::ZoomRegion{static_cast<std::int32_t>(papers), {0.05, 0.05, 0.95, 0.5}});
  QImage pane(540, 360, QImage::Format_ARGB32_Premultiplied);
  pane.fill(Qt::white);
  {
    QPainter painter(&pane);
    canvas->drawZoomDrawingOverlayInRect(painter, QRectF(pane.rect()));
  }
  saveScreenshot(pane, "zoom_view_continuation_paper");
  int ink = 0;
  for (int y = 0; y < pane.height(); ++y) {
    for (int x = 0; x < pane.width(); ++x) ink += qGray(pane.pixel(x, y)) < 128;
  }
  EXPECT_GT(ink, 500);
}

// The caret on the empty line after a final line feed is revealed like any other: the line feed that fills the
// page puts that line on continuation paper below the viewport, and the canvas scrolls until it stands 16 points
// above the bottom.
TEST_F(PageTextTest, ALineFeedAtTheBottomScrollsTheEmptyLineIntoView) {
  showWithCatalog(1);
  clickPageText(0, {0.5, 0.1});
  ASSERT_TRUE(canvas->richText().editingPageText());
  for (int i = 0; i < 40 && canvas->viewport().origin().y == 0; ++i) {
    type("Line");
    QTest::keyClick(editorSurface(), Qt::Key_Return);
    settle();
  }
  ASSERT_GT(canvas->viewport().origin().y, 0);
  EXPECT_EQ(canvas->richText().addedPapers().size(), 1u);
  TolvoPDFRichTextEditor* editor = canvas->richTextEditor();
  TolvoPDFEditingTextView* view = editor->textView();
  const qsizetype caret = view->editing().selection().location;
  EXPECT_EQ(caret, view->textStorage().string().length());
  EXPECT_TRUE(view->textStorage().string().endsWith(u'\n'));
  const std::optional<ContainerRect> rect = view->layout().caretRect(caret);
  ASSERT_TRUE(rect);
  const QRectF shown = view->transform().mapRect(rect->rect);
  EXPECT_NEAR(shown.bottom(), canvas->height() - 16, 0.5);
  saveScreenshot(canvas->grab().toImage(), "page_text_caret_revealed");
}

// Zooming, and a viewport width change in fit mode, while the caret stands on continuation paper keep that point of
// the paper under the viewport's centre: the paper counts as a page of its own for the place that is held.
TEST_F(PageTextTest, ZoomOverContinuationPaperKeepsTheCaretInPlace) {
  showWithCatalog(1);
  clickPageText(0, {0.5, 0.1});
  canvas->richTextEditor()->editing().insertText(longText(3));
  settle();
  ASSERT_GE(canvas->richText().addedPapers().size(), 2u);
  select(indexOnPaper(0, 0.5, 0.5));
  centreCaret();
  // The caret's offset from the viewport's centre scales with the zoom (the strip may be too narrow to scroll).
  const auto expectHeld = [&](const std::function<void()>& change) {
    const QPointF before = caretOnScreen().center() - QPointF(canvas->width() / 2.0, canvas->height() / 2.0);
    const double zoom = canvas->zoom();
    change();
    const QPointF after = caretOnScreen().center() - QPointF(canvas->width() / 2.0, canvas->height() / 2.0);
    const double ratio = canvas->zoom() / zoom;
    EXPECT_NEAR(after.x(), before.x() * ratio, 1) << zoom << " to " << canvas->zoom();
    EXPECT_NEAR(after.y(), before.y() * ratio, 1) << zoom << " to " << canvas->zoom();
  };
  ASSERT_NEAR(caretOnScreen().center().y(), canvas->height() / 2.0, 1);
  saveScreenshot(canvas->grab().toImage(), "page_text_paper_before_zoom");
  expectHeld([&] { canvas->setZoomValue(canvas->zoom() * 1.6); });
  saveScreenshot(canvas->grab().toImage(), "page_text_paper_after_zoom");
  expectHeld([&] { canvas->setZoomValue(canvas->zoom() / 3); });
  expectHeld([&] { canvas->fitWidth(); });
  const double zoom = canvas->zoom();
  expectHeld([&] {
    canvas->resize(canvas->width() - 120, canvas->height());
    settle();
  });
  EXPECT_LT(canvas->zoom(), zoom);
  EXPECT_FALSE(canvas->tiles().renderError());
}

// Typing that brings a new paper while zoomed in leaves the paper the user writes on where it was on screen; deleting
// the line that stood alone on the last paper, with the view held on it, ends on the bottom of the paper before.
TEST_F(PageTextTest, TypingThatAddsOrRemovesPaperKeepsThePlace) {
  showWithCatalog(1);
  clickPageText(0, {0.5, 0.1});
  canvas->setZoomValue(2.5);
  fillPapers(1);
  select(indexOnPaper(0, 0.5, 0.5));
  centreCaret();
  const double top = paperTopOnScreen(0);
  for (int i = 0; i < 8 && canvas->richText().addedPapers().size() == 1; ++i) {
    QTest::keyClick(editorSurface(), Qt::Key_Return);
    settle();
  }
  ASSERT_EQ(canvas->richText().addedPapers().size(), 2u);
  EXPECT_NEAR(paperTopOnScreen(0), top, 0.5);
  const QRectF caret = caretOnScreen();
  EXPECT_GT(caret.top(), 0);
  EXPECT_LT(caret.bottom(), canvas->height());

  // The line feeds pushed text onto the second paper; the view is centred on its end, and that text goes again.
  const qsizetype end = textLength();
  select(end);
  centreCaret();
  ASSERT_GT(canvas->viewport().centre().y, canvas->richText().paperRects()[1].y);
  const double height = canvas->viewport().layout().height;
  saveScreenshot(canvas->grab().toImage(), "page_text_before_paper_removed");
  const qsizetype from = indexOnPaper(1, 0, 0) - 1;
  select(from, end - from);
  std::vector<std::string> statuses;
  canvas->callbacks().statusChanged = [&](std::int64_t, std::int64_t, const std::string& status, double) {
    statuses.push_back(status);
  };
  QTest::keyClick(editorSurface(), Qt::Key_Backspace);
  settle();
  ASSERT_EQ(canvas->richText().addedPapers().size(), 1u);
  for (const std::string& status : statuses) EXPECT_EQ(status.find("Could not render"), std::string::npos) << status;
  EXPECT_LT(canvas->viewport().layout().height, height);
  // The bottom of the paper left takes the viewport's centre, as far as the end of the strip allows.
  const viewer::Box last = canvas->richText().paperRects()[0];
  const double bottom = last.y + last.height;
  const double room = canvas->viewport().contentHeight() - canvas->height();
  EXPECT_NEAR(canvas->viewport().origin().y, std::clamp(bottom - canvas->height() / 2.0, 0.0, room), 0.5);
  EXPECT_GT(caretOnScreen().top(), 0);
  EXPECT_LT(caretOnScreen().bottom(), canvas->height());
  saveScreenshot(canvas->grab().toImage(), "page_text_after_paper_removed");
}

// Papers go between the story's last page and the next one, which holds a story of its own; a view held on that
// next page keeps it in place on screen when typing brings another paper.
TEST_F(PageTextTest, APageBeyondThePapersStaysInPlace) {
  showWithCatalog(4);
  clickPageText(1, {0.5, 0.1});
  type("Page two's own text");
  QTest::keyClick(editorSurface(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_FALSE(canvas->editingRichText());
  clickPageText(0, {0.5, 0.1});
  ASSERT_EQ(canvas->richText().editedStory()->regions.size(), 1u);
  canvas->setZoomValue(0.5);
  fillPapers(1);
  select(textLength());
  const auto nextPageTop = [&] { return canvas->viewport().layout().pages[1].y - canvas->viewport().origin().y; };
  canvas->scrollTo({0, canvas->viewport().layout().pages[1].y + 50 - canvas->height() / 2.0});
  const double top = nextPageTop();
  ASSERT_NEAR(top, canvas->height() / 2.0 - 50, 0.5);
  for (int i = 0; i < 8 && canvas->richText().addedPapers().size() == 1; ++i) {
    QTest::keyClick(editorSurface(), Qt::Key_Return);
    settle();
  }
  ASSERT_EQ(canvas->richText().addedPapers().size(), 2u);
  EXPECT_NEAR(nextPageTop(), top, 0.5);
  EXPECT_GT(nextPageTop() - (canvas->richText().paperRects()[1].y - canvas->viewport().origin().y), 0);
  saveScreenshot(canvas->grab().toImage(), "page_text_page_beyond_papers");
}

// Without a continuation hook the overflow stays in the editor and commit refuses, keeping the edit open.
TEST_F(PageTextTest, OverflowWithoutContinuationHostRefusesCommit) {
  showWithCatalog(1);
  canvas->setCommitPageTextContinuation({});
  clickPageText(0, {0.5, 0.5});
  canvas->richTextEditor()->editing().insertText(longText(2));
  settle();
  EXPECT_TRUE(canvas->richText().addedPapers().empty());
  CompletionLog log;
  EXPECT_FALSE(canvas->commitRichTextEditing(log.completion()));
  EXPECT_EQ(log.calls, std::vector<bool>{false});
  EXPECT_TRUE(canvas->editingRichText());
  EXPECT_NE(canvas->statusText().find("Text needs more page space than this host supports"), std::string::npos);
}

// The opening refusals, in their order, each leaving the canvas without an edit.
TEST_F(PageTextTest, OpeningRefusals) {
  showWithCatalog(1);
  struct Case {
    std::function<void()> arrange;
    std::int64_t page;
    Point point;
    const char* message;
  };
  const Case cases[] = {
      {[&] { canvas->switches().pageTextEditingEnabled = false; },
       0,
       {10, 10},
       "Create an autosaved document before using page text"},
      {[&] { canvas->switches().pageTextEditingEnabled = true; },
       1,
       {10, 10},
       "Page text requires an attached catalog owner"},
      {[] {}, 0, {-1, 10}, "Text position is outside the page"},
      {[] {}, 0, {10, 401}, "Text position is outside the page"},
  };
  for (const Case& c : cases) {
    c.arrange();
    EXPECT_FALSE(canvas->beginPageTextEditingOnPage(c.page, c.point));
    EXPECT_FALSE(canvas->editingRichText());
    EXPECT_NE(canvas->statusText().find(c.message), std::string::npos) << c.message;
  }
  canvas->setCommitPageText({});
  EXPECT_FALSE(canvas->beginPageTextEditingOnPage(0, {10, 10}));
  EXPECT_NE(canvas->statusText().find("Page text requires an attached catalog owner"), std::string::npos);
}

// A presentation of another page count or geometry is refused and the old one stays.
TEST_F(PageTextTest, ForeignPresentationIsRefused) {
  showWithCatalog(2);
  const auto before = canvas->pageTextPresentation();
  std::vector<drawing::CatalogPage> pages;
  for (std::size_t i = 0; i < 2; ++i) pages.push_back(owner->catalog.page(i));
  pages[1].size = {300, 401};
  drawing::PageCatalog other(pages, drawing::kCatalogHistoryLimits, drawing::DrawingAdmission::standard);
  EXPECT_ERROR(canvas->adoptPageTextPresentation(std::make_shared<TolvoPDFPageTextPresentation>(other)),
               "Text catalog geometry differs from canvas");
  pages.pop_back();
  drawing::PageCatalog shorter(pages, drawing::kCatalogHistoryLimits, drawing::DrawingAdmission::standard);
  EXPECT_ERROR(canvas->adoptPageTextPresentation(std::make_shared<TolvoPDFPageTextPresentation>(shorter)),
               "Text catalog page count differs from canvas");
  EXPECT_EQ(canvas->pageTextPresentation(), before);
}

// New stories share the 256 regions with the other stories, so that committing one never pushes another out.
TEST(PageTextGeometry, NewStoryRegionsStayWithinTheSharedLimit) {
  drawing::CatalogPageList pages;
  for (int i = 0; i < 300; ++i) {
    auto page = std::make_shared<drawing::CatalogPage>();
    page->id = drawing::newPageId();
    page->size = {300, 400};
    pages.push_back(page);
  }
  struct Case {
    std::size_t clicked;
    std::size_t others;
    std::size_t regions;
  };
  const Case cases[] = {{0, 0, 256}, {0, 250, 6}, {295, 0, 5}, {10, 255, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(newStoryRegions(pages, c.clicked, {10, 10}, c.others).size(), c.regions) << c.clicked << " " << c.others;
  }
  EXPECT_ERROR(newStoryRegions(pages, 0, {10, 10}, 256), "Text exceeds the current native limit of 256 page regions");
  // The region starts at the click, but keeps at least 24 points of height.
  const auto near = newStoryRegions(pages, 0, {10, 399}, 255);
  EXPECT_EQ(near[0].bounds.y, 400 - 24 - 24);
  EXPECT_EQ(near[0].bounds.height, 24);
}

// An anchor taken with n papers after page k is carried over to m papers: pages beyond the papers stay the same
// page, a paper that goes away gives way to the bottom of the last one left, everything else keeps its index.
TEST(PageTextGeometry, AnchorsFollowThePapers) {
  struct Case {
    std::uint64_t page;
    std::size_t before, now;
    std::uint64_t expected;
    double fractionY;
  };
  const Case cases[] = {
      {7, 3, 1, 5, 0.4},                     // a page beyond the papers moves up with them
      {4, 1, 3, 6, 0.4},                     // and down
      {5, 3, 1, 3, 1},                       // the last of the removed papers: the bottom of the last paper left
      {4, 3, 1, 3, 1},   {3, 3, 1, 3, 0.4},  // a paper that stays
      {1, 3, 1, 1, 0.4},                     // a page before them
      {2, 3, 1, 2, 0.4},                     // the story's last page
      {4, 2, 0, 2, 1},                       // no paper left: the bottom of the story's last page
      {5, 2, 0, 3, 0.4}, {9, 2, 2, 9, 0.4},  // the same papers change nothing
  };
  for (const Case& c : cases) {
    viewer::ZoomAnchor anchor{c.page, {0.3, 0.4}, {100, 200}};
    carryAnchorAcrossPapers(anchor, 2, c.before, c.now);
    EXPECT_EQ(anchor.page, c.expected) << c.page << " " << c.before << "→" << c.now;
    EXPECT_EQ(anchor.pageFraction.y, c.fractionY) << c.page;
    EXPECT_EQ(anchor.pageFraction.x, 0.3);
    EXPECT_EQ(anchor.viewportOffset.y, 200);
  }
}

// Ruled continuation paper drawn at low zoom skips lines so that neighbours stay 2 view points apart.
TEST(PageTextGeometry, PaperLinesStayApartAtLowZoom) {
  drawing::PageTextPaper paper;
  paper.size = {300, 400};
  paper.paper.kind = 1;
  paper.paper.spacing = 4;  // one view point at zoom 0.25
  paper.paper.margin = 22;  // lines fall on whole pixel rows
  paper.paper.lineWidth = 4;
  paper.paper.background = {1, 1, 1};
  paper.paper.line = {0, 0, 0};
  const double zoom = 0.25;
  QImage image(75, 100, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  drawContinuationPaper(painter, paper, {0, 0, 75, 100}, 0, zoom, QRectF(image.rect()));
  painter.end();
  saveScreenshot(image, "page_text_paper_low_zoom");
  int dark = 0;
  for (int y = 0; y < image.height(); ++y) dark += qGray(image.pixel(37, y)) < 128;
  // Every second line of the 89 is drawn: about 45 dark rows with light ones between, not a solid block.
  EXPECT_GT(dark, 35);
  EXPECT_LT(dark, 60);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
