// Page text that outgrows its page: committed with its new paper pages through the edit pipeline, refused when its
// text changed meanwhile, and never at the cost of a stroke the catalog had not yet adopted.

#include "CatalogFixture.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::PageCatalog;

/// Enough lines to fill `pages` pages of 300 × 400 points.
QString longText(int pages) {
  QString text;
  for (int i = 0; i < 13 * pages; ++i) text += QString("Line %1 of the text that keeps on flowing\n").arg(i);
  return text;
}

void settleEvents() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class TextDraftTest : public CatalogTest {
 protected:
  void SetUp() override {
    pdf = samplePdf(2);
    doc.open(catalogOf(pdfPages(pdf)), pdf);
  }
  /// Opens page text at the top of page 1 and writes text that needs continuation paper.
  TolvoPDFRichTextEditor* writeOverflowingText() {
    doc.canvas->switches().usesOrdinaryPageText = true;
    EXPECT_TRUE(doc.canvas->beginPageTextEditingOnPage(0, {150, 40}));
    TolvoPDFRichTextEditor* editor = doc.canvas->richTextEditor();
    EXPECT_TRUE(editor);
    if (!editor) return nullptr;
    editor->editing().insertText(longText(3));
    settleEvents();
    EXPECT_FALSE(doc.canvas->richText().addedPapers().empty());
    return editor;
  }
  const PageCatalog& catalog() const { return *doc.controller->catalog(); }

  Bytes pdf;
  OpenDocument doc;
};

TEST_F(TextDraftTest, ContinuationPaperIsCommittedThroughTheEditAndShownWithItsText) {
  ASSERT_TRUE(writeOverflowingText());
  const std::size_t papers = doc.canvas->richText().addedPapers().size();
  std::vector<bool> outcomes;
  EXPECT_FALSE(doc.canvas->commitRichTextEditing([&](bool ok) { outcomes.push_back(ok); }));
  // Accepted: nothing has changed yet.
  EXPECT_TRUE(doc.controller->busy());
  EXPECT_EQ(catalog().pageCount(), 2u);
  ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
  settleEvents();
  EXPECT_EQ(outcomes, std::vector<bool>{true});
  ASSERT_EQ(catalog().pageCount(), 2 + papers);
  ASSERT_TRUE(catalog().page(0).story);
  EXPECT_EQ(catalog().page(0).story, catalog().page(2).story);
  EXPECT_EQ(static_cast<std::size_t>(doc.background->pageCount()), 2 + papers);
  EXPECT_EQ(doc.canvas->document(), doc.background);
  const auto presentation = doc.canvas->pageTextPresentation();
  EXPECT_TRUE(presentation->hasTextOnPage(0));
  EXPECT_TRUE(presentation->hasTextOnPage(2));
  EXPECT_FALSE(doc.canvas->editingRichText());
  // The new pages went in after page 2 of the PDF... at the end, where the story continues.
  EXPECT_EQ(doc.canvas->pageSizes().back().width, catalog().page(catalog().pageCount() - 1).size.width);
}

TEST_F(TextDraftTest, TextTypedWhileThePagesArePreparedRefusesTheCommitAndStaysInTheEditor) {
  TolvoPDFRichTextEditor* editor = writeOverflowingText();
  ASSERT_TRUE(editor);
  std::vector<bool> outcomes;
  {
    QueueHold hold(*doc.worker);
    doc.canvas->commitRichTextEditing([&](bool ok) { outcomes.push_back(ok); });
    ASSERT_TRUE(doc.controller->busy());
    editor->editing().insertText("more");
  }
  ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
  EXPECT_EQ(outcomes, std::vector<bool>{false});
  EXPECT_EQ(doc.controller->error(), "Text changed while preparing pages. Press Done again.");
  EXPECT_EQ(catalog().pageCount(), 2u);
  ASSERT_EQ(doc.canvas->richTextEditor(), editor);
  EXPECT_NE(editor->snapshot().plainText().find("more"), std::string::npos);
}

TEST_F(TextDraftTest, AStrokeFinishedWhileBusyIsNotLostToALaterCommitOfText) {
  // A stroke ends while an edit is in flight, and nobody adopts it: the edit is dropped, the stroke stays on the
  // canvas only.
  {
    QueueHold hold(*doc.worker);
    doc.controller->performEdit([](PageCatalog& held) { held.setBookmark(held.page(0).id, true); });
    doc.stroke(1);
  }
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(doc.controller->error(), "Document changed while preparing the page action. Try again.");
  const drawing::Mark stroke = doc.canvas->drawingSnapshot().at(0);
  EXPECT_TRUE(catalog().page(1).marks.empty());

  // Page text is opened (an interaction: adoption waits) and committed with new paper.
  ASSERT_TRUE(writeOverflowingText());
  std::vector<bool> outcomes;
  doc.canvas->commitRichTextEditing([&](bool ok) { outcomes.push_back(ok); });
  ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
  EXPECT_EQ(outcomes, std::vector<bool>{true});
  ASSERT_EQ(catalog().page(1).marks.size(), 1u);
  EXPECT_EQ(catalog().page(1).marks[0].id, stroke.id);
  const std::vector<drawing::Mark> shown = doc.canvas->drawingSnapshot();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].id, stroke.id);
  EXPECT_EQ(shown[0].page, 1);
  EXPECT_EQ(doc.controller->recordedRevision(), doc.canvas->drawingRevision());
  // Both are undoable in the catalog: the text with its pages, then the stroke.
  doc.canvas->undoDrawing();
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(catalog().pageCount(), 2u);
  EXPECT_EQ(catalog().page(1).marks.size(), 1u);
  doc.canvas->undoDrawing();
  ASSERT_TRUE(doc.settle());
  EXPECT_TRUE(catalog().page(1).marks.empty());
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
