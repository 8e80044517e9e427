// Pages cut, copied and pasted between two controllers through the page pasteboard, with the PDF page beneath
// them, their page text and their marks.

#include "CatalogFixture.h"
#include "core/archive/catalog/PDFAssets.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::PageCatalog;
using drawing::PageId;

drawing::OwnedPageDocument ownedOf(const Bytes& pdf) {
  return drawing::OwnedPageDocument(catalogOf(pdfPages(pdf)), drawing::PDFAssets({drawing::PDFAsset::load(pdf, "")}),
                                    std::nullopt);
}

text::RichText plainText(const std::string& content) {
  return text::RichText::fromParagraphs({text::Paragraph(text::ParagraphStyle{}, {{content, {}}})});
}

/// Largest difference of one channel between two renders of a page.
int renderDifference(const Document& a, int pageA, const Document& b, int pageB) {
  const Image first = a.render(pageA, 1, std::nullopt, 0);
  const Image second = b.render(pageB, 1, std::nullopt, 0);
  if (first.width != second.width || first.height != second.height) return 256;
  int largest = 0;
  for (std::size_t i = 0; i < first.pixels.size(); ++i) {
    largest = std::max(largest, std::abs(int(first.pixels[i]) - int(second.pixels[i])));
  }
  return largest;
}

class CopyPasteTest : public CatalogTest {
 protected:
  void SetUp() override {
    alpha.openOwned(ownedOf(samplePdf(3, "Alpha")));
    beta.openOwned(ownedOf(samplePdf(2, "Beta")));
    // Page 2 of the first document gets a stroke and page text.
    alpha.stroke(1);
    alpha.controller->recordCanvasChange();
    alpha.canvas->richText().commitPageText()(std::nullopt, plainText("Carried along"),
                                              {{pageOf(alpha, 1), text::FlowRegion{30, 40, 200, 120}}});
    alpha.controller->recordCanvasChange();
  }
  static PageId pageOf(const OpenDocument& doc, std::size_t index) { return doc.controller->catalog()->page(index).id; }
  static std::size_t pageCount(const OpenDocument& doc) { return doc.controller->catalog()->pageCount(); }

  OpenDocument alpha;
  OpenDocument beta;
  std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
};

