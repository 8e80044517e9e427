// Construction, adoption of canvas drawings, admission and publication of page-list edits.

#include "CatalogFixture.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::PageCatalog;
using drawing::PageId;

class ControllerTest : public CatalogTest {
 protected:
  void SetUp() override {
    pdf = samplePdf(3);
    doc.open(catalogOf(pdfPages(pdf)), pdf);
  }
  const PageCatalog& catalog() const { return *doc.controller->catalog(); }
  PageId pageId(std::size_t index) const { return catalog().page(index).id; }

  Bytes pdf;
  OpenDocument doc;
};

TEST_F(ControllerTest, AStrokeIsAdoptedAsOneUndoableCatalogChangeAndTheCanvasForgetsItsOwnHistory) {
  const std::uint64_t epoch = doc.controller->stateEpoch();
  EXPECT_TRUE(doc.canvas->usesExternalHistory());
  doc.stroke(1);
  ASSERT_EQ(doc.canvas->drawingSnapshot().size(), 1u);
  doc.controller->recordCanvasChange();
  EXPECT_EQ(catalog().page(1).marks.size(), 1u);
  EXPECT_EQ(catalog().undoCount(), 1u);
  EXPECT_EQ(doc.controller->stateEpoch(), epoch + 1);
  EXPECT_EQ(doc.controller->recordedRevision(), doc.canvas->drawingRevision());
  EXPECT_FALSE(doc.canvas->drawing().store().undoCount());
  EXPECT_EQ(doc.changes, 1);
  // Nothing new: no second change.
  doc.controller->recordCanvasChange();
  EXPECT_EQ(doc.changes, 1);
  EXPECT_EQ(catalog().undoCount(), 1u);

  // The canvas's Undo reaches the catalog's history, as an edit.
  doc.canvas->undoDrawing();
  EXPECT_TRUE(doc.controller->busy());
  ASSERT_TRUE(doc.settle());
  EXPECT_TRUE(catalog().page(1).marks.empty());
  EXPECT_TRUE(doc.canvas->drawingSnapshot().empty());
  EXPECT_TRUE(doc.canvas->canRedoDrawing());
  doc.canvas->redoDrawing();
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(doc.canvas->drawingSnapshot().size(), 1u);
  EXPECT_EQ(doc.canvas->drawingSnapshot().front().page, 1);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
