// Committed page text: layout of a catalog's stories, failed stories, the resident budget, reuse, links and drawing.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <stdexcept>
#include <thread>

#include "QtFixture.h"
#include "core/archive/catalog/PageCatalog.h"
#include "core/base/Error.h"
#include "core/drawing/viewer/PageLayout.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"

namespace tolvo_pdf::macos {
namespace {

using drawing::CatalogPage;
using drawing::PageCatalog;
using drawing::PageTextRegion;

// Sides and offsets are sums of powers of two, so that both drawing paths compute the same transforms exactly.
constexpr PageSize kPage{256, 384};
// Ends at (224, 304) on the 256 by 384 page, so it keeps clear of every page edge.
constexpr text::FlowRegion kRegion{32, 48, 192, 256};

// Each call draws a new id. Regions refer to pages by id, so two pages of a catalog must never
// share one.
CatalogPage paperPage(PageSize size = kPage) {
  return {.id = drawing::newPageId(),
          .size = size,
          .backing = PaperTemplate{.kind = 0, .spacing = 24, .margin = 24, .lineWidth = 0.5}};
}

PageCatalog paperCatalog(std::size_t pages) {
  std::vector<CatalogPage> list;
  for (std::size_t i = 0; i < pages; ++i) list.push_back(paperPage());
  return PageCatalog(std::move(list), drawing::kCatalogHistoryLimits, drawing::DrawingAdmission::standard);
}

text::Run run(std::string content, text::CharacterStyle style = {}) { return {std::move(content), std::move(style)}; }

text::RichText plain(const std::string& content) {
  return text::RichText::fromParagraphs({text::Paragraph(text::ParagraphStyle{}, {run(content)})});
}

/// Bold, colour, a link at the very start, a numbered list, a ticked checklist item and Arabic.
text::RichText richStory() {
  text::CharacterStyle link;
  link.link = "https://example.org/start";
  link.underline = true;
  text::CharacterStyle bold;
  bold.bold = true;
  bold.color = {0.8, 0.1, 0.1, 1};
  text::ParagraphStyle numbered;
  numbered.listKind = text::ListKind::numbered;
  // Both numbered paragraphs carry this id, which ties them to one list.
  numbered.listId = 7;
  text::ParagraphStyle checklist;
  checklist.listKind = text::ListKind::checklist;
  checklist.checked = true;
  // Order and length matter to the tests: the link comes first, so it starts at the region's top
  // left corner, and the whole is long enough to run from kRegion onto a second page.
  return text::RichText::fromParagraphs({
      text::Paragraph({},
                      {run("Link", link), run(" then "), run("bold red words", bold), run(" that wrap onto a line.")}),
      text::Paragraph(numbered, {run("First numbered item")}),
      text::Paragraph(numbered, {run("Second numbered item")}),
      text::Paragraph(checklist, {run("Ticked task")}),
      text::Paragraph({}, {run("مرحبا بالعالم، هذا نص عربي")}),
      text::Paragraph({}, {run("The rest flows onto the next page and keeps flowing for a while longer.")}),
  });
}

// The fill is needed because a new QImage has undefined pixels, and inkOf counts whatever is not
// transparent.
QImage blank(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

/// Pixels that are not transparent, and their bounds.
struct Ink {
  int count = 0;
  QRect bounds;
};
Ink inkOf(const QImage& image) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    // Reading the row as QRgb requires 32 bits per pixel, which the format used by blank provides.
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) == 0) continue;
      ++ink.count;
      // The bounds start as a null rectangle, and uniting that with a pixel yields just the pixel,
      // so the first one found needs no special case.
      ink.bounds |= QRect(x, y, 1, 1);
    }
  }
  return ink;
}

/// Where an editing view shows a region's container on a page drawn at `box` with `rotation` quarter turns
/// clockwise: container point (u, v) is page point (x + u, y + v), turned with the page, then zoomed and placed.
QTransform editingTransform(PageSize page, const text::FlowRegion& r, int rotation, const viewer::Box& box,
                            double zoom) {
  QTransform turn;
  switch (rotation) {
    case 0: turn = QTransform(1, 0, 0, 1, r.x, r.y); break;
    // At one turn u runs down the screen and v runs left. For kRegion on kPage, container point
    // (0, 0) lands at (384 - 48, 32) = (336, 32) and (192, 0) at (336, 224).
    case 1: turn = QTransform(0, 1, -1, 0, page.height - r.y, r.x); break;
    // Both axes run backwards from the opposite corner: the origin of kRegion lands at (256 - 32,
    // 384 - 48) = (224, 336).
    case 2: turn = QTransform(-1, 0, 0, -1, page.width - r.x, page.height - r.y); break;
    // Handles three turns: u runs up and v runs right, so the origin of kRegion lands at (48, 256
    // - 32) = (48, 224).
    default: turn = QTransform(0, -1, 1, 0, r.y, page.width - r.x); break;
  }
  // Qt applies the left factor first: turn, then zoom, then offset, so the box position itself is
  // not zoomed. At one turn and zoom 1.5 with the box at (16, 16), the point (336, 32) becomes
  // (520, 64).
  return turn * QTransform::fromScale(zoom, zoom) * QTransform::fromTranslate(box.x, box.y);
}