TEST_F(CopyPasteTest, PagesTravelWithTheirRenderingTextAndMarks) {
  const std::size_t historyBefore = alpha.controller->catalog()->undoCount();
  // Given in reverse, copied in catalog order.
  alpha.controller->copyPages({pageOf(alpha, 1), pageOf(alpha, 0)}, pasteboard, false);
  ASSERT_TRUE(alpha.settle());
  ASSERT_FALSE(alpha.controller->error()) << *alpha.controller->error();
  EXPECT_EQ(alpha.controller->clipboardStatus(), "Pages copied");
  ASSERT_EQ(pasteboard->item().size(), 1u);
  ASSERT_TRUE(pasteboard->dataForType(PDFCatalogController::pagePasteboardType()));
  EXPECT_EQ(std::string(PDFCatalogController::pagePasteboardType()), "tolvo-pdf.pages.v1");
  EXPECT_EQ(pageCount(alpha), 3u);
  EXPECT_EQ(alpha.controller->catalog()->undoCount(), historyBefore);

  std::vector<std::vector<PageId>> pasted;
  beta.controller->setPagesPasted([&](std::vector<PageId> ids) {
    // The new page list is already installed when this is called.
    EXPECT_EQ(pageCount(beta), 2 + 2 * (pasted.size() + 1));
    pasted.push_back(std::move(ids));
  });
  beta.controller->pastePagesFrom(pasteboard, pageOf(beta, 0));
  ASSERT_TRUE(beta.settle());
  ASSERT_FALSE(beta.controller->error()) << *beta.controller->error();
  EXPECT_EQ(beta.controller->clipboardStatus(), "Pages pasted");
  ASSERT_EQ(pasted.size(), 1u);
  ASSERT_EQ(pasted[0].size(), 2u);
  const PageCatalog& catalog = *beta.controller->catalog();
  ASSERT_EQ(catalog.pageCount(), 4u);
  EXPECT_EQ(catalog.page(0).id, pasted[0][0]);
  EXPECT_EQ(catalog.page(1).id, pasted[0][1]);
  EXPECT_NE(catalog.page(1).id, pageOf(alpha, 1));

  // The marks and the page text came along, under new identities, and the canvas shows them.
  ASSERT_EQ(catalog.page(1).marks.size(), 1u);
  EXPECT_NE(catalog.page(1).marks[0].id, alpha.controller->catalog()->page(1).marks[0].id);
  ASSERT_TRUE(catalog.page(1).story);
  EXPECT_EQ(catalog.page(1).story->text, plainText("Carried along"));
  const auto shownMarks = beta.canvas->drawingSnapshot();
  ASSERT_EQ(shownMarks.size(), 1u);
  EXPECT_EQ(shownMarks[0].page, 1);
  EXPECT_TRUE(beta.canvas->pageTextPresentation()->hasTextOnPage(1));
  // The PDF pages render as they did in their own document; the second document's own pages follow.
  ASSERT_EQ(beta.canvas->document(), beta.background);
  EXPECT_LE(renderDifference(*alpha.background, 0, *beta.background, 0), 2);
  EXPECT_LE(renderDifference(*alpha.background, 1, *beta.background, 1), 2);
  EXPECT_GT(renderDifference(*alpha.background, 0, *beta.background, 2), 2);

  // A second paste inserts independent pages and no second copy of their PDF.
  const std::size_t assets = beta.controller->ownedSnapshot().assets.size();
  beta.controller->pastePagesFrom(pasteboard, std::nullopt);
  ASSERT_TRUE(beta.settle());
  ASSERT_EQ(pasted.size(), 2u);
  EXPECT_EQ(pageCount(beta), 6u);
  EXPECT_EQ(beta.controller->catalog()->page(4).id, pasted[1][0]);
  EXPECT_NE(pasted[1][0], pasted[0][0]);
  EXPECT_EQ(beta.controller->ownedSnapshot().assets.size(), assets);

  // Adopting a drawing afterwards clears the status.
  beta.stroke(3);
  beta.controller->recordCanvasChange();
  EXPECT_FALSE(beta.controller->clipboardStatus());
}

