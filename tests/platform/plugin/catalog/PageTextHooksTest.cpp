// Page text commits and the catalog's undo history as the canvas reaches them through the controller's hooks.

#include "CatalogFixture.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::PageCatalog;

text::RichText plainText(const std::string& content) {
  return text::RichText::fromParagraphs({text::Paragraph(text::ParagraphStyle{}, {{content, {}}})});
}

class PageTextHooksTest : public CatalogTest {
 protected:
  void SetUp() override {
    pdf = samplePdf(2);
    doc.open(catalogOf(pdfPages(pdf)), pdf);
  }
  const PageCatalog& catalog() const { return *doc.controller->catalog(); }
  std::vector<drawing::PageTextRegion> regionOn(std::size_t page) const {
    return {{catalog().page(page).id, text::FlowRegion{30, 40, 200, 120}}};
  }

  Bytes pdf;
  OpenDocument doc;
};

TEST_F(PageTextHooksTest, ACommitIsInstalledAtOnceAndARefusedOneLeavesEverythingAsItWas) {
  const std::uint64_t epoch = doc.controller->stateEpoch();
  const std::uint64_t revision = doc.canvas->drawingRevision();
  doc.canvas->richText().commitPageText()(std::nullopt, plainText("Notes"), regionOn(1));
  ASSERT_TRUE(catalog().page(1).story);
  EXPECT_EQ(catalog().page(1).story->text, plainText("Notes"));
  EXPECT_EQ(doc.controller->stateEpoch(), epoch + 1);
  EXPECT_FALSE(doc.controller->error());
  EXPECT_FALSE(doc.controller->busy());
  const auto presentation = doc.canvas->pageTextPresentation();
  EXPECT_TRUE(presentation->hasTextOnPage(1));
  EXPECT_GT(doc.canvas->drawingRevision(), revision);
  // The commit moved the drawing revision, so the next adoption records it (and finds no marks to change).
  doc.controller->recordCanvasChange();
  EXPECT_EQ(doc.controller->recordedRevision(), doc.canvas->drawingRevision());

  // A second story on the same page is refused by the catalog; nothing moves.
  const std::uint64_t after = doc.controller->stateEpoch();
  EXPECT_THROW(doc.canvas->richText().commitPageText()(std::nullopt, plainText("Again"), regionOn(1)), Error);
  EXPECT_EQ(doc.canvas->pageTextPresentation(), presentation);
  EXPECT_EQ(doc.controller->stateEpoch(), after);
  EXPECT_EQ(catalog().page(1).story->text, plainText("Notes"));

  // A continuation needs an open page text draft and never answers when it refuses.
  std::vector<drawing::PageTextRegion> regions = regionOn(0);
  std::vector<drawing::PageTextPaper> papers;
  bool answered = false;
  EXPECT_ERROR(doc.canvas->richText().commitPageTextContinuation()(
                   std::nullopt, plainText("More"), regions, papers, std::nullopt,
                   [&](const std::optional<std::string>&) { answered = true; }),
               "No page text draft is active");
  EXPECT_FALSE(answered);
}

TEST_F(PageTextHooksTest, HistoryAvailabilityFollowsTheCatalogsPositionAndGoneOwnersAnswerNo) {
  const auto& available = doc.canvas->drawing().externalHistory().available;
  const auto both = [&] { return std::pair(available(false), available(true)); };
  EXPECT_EQ(both(), std::pair(false, false));
  doc.stroke(0);
  doc.controller->recordCanvasChange();
  doc.stroke(1);
  doc.controller->recordCanvasChange();
  EXPECT_EQ(both(), std::pair(true, false));
  doc.canvas->undoDrawing();
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(both(), std::pair(true, true));
  doc.canvas->undoDrawing();
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(both(), std::pair(false, true));
  EXPECT_TRUE(doc.canvas->drawingSnapshot().empty());

  // While an edit is in flight both answer no.
  {
    QueueHold hold(*doc.worker);
    doc.controller->performEdit([](PageCatalog& held) { held.setBookmark(held.page(0).id, true); });
    EXPECT_EQ(both(), std::pair(false, false));
  }
  ASSERT_TRUE(doc.settle());

  // The hooks of a controller that went away without invalidation do nothing.
  const auto request = doc.canvas->drawing().externalHistory().request;
  const std::weak_ptr<PDFCatalogController> gone = doc.controller;
  doc.controller.reset();
  ASSERT_TRUE(gone.expired());
  EXPECT_EQ(both(), std::pair(false, false));
  request(false);
  EXPECT_ERROR(doc.canvas->richText().commitPageText()(std::nullopt, plainText("Orphan"), {}),
               "Page text owner is unavailable or busy; retry after the current action");
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