// An odd number of turns swaps the sides: kPage at zoom 1.5 is 384 by 576 upright and 576 by 384
// after one turn.
viewer::Box pageBox(PageSize page, int rotation, double zoom) {
  bool odd = rotation % 2 != 0;
  return {16, 16, (odd ? page.height : page.width) * zoom, (odd ? page.width : page.height) * zoom};
}

TEST(PageTextPresentation, EditedAndCommittedTextDrawTheSamePixelsAtFourRotations) {
  testing::application();
  PageCatalog catalog = paperCatalog(2);
  // Wider and shorter than kRegion, so the story must wrap differently on its second page.
  const text::FlowRegion second{16, 16, 224, 192};
  std::vector<PageTextRegion> regions{{catalog.page(0).id, kRegion}, {catalog.page(1).id, second}};
  catalog.createPageText(richStory(), regions);
  TolvoPDFPageTextPresentation presentation(catalog);
  ASSERT_FALSE(presentation.incomplete());
  ASSERT_TRUE(presentation.hasTextOnPage(0));
  ASSERT_TRUE(presentation.hasTextOnPage(1));

  // The text as the canvas shows it while it is being edited: a fresh editor whose page views are placed on the
  // page, painted by its widget, after the focus went elsewhere (no caret).
  TolvoPDFRichTextEditor editor(catalog.page(0).story->text,
                                {{kRegion.width, kRegion.height}, {second.width, second.height}});
  // Leaves placing the page views to this test, which sets their transforms for each rotation
  // below.
  editor.setHostPlacesView(true);
  editor.view()->makeFirstResponder(nullptr);
  // 1.5 is exact in binary, which keeps the products with the page sides and offsets exact as
  // well.
  const double zoom = 1.5;
  const text::FlowRegion shown[] = {kRegion, second};
  for (std::size_t page = 0; page < 2; ++page) {
    for (int rotation = 0; rotation < 4; ++rotation) {
      SCOPED_TRACE(::testing::Message() << "page " << page << " rotation " << rotation);
      const viewer::Box box = pageBox(kPage, rotation, zoom);
      // The extra 32 pixels leave the 16 of the box's offset free on both sides of the page.
      const QSize size(static_cast<int>(box.width) + 32, static_cast<int>(box.height) + 32);

      QImage committed = blank(size);
      {
        // The inner block ends the painter before the image is read and compared.
        QPainter painter(&committed);
        presentation.drawPage(painter, page, box, rotation, QRectF(committed.rect()));
        EXPECT_EQ(painter.transform(), QTransform());  // left as it was found
      }

      auto views = editor.pageTextViews();
      for (std::size_t v = 0; v < views.size(); ++v) {
        // The view of the other page is moved far outside the image, so that only the page under
        // test is painted.
        views[v]->setTransform(v == page ? editingTransform(kPage, shown[page], rotation, box, zoom)
                                         : QTransform::fromTranslate(100000, 100000));
      }
      editor.view()->resize(size);
      QImage edited = blank(size);
      // Passing DrawChildren alone leaves out the window background, which Qt would paint by
      // default. Unpainted pixels stay transparent, as they are in the committed image.
      editor.view()->render(&edited, QPoint(), QRegion(), QWidget::DrawChildren);

      testing::saveScreenshot(committed, "page-text-p" + std::to_string(page) + "-r" + std::to_string(rotation));
      Ink ink = inkOf(committed);
      // Keeps two blank images from passing as equal.
      EXPECT_GT(ink.count, 200);
      // The text stays inside the region as the rotation places it.
      QRectF region = editingTransform(kPage, shown[page], rotation, box, zoom)
                          .mapRect(QRectF(0, 0, shown[page].width, shown[page].height));
      // The margin of one pixel allows for antialiased edges that spill over the border.
      EXPECT_TRUE(region.adjusted(-1, -1, 1, 1).contains(QRectF(ink.bounds)));
      EXPECT_TRUE(committed == edited);
    }
  }
}