TEST_F(CopyPasteTest, ACutThatThePasteboardDoesNotTakeRemovesNoPage) {
  // The pasteboard refuses the item: it is left cleared, and the pages stay.
  pasteboard->refuseWrites = true;
  alpha.controller->copyPages({pageOf(alpha, 0)}, pasteboard, true);
  ASSERT_TRUE(alpha.settle());
  EXPECT_EQ(alpha.controller->error(), "Could not write copied pages to the clipboard");
  EXPECT_EQ(pageCount(alpha), 3u);
  EXPECT_EQ(alpha.canvas->pageCount(), 3);
  EXPECT_TRUE(pasteboard->item().empty());
  EXPECT_FALSE(alpha.controller->clipboardStatus());

  // The item does not take the data: the cut fails before the pasteboard is cleared.
  pasteboard->refuseWrites = false;
  pasteboard->writeString("kept");
  pasteboard->refuseItem = true;
  alpha.controller->copyPages({pageOf(alpha, 0)}, pasteboard, true);
  ASSERT_TRUE(alpha.settle());
  EXPECT_EQ(alpha.controller->error(), "Could not prepare copied pages");
  EXPECT_EQ(pageCount(alpha), 3u);
  EXPECT_TRUE(pasteboard->dataForType("text"));
  EXPECT_FALSE(alpha.controller->clipboardStatus());
  pasteboard->refuseItem = false;

  // Someone else writes between the request and the completion: the cut fails and the other contents stay.
  {
    QueueHold hold(*alpha.worker);
    alpha.controller->copyPages({pageOf(alpha, 0)}, pasteboard, true);
    pasteboard->replaceBehindTheBack();
  }
  ASSERT_TRUE(alpha.settle());
  EXPECT_EQ(alpha.controller->error(), "Clipboard changed while copying pages. Try again.");
  EXPECT_EQ(pageCount(alpha), 3u);
  EXPECT_TRUE(pasteboard->dataForType("text"));
  EXPECT_FALSE(alpha.controller->clipboardStatus());

  // Every page: refused by the catalog, and the pasteboard keeps what it had.
  alpha.controller->copyPages({pageOf(alpha, 0), pageOf(alpha, 1), pageOf(alpha, 2)}, pasteboard, true);
  ASSERT_TRUE(alpha.settle());
  EXPECT_EQ(alpha.controller->error(), "Cannot remove the last catalog page");
  EXPECT_TRUE(pasteboard->dataForType("text"));

  // A cut that succeeds can be undone, and its PDF is still there to show.
  const PageId cut = pageOf(alpha, 1);
  alpha.controller->copyPages({cut}, pasteboard, true);
  ASSERT_TRUE(alpha.settle());
  EXPECT_EQ(alpha.controller->clipboardStatus(), "Pages cut");
  EXPECT_EQ(pageCount(alpha), 2u);
  EXPECT_EQ(alpha.background->pageCount(), 2);
  alpha.canvas->undoDrawing();
  ASSERT_TRUE(alpha.settle());
  ASSERT_FALSE(alpha.controller->error()) << *alpha.controller->error();
  EXPECT_EQ(pageOf(alpha, 1), cut);
  EXPECT_EQ(alpha.background->pageCount(), 3);
}

TEST_F(CopyPasteTest, RequestsAreCheckedBeforeAnythingIsQueued) {
  const Bytes pdf = samplePdf(1);
  OpenDocument bare;
  bare.open(catalogOf(pdfPages(pdf)), pdf);
  EXPECT_ERROR(bare.controller->copyPages({pageOf(bare, 0)}, pasteboard, false),
               "Page copy requires an owned document and pasteboard");
  EXPECT_ERROR(alpha.controller->copyPages({pageOf(alpha, 0)}, nullptr, false),
               "Page copy requires an owned document and pasteboard");
  EXPECT_ERROR(bare.controller->pastePagesFrom(pasteboard, std::nullopt),
               "Page paste requires an owned document and pasteboard");
  EXPECT_ERROR(beta.controller->pastePagesFrom(pasteboard, std::nullopt),
               "Clipboard has no supported pages or exceeds 128 MiB");
  pasteboard->writeItem(PDFCatalogController::pagePasteboardType(), Bytes(134217729, 0));
  EXPECT_ERROR(beta.controller->pastePagesFrom(pasteboard, std::nullopt),
               "Clipboard has no supported pages or exceeds 128 MiB");
  EXPECT_FALSE(beta.controller->busy());

  // Empty page data passes the request and fails in the decoder.
  pasteboard->writeItem(PDFCatalogController::pagePasteboardType(), Bytes{});
  beta.controller->pastePagesFrom(pasteboard, std::nullopt);
  ASSERT_TRUE(beta.settle());
  EXPECT_TRUE(beta.controller->error());
  EXPECT_EQ(pageCount(beta), 2u);

  // Pasting before a page that is not there inserts nothing.
  alpha.controller->copyPages({pageOf(alpha, 0)}, pasteboard, false);
  ASSERT_TRUE(alpha.settle());
  beta.controller->pastePagesFrom(pasteboard, drawing::newPageId());
  ASSERT_TRUE(beta.settle());
  EXPECT_EQ(beta.controller->error(), "Unknown catalog page");
  EXPECT_EQ(pageCount(beta), 2u);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
