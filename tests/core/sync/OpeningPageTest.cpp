// The opening page: one page of the head read within a budget of drawings and samples.

#include <gtest/gtest.h>

#include "tests/core/sync/EditSequence.h"
#include "tests/core/sync/SyncFixtures.h"

namespace tolvo_pdf::drawing::sync_test {
namespace {

// Past one listing of 64 marks, a page is read whole when the budget holds exactly its drawings and samples, and is
// refused by the first limit it passes, one drawing or one sample over.
TEST(OpeningPage, ReadsThePageWithinItsBudget) {
  Document document;
  AnnotationSnapshot snapshot = document.reopen().snapshot;
  EditSequence edits(4);
  for (std::size_t i = 0; i < 70; ++i) edits.addMarks(snapshot, 3, i);
  document.session()->replica.save(snapshot);
  const CatalogPage& expected = snapshot.catalog.page(3);
  std::uint64_t samples = 0;
  for (const Mark& mark : expected.marks) samples += mark.points.size();
  ASSERT_GT(expected.marks.size(), 64u);

  std::unique_ptr<StoreSession> session = document.session();
  AnnotationWorkspace workspace(session->objects, session->document, sourcePageSizes(),
                                SourceGeometryPrecision::singlePrecision);
  AnnotationCheckpoint head = session->document.checkpoint();
  const std::uint64_t marks = expected.marks.size();
  AnnotationPagePreview preview = workspace.readPage(head, 3, AnnotationPagePreviewBudget{marks, samples, false});
  EXPECT_EQ(preview.index, 3u);
  EXPECT_EQ(preview.pageCount, snapshot.catalog.pageCount());
  ASSERT_EQ(preview.page.marks.size(), expected.marks.size());
  for (std::size_t i = 0; i < expected.marks.size(); ++i)
    EXPECT_TRUE(sameStoredMark(expected.marks[i], preview.page.marks[i])) << "mark " << i;

  EXPECT_EQ(errorOf([&] {
              workspace.readPage(head, 3, AnnotationPagePreviewBudget{marks - 1, samples, false});
            }),
            "Opening page exceeds display mark budget");
  EXPECT_EQ(errorOf([&] {
              workspace.readPage(head, 3, AnnotationPagePreviewBudget{marks, samples - 1, false});
            }),
            "Opening page exceeds display sample budget");
}

}  // namespace
}  // namespace tolvo_pdf::drawing::sync_test
