// Two real stores diverge from one checkpoint and reconcile; a third adopts the candidate.

#include <gtest/gtest.h>

#include "core/archive/session/SessionArchive.h"
#include "tests/core/sync/SyncFixtures.h"

namespace tolvo_pdf::drawing::sync_test {
namespace {

// Every call takes a new identity, so two strokes at the same height are still two different
// marks.
Mark stroke(double y) {
  Mark mark;
  mark.tool = Tool::pen;
  mark.id = newMarkId();
  mark.points = {{0.1, y}, {0.5, y}, {0.9, y}};
  return mark;
}

/// `snapshot` with one more stroke on page `index`.
AnnotationSnapshot withStroke(AnnotationSnapshot snapshot, std::size_t index, double y) {
  const CatalogPage& page = snapshot.catalog.page(index);
  // The marks are copied because `page` refers into the catalog, which takes a whole new list for
  // the page.
  std::vector<Mark> marks = page.marks;
  marks.push_back(stroke(y));
  EXPECT_TRUE(snapshot.catalog.replaceMarks(page.id, std::move(marks)));
  return snapshot;
}

// Each edit has a page of its own: the ancestor adds to page 0, the first store to page 1 and the
// second to page 2. The merged result must therefore hold one mark on each, with the ancestor's
// stroke not doubled.
TEST(ReplicaReconcile, DivergedStoresGiveACandidateThatAThirdAdoptsWithEveryArchive) {
  Document first, second, third;
  Session legacy{kSource, sourcePageSizes(), {stroke(0.3)}, {}, {}};
  legacy.marks[0].page = 4;
  const Bytes kept = encodeSession(legacy);

  AnnotationObjectRef ancestor, ours, theirs;
  {
    auto a = first.session();
    AnnotationSnapshot start = a->replica.open({}, std::nullopt, false, {}, {}, {}).snapshot;
    ancestor = *a->replica.save(withStroke(start, 0, 0.2)).root;
    auto b = second.session();
    // The second store must hold the ancestor's objects before its replica can open that root.
    carry(*a, *b, ancestor);
    AnnotationOpening adopted = b->replica.open({}, ancestor, false, {}, {}, {});
    EXPECT_EQ(adopted.origin, AnnotationOrigin::remote);
    // The two replicas diverge: each adds a stroke of its own; the second also keeps a legacy archive.
    ours = *a->replica.save(withStroke(a->replica.inspect(ancestor), 1, 0.4)).root;
    b->replica.retainLegacyRecovery(kept);
    // Starts from the root as it stands after the archive was retained, not from the ancestor.
    theirs = *b->replica.save(withStroke(b->replica.inspect(*b->file.currentRoot()), 2, 0.6)).root;
    // Reconciling runs in the first store, which has to read `theirs` from its own objects.
    carry(*b, *a, theirs);
  }

  AnnotationObjectRef candidate;
  {
    auto a = first.session();
    candidate = a->replica.reconcile(ours, theirs, ancestor, {});
    // Nothing is published.
    EXPECT_EQ(a->file.currentRoot(), ours);
    auto c = third.session();
    // Only what the candidate reaches is copied, so the archives found in the third store below
    // came through the candidate itself.
    carry(*a, *c, candidate);
  }
  auto c = third.session();
  AnnotationOpening opened = c->replica.open({}, candidate, false, {}, {}, {});
  EXPECT_EQ(opened.origin, AnnotationOrigin::remote);
  for (std::size_t page : {0, 1, 2}) EXPECT_EQ(opened.snapshot.catalog.page(page).marks.size(), 1u) << page;
  EXPECT_TRUE(c->replica.retainsLegacyRecovery(dataSHA256(kept)));
  EXPECT_TRUE(c->replica.retainsLegacyRecovery(dataSHA256(emptySessionArchive())));
}

// With neither a local root nor an ancestor, the candidate must equal the remote in content while
// the current root stays where it was.
TEST(ReplicaReconcile, ARemoteRootAloneMergesWithItself) {
  Document document;
  auto session = document.session();
  AnnotationSnapshot start = session->replica.open({}, std::nullopt, false, {}, {}, {}).snapshot;
  AnnotationObjectRef remote = *session->replica.save(withStroke(start, 3, 0.5)).root;
  AnnotationObjectRef candidate = session->replica.reconcile(std::nullopt, remote, std::nullopt, {});
  EXPECT_EQ(session->file.currentRoot(), remote);
  EXPECT_TRUE(sameSnapshot(session->replica.inspect(remote), session->replica.inspect(candidate)));
}

}  // namespace
}  // namespace tolvo_pdf::drawing::sync_test
