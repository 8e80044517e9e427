/*
 * Keeps a page catalog beside a canvas and answers the canvas's two page-text commit hooks from
 * it. A plain commit changes the catalog and swaps the presentation in the same call, leaving the
 * shown document alone. A continuation runs later from the main queue and shows a new document
 * before it reports. The test class shows the canvas first, then attaches the owner, and drains
 * the event queue after typing.
 */
#include "TextFixture.h"

#include <QTest>
#include <string>

#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos::testing {

namespace {

std::vector<drawing::CatalogPage> pdfPages(const Document& document) {
  std::vector<drawing::CatalogPage> pages;
  for (int i = 0; i < document.pageCount(); ++i) {
    drawing::CatalogPage page;
    page.id = drawing::newPageId();
    page.size = document.pageSize(i);
    page.backing = drawing::PDFPageSource{std::string(64, 'a'), static_cast<std::uint64_t>(i)};
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace

TextCatalogOwner::TextCatalogOwner(PDFCanvas& canvas, drawing::DrawingAdmission admission)
    : catalog(pdfPages(*canvas.document()), drawing::kCatalogHistoryLimits, admission), canvas_(canvas) {}

void TextCatalogOwner::present() {
  canvas_.adoptPageTextPresentation(
      std::make_shared<TolvoPDFPageTextPresentation>(catalog, canvas_.pageTextPresentation().get()));
}

void TextCatalogOwner::reshow() {
  drawing::CatalogProjection projection = catalog.project();
  // The page count comes from the catalog, so one page plus two inserted papers gives a three-page
  // document that matches the projected sizes.
  document_ = sampleDocument(static_cast<int>(catalog.pageCount()));
  canvas_.showDocument(document_, projection.sizes, projection.marks);
  present();
}

void TextCatalogOwner::attach() {
  canvas_.setCommitPageText([this](const std::optional<drawing::MarkId>& existing, const text::RichText& text,
                                   const std::vector<drawing::PageTextRegion>& regions) {
    ++syncCommits;
    commits.push_back(catalog.commitPageText(existing, text, regions, {}, std::nullopt));
    present();
  });
  canvas_.setCommitPageTextContinuation([this](const std::optional<drawing::MarkId>& existing,
                                               const text::RichText& text, std::vector<drawing::PageTextRegion> regions,
                                               std::vector<drawing::PageTextPaper> papers,
                                               const std::optional<drawing::PageId>& before, PageTextCommitDone done) {
    require(canvas_.richTextEditor() != nullptr, "No page text draft is active");
    ++continuationCommits;
    if (holdContinuations) {
      // The commit is already counted, but the catalog stays untouched until a test calls the held
      // reply itself.
      heldDone.push_back(std::move(done));
      return;
    }
    // The arguments passed by reference are copied into the lambda, since it runs after this call
    // has returned.
    dispatchMain([this, existing, text, regions = std::move(regions), papers = std::move(papers), before,
                  done = std::move(done)]() mutable {
      try {
        commits.push_back(catalog.commitPageText(existing, text, std::move(regions), std::move(papers), before));
        reshow();
        // Success is reported only after the reshow, because the reply counts as success only if
        // the document has moved on by one generation.
        done(std::nullopt);
      } catch (const std::exception& error) {
        done(std::string(error.what()));
      }
    });
  });
  present();
}

void TextCanvasTest::TearDown() {
  settle();  // continuation commits still queued run while their canvas and owner exist
  EditingTest::TearDown();
  // The hooks capture a bare pointer to the owner, so it outlives the base teardown.
  owner.reset();
}

void TextCanvasTest::showWithCatalog(int pages, drawing::DrawingAdmission admission) {
  canvas->setDrawingAdmission(static_cast<std::uint32_t>(admission));
  show(pages);
  canvas->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
  // The owner's constructor reads page sizes from the canvas's document, so the pages must be
  // shown by now.
  owner = std::make_unique<TextCatalogOwner>(*canvas, admission);
  owner->attach();
}

QWidget* TextCanvasTest::editorSurface() const {
  TolvoPDFRichTextEditor* editor = canvas->richTextEditor();
  return editor ? editor->view() : nullptr;
}

void TextCanvasTest::type(const QString& text) {
  QWidget* surface = editorSurface();
  ASSERT_NE(surface, nullptr);
  QTest::keyClicks(surface, text);
  settle();
}

void TextCanvasTest::settle() {
  // Repeated passes let work queued by one pass run in the next; the wait is bounded at roughly 20
  // × 5 = 100 ms.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace tolvo_pdf::macos::testing