TEST(PageTextPresentation, OverflowingStoryIsHiddenAndReportedWhileOthersShow) {
  testing::application();
  PageCatalog catalog = paperCatalog(4);
  auto fits = catalog.createPageText(plain("Short text"), {{catalog.page(0).id, kRegion}});
  std::string longText;
  // 80 times 37 characters makes 2960, far beyond what a region of 64 by 24 can show.
  for (int i = 0; i < 80; ++i) longText += "far too much text for a small region ";
  // The catalog accepts a story that does not fit its region; the failure shows only when the
  // presentation lays it out.
  auto overflows = catalog.createPageText(plain(longText), {{catalog.page(1).id, {0, 0, 64, 24}}});
  catalog.createPageText(plain("Also fits"), {{catalog.page(2).id, kRegion}});

  // The optional lets the construction run inside the no-throw check while the object stays usable
  // after it.
  std::optional<TolvoPDFPageTextPresentation> presentation;
  ASSERT_NO_THROW(presentation.emplace(catalog));
  EXPECT_TRUE(presentation->incomplete());
  // Failure and visible text are separate answers: page 3 was given no story, so it reports
  // neither.
  struct Expect {
    bool failed;
    bool text;
  } pages[] = {{false, true}, {true, false}, {false, true}, {false, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(presentation->failedTextOnPage(i), pages[i].failed);
    EXPECT_EQ(presentation->hasTextOnPage(i), pages[i].text);
    EXPECT_EQ(presentation->storyOnPage(i), catalog.page(i).story);  // also for the failed story
    QImage image = blank({300, 420});
    QPainter painter(&image);
    presentation->drawPage(painter, i, {0, 0, kPage.width, kPage.height}, 0, QRectF(image.rect()));
    // Ends the painting before the pixels are counted.
    painter.end();
    EXPECT_EQ(inkOf(image).count > 0, pages[i].text);
  }
  EXPECT_EQ(presentation->storyOnPage(1)->id, overflows);
  EXPECT_EQ(presentation->storyOnPage(0)->id, fits);
  EXPECT_FALSE(presentation->linkOnPage(1, {1, 1}));
  EXPECT_TRUE(presentation->linksOnPage(1).empty());

  EXPECT_EQ(presentation->indexOfPage(catalog.page(3).id), 3u);
  // An id the catalog does not hold raises an error with a message, whereas an index past the last
  // page raises std::out_of_range.
  testing::expectMessage([&] { presentation->indexOfPage(drawing::newPageId()); }, "Unknown native text page");
  EXPECT_THROW(presentation->storyOnPage(4), std::out_of_range);

  // Without page text nothing is incomplete and every page answers "no text".
  PageCatalog empty = paperCatalog(2);
  TolvoPDFPageTextPresentation none(empty);
  EXPECT_FALSE(none.incomplete());
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(none.hasTextOnPage(i));
    EXPECT_FALSE(none.failedTextOnPage(i));
    EXPECT_FALSE(none.storyOnPage(i));
  }
}

TEST(PageTextPresentation, ResidentBudgetFailsOnlyTheStoryThatPassesItAndReuseKeepsEditors) {
  testing::application();
  PageCatalog catalog = paperCatalog(350);
  // Spreads one story over count consecutive pages, one region on each, starting at page first.
  auto storyOver = [&](std::size_t first, std::size_t count, const std::string& content) {
    std::vector<PageTextRegion> regions;
    for (std::size_t i = first; i < first + count; ++i) regions.push_back({catalog.page(i).id, {8, 8, 120, 40}});
    return catalog.createPageText(plain(content), regions);
  };
  storyOver(0, 200, "two hundred");
  storyOver(200, 100, "one hundred");
  drawing::MarkId last = storyOver(300, 50, "fifty");

  // The regions add up in story order. The first story takes 200 and fits; the second would bring
  // the total to 300 and is refused. The third makes 250 and fits, so a refused story uses up none
  // of the budget.
  TolvoPDFPageTextPresentation presentation(catalog);
  EXPECT_TRUE(presentation.incomplete());
  for (std::size_t page : {0u, 199u, 300u, 349u}) EXPECT_FALSE(presentation.failedTextOnPage(page)) << page;
  EXPECT_TRUE(presentation.hasTextOnPage(0));  // each short text sits in its story's first region
  EXPECT_TRUE(presentation.hasTextOnPage(300));
  EXPECT_FALSE(presentation.hasTextOnPage(199));
  for (std::size_t page : {200u, 250u, 299u}) {
    EXPECT_TRUE(presentation.failedTextOnPage(page)) << page;
    EXPECT_FALSE(presentation.hasTextOnPage(page)) << page;
  }

  // Only the changed story gets a new editor; the failed one is tried again and fails again.
  const auto* first = catalog.page(0).story.get();
  // Both pointers are taken before the text is replaced. Page 300 has a new story object
  // afterwards, and the old presentation can be asked for its editor only by the old one.
  const auto* previousLast = catalog.page(300).story.get();
  ASSERT_TRUE(catalog.replacePageText(last, plain("fifty, changed")));
  // Handing over the previous presentation is what lets unchanged stories keep their editors.
  TolvoPDFPageTextPresentation next(catalog, &presentation);
  EXPECT_EQ(next.editorOfStory(first), presentation.editorOfStory(first));
  EXPECT_TRUE(next.editorOfStory(catalog.page(300).story.get()));
  // The check before this one makes sure that there is a new editor, so a missing one cannot pass
  // as a different one.
  EXPECT_NE(next.editorOfStory(catalog.page(300).story.get()), presentation.editorOfStory(previousLast));
  EXPECT_FALSE(next.editorOfStory(catalog.page(200).story.get()));
  EXPECT_TRUE(next.failedTextOnPage(200));
  EXPECT_TRUE(next.hasTextOnPage(300));
}

