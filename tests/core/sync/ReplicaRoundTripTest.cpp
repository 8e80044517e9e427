// Saves of seeded edit sequences, each restored by a fresh replica on the real sealed file store.

#include <gtest/gtest.h>

#include "tests/core/sync/EditSequence.h"
#include "tests/core/sync/SyncFixtures.h"

namespace tolvo_pdf::drawing::sync_test {
namespace {

/// Pages of the source PDF beyond 256, so that page positions take two bytes of their keys.
constexpr std::size_t kManyPages = 260;

TEST(ReplicaRoundTrip, SeededEditSequencesRestoreEqualSnapshots) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Document document;
    AnnotationSnapshot snapshot = document.reopen().snapshot;
    ASSERT_EQ(snapshot.catalog.pageCount(), kSourcePages);
    EditSequence edits(seed);
    // Past 64 marks on one page, 64 receipts and 256 pages, then random edits of every kind.
    for (std::size_t i = 0; i < 70; ++i) edits.addMarks(snapshot, 0, i);
    for (std::size_t i = 0; i < 66; ++i) edits.addReceipt(snapshot);
    std::unique_ptr<StoreSession> session = document.session();
    session->replica.save(snapshot);
    for (int step = 0; step < 60; ++step) {
      std::string edit = edits.step(snapshot);
      SCOPED_TRACE(edit);
      AnnotationCheckpoint saved = session->replica.save(snapshot);
      // Saving it again, receipts, stories and drafts included, commits nothing and writes no object.
      const std::size_t writes = session->faults.writes;
      AnnotationCheckpoint again = session->replica.save(snapshot);
      EXPECT_EQ(again.root, saved.root);
      EXPECT_EQ(again.generation, saved.generation);
      EXPECT_EQ(session->faults.writes, writes);
      if (step % 6 != 5) continue;
      session.reset();
      ASSERT_TRUE(sameSnapshot(snapshot, document.reopen().snapshot)) << "after step " << step;
      session = document.session();
    }
    session.reset();
    AnnotationOpening reopened = document.reopen();
    EXPECT_EQ(reopened.origin, AnnotationOrigin::local);
    EXPECT_TRUE(sameSnapshot(snapshot, reopened.snapshot));
  }
}

TEST(ReplicaRoundTrip, PageKeysPastTwoHundredFiftySix) {
  Document document;
  std::unique_ptr<StoreSession> session = document.session();
  AnnotationSnapshot snapshot = session->replica.open({}, std::nullopt, false, {}, {}, {}).snapshot;
  ASSERT_GT(snapshot.catalog.pageCount(), kManyPages);
  EditSequence edits(9);
  edits.addMarks(snapshot, 257, 1);
  edits.addMarks(snapshot, 299, 16);
  snapshot.catalog.move({snapshot.catalog.page(0).id}, std::nullopt);
  session->replica.save(snapshot);
  session.reset();
  EXPECT_TRUE(sameSnapshot(snapshot, document.reopen().snapshot));
}

}  // namespace
}  // namespace tolvo_pdf::drawing::sync_test