TEST(PageTextPresentation, LinksAreInPagePointsAndTheEditedStoryIsLeftOut) {
  testing::application();
  PageCatalog catalog = paperCatalog(2);
  drawing::MarkId rich =
      catalog.createPageText(richStory(), {{catalog.page(0).id, kRegion}, {catalog.page(1).id, kRegion}});
  TolvoPDFPageTextPresentation presentation(catalog);

  // The story opens with the link at the region's corner, so one point inside hits it, while one
  // point left of the region misses.
  EXPECT_EQ(presentation.linkOnPage(0, {kRegion.x + 1, kRegion.y + 1}), QString("https://example.org/start"));
  EXPECT_FALSE(presentation.linkOnPage(0, {kRegion.x - 1, kRegion.y + 1}));
  auto links = presentation.linksOnPage(0);
  ASSERT_FALSE(links.empty());
  EXPECT_DOUBLE_EQ(links[0].corners[0].x, kRegion.x);
  EXPECT_DOUBLE_EQ(links[0].corners[0].y, kRegion.y);
  for (const TextPDFLink& link : links) {
    EXPECT_EQ(link.url, "https://example.org/start");
    // The corners run clockwise from the top left, with y growing downwards: 0 and 1 form the top
    // edge, 2 and 3 the bottom edge from right to left. The centre of each box must lead back to
    // the same address.
    const auto& c = link.corners;
    EXPECT_EQ(c[1].y, c[0].y);
    EXPECT_EQ(c[2].x, c[1].x);
    EXPECT_EQ(c[3].x, c[0].x);
    EXPECT_EQ(c[3].y, c[2].y);
    EXPECT_GT(c[2].x, c[0].x);
    EXPECT_GT(c[2].y, c[0].y);
    EXPECT_EQ(presentation.linkOnPage(0, {(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2}),
              QString("https://example.org/start"));
  }
  EXPECT_FALSE(presentation.linkOnPage(0, {links.back().corners[1].x + 20, kRegion.y + 1}));  // " then "

  // The whole strip, then with the story open in an editor, then with some other story open.
  std::vector<PageSize> sizes{kPage, kPage};
  viewer::Layout layout = viewer::layoutPages(sizes, 1, 400, 0, 0);
  // An empty optional draws every story; an id leaves out the story that carries it.
  auto draw = [&](std::optional<drawing::MarkId> excluding) {
    QImage image = blank({static_cast<int>(layout.width), static_cast<int>(layout.height)});
    QPainter painter(&image);
    presentation.drawInLayout(painter, layout, {0, 0}, QRectF(image.rect()), excluding);
    return image;
  };
  EXPECT_GT(inkOf(draw(std::nullopt)).count, 0);
  // The catalog holds just this story, on both pages, so leaving it out clears the whole strip.
  EXPECT_EQ(inkOf(draw(rich)).count, 0);
  // An id that belongs to no story leaves nothing out.
  EXPECT_GT(inkOf(draw(drawing::newMarkId())).count, 0);
  QImage image = blank({10, 10});
  QPainter painter(&image);
  // The list needs one entry for each page of the layout; a single entry for two pages throws.
  EXPECT_THROW(presentation.drawInLayout(painter, layout, {0}, QRectF(image.rect()), std::nullopt), std::out_of_range);
}

TEST(PageTextPresentation, RefusesOtherThreads) {
  testing::application();
  PageCatalog catalog = paperCatalog(1);
  std::string message;
  // The error is caught inside the worker, because an exception that leaves a thread's function
  // ends the program. Only its text is carried out.
  std::thread worker([&] {
    try {
      TolvoPDFPageTextPresentation presentation(catalog);
    } catch (const Error& error) {
      message = error.what();
    }
  });
  // Joining first makes the worker's write to message complete and visible before it is compared.
  worker.join();
  EXPECT_EQ(message, "Native page text layout requires the main thread");
}

}  // namespace
}  // namespace tolvo_pdf::macos
