// A failure at every store call of open, save and retain leaves the old head or the new one, and a retry works;
// a rival head is reported as a conflict.

#include <gtest/gtest.h>

#include "core/archive/session/SessionArchive.h"
#include "tests/core/archive/CatalogFixtures.h"
#include "tests/core/sync/EditSequence.h"
#include "tests/core/sync/SyncFixtures.h"

namespace tolvo_pdf::drawing::sync_test {
namespace {

constexpr std::size_t kPages = 3;

/// A legacy session archive of the small source with a stroke, an image, a group and a sticky note holding a
/// stroke: few objects, so that a failure at each of its store calls stays quick.
Bytes legacyArchive() {
  Session session{kSource, sourcePageSizes(kPages), {}, {}, {}};
  for (std::size_t kind : {0u, 12u, 15u, 16u}) {
    for (Mark& mark : marksOfKind(kind, 5)) {
      mark.page = static_cast<std::int32_t>(kind % 2);
      session.marks.push_back(std::move(mark));
    }
  }
  return encodeSession(session);
}

/// What a save writes on top of `base`: marks, a story, a receipt and a draft.
AnnotationSnapshot edited(AnnotationSnapshot base) {
  EditSequence edits(4);
  edits.addMarks(base, 0, 15);
  edits.addMarks(base, 2, 16);
  edits.addStory(base);
  edits.addReceipt(base);
  edits.setDraft(base);
  return base;
}

struct Outcome {
  std::optional<AnnotationObjectRef> oldHead;
  std::optional<AnnotationObjectRef> newHead;
};

/// Runs `operation` with the n-th store call failing, for every n until it succeeds untouched. After each failure
/// the head must be the old or the new one, the document must restore to the matching snapshot, and a retry must
/// reach the new head.
void failEveryCall(const std::function<void(StoreSession&)>& setup, const std::function<void(StoreSession&)>& operation,
                   const AnnotationSnapshot* oldSnapshot, const AnnotationSnapshot& newSnapshot) {
  Outcome outcome;
  {
    Document reference;
    auto session = reference.session(kPages);
    setup(*session);
    outcome.oldHead = session->file.currentRoot();
    operation(*session);
    outcome.newHead = session->file.currentRoot();
    ASSERT_NE(outcome.oldHead, outcome.newHead);
  }
  for (std::size_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    Document document;
    auto session = document.session(kPages);
    setup(*session);
    session->faults.failAt = session->faults.calls + n;
    std::string error = errorOf([&] { operation(*session); });
    if (error.empty()) {
      EXPECT_GT(n, 2u);
      return;
    }
    ASSERT_EQ(error, "Injected store failure");
    session.reset();
    std::optional<AnnotationObjectRef> head = document.head();
    ASSERT_TRUE(head == outcome.oldHead || head == outcome.newHead);
    if (head == outcome.newHead) {
      EXPECT_TRUE(sameSnapshot(newSnapshot, document.session(kPages)->replica.inspect(*head)));
    } else if (oldSnapshot) {
      EXPECT_TRUE(sameSnapshot(*oldSnapshot, document.session(kPages)->replica.inspect(*head)));
    }
    session = document.session(kPages);
    operation(*session);
    EXPECT_EQ(session->file.currentRoot(), outcome.newHead);
  }
}

AnnotationSnapshot migrated(const Bytes& archive) {
  Document document;
  return document.session(kPages)->replica.open(archive, std::nullopt, false, {}, {}, {}).snapshot;
}

TEST(Faults, EveryFailedCallOfAMigratingOpen) {
  Bytes archive = legacyArchive();
  AnnotationSnapshot expected = migrated(archive);
  failEveryCall([](StoreSession&) {},
                [&](StoreSession& s) { s.replica.open(archive, std::nullopt, false, {}, {}, {}); }, nullptr, expected);
}

TEST(Faults, EveryFailedCallOfASave) {
  Bytes archive = legacyArchive();
  AnnotationSnapshot base = migrated(archive);
  AnnotationSnapshot next = edited(base);
  failEveryCall([&](StoreSession& s) { s.replica.open(archive, std::nullopt, false, {}, {}, {}); },
                [&](StoreSession& s) { s.replica.save(next); }, &base, next);
}

TEST(Faults, EveryFailedCallOfARetention) {
  Bytes archive = legacyArchive();
  AnnotationSnapshot base = migrated(archive);
  Bytes retained = emptySessionArchive(kPages);
  failEveryCall([&](StoreSession& s) { s.replica.open(archive, std::nullopt, false, {}, {}, {}); },
                [&](StoreSession& s) { s.replica.retainLegacyRecovery(retained); }, &base, base);
}

/// A second replica over the same store, as another writer of the document.
struct Rival {
  explicit Rival(StoreSession& session)
      : objects(session.file, syncNamespace()),
        document(objects),
        replica(objects, document, sourcePageSizes(kPages), SourceGeometryPrecision::singlePrecision) {}

  AnnotationObjects objects;
  AnnotationDocument document;
  AnnotationReplica replica;
};

/// Makes the rival act just before the session's next compare-and-swap, once.
void beforeNextSwap(StoreSession& session, std::function<void()> rival) {
  auto pending = std::make_shared<std::function<void()>>(std::move(rival));
  session.faults.beforeSwap = [pending] {
    if (*pending) std::exchange(*pending, nullptr)();
  };
}

TEST(Faults, ARivalHeadIsAConflict) {
  Bytes archive = legacyArchive();
  Bytes other = emptySessionArchive(kPages);
  {
    Document document;
    auto session = document.session(kPages);
    Rival rival(*session);
    beforeNextSwap(*session, [&] { rival.replica.open(other, std::nullopt, false, {}, {}, {}); });
    EXPECT_EQ(errorOf([&] { session->replica.open(archive, std::nullopt, false, {}, {}, {}); }),
              "Annotation replica changed during migration");
  }
  Document document;
  auto session = document.session(kPages);
  AnnotationSnapshot base = session->replica.open(archive, std::nullopt, false, {}, {}, {}).snapshot;
  Rival rival(*session);
  AnnotationSnapshot theirs = edited(base);
  beforeNextSwap(*session, [&] { rival.replica.save(theirs); });
  AnnotationSnapshot mine = base;
  EditSequence(8).addMarks(mine, 1, 3);
  EXPECT_EQ(errorOf([&] { session->replica.save(mine); }),
            "Annotation replica changed during save; previous edits preserved");
  auto head = session->file.currentRoot();
  EXPECT_TRUE(sameSnapshot(theirs, session->replica.inspect(*head)));

  AnnotationSnapshot further = theirs;
  EditSequence(9).addMarks(further, 1, 0);
  further.draft->baseCatalogDigest = textDraftCatalogDigest(further.catalog);
  beforeNextSwap(*session, [&] { rival.replica.save(further); });
  EXPECT_EQ(errorOf([&] { session->replica.retainLegacyRecovery(other); }),
            "Annotation recovery changed; retry exact receipt");
  // Against the new head the same command works.
  session->replica.retainLegacyRecovery(other);
  EXPECT_TRUE(session->replica.retainsLegacyRecovery(dataSHA256(other)));
}

TEST(Faults, ARivalHeadStopsARemoteAdoption) {
  Bytes archive = legacyArchive();
  Document document;
  auto session = document.session(kPages);
  // A root of another replica, present in this store but not its head.
  AnnotationObjectRef remote;
  {
    Rival elsewhere(*session);
    AnnotationObjects::OpeningBatch batch(elsewhere.objects);
    AnnotationLegacyBinding binding{kSource, syncNamespace().legacy, dataSHA256(archive)};
    AnnotationTransaction transaction =
        elsewhere.replica.workspace().prepareMigration(archive, binding, nullptr).transaction;
    remote = *transaction.prepare().root;
    elsewhere.objects.flush(remote);
  }
  Rival rival(*session);
  beforeNextSwap(*session, [&] { rival.replica.open(emptySessionArchive(kPages), std::nullopt, false, {}, {}, {}); });
  EXPECT_EQ(errorOf([&] { session->replica.open({}, remote, false, {}, {}, {}); }),
            "Annotation replica changed during remote adoption");

  Document fresh;
  auto adopting = fresh.session(kPages);
  EXPECT_EQ(errorOf([&] { adopting->replica.open({}, remote, false, {}, {}, {}); }), "Annotation object is missing")
      << "a root of another store is not present here";
}

}  // namespace
}  // namespace tolvo_pdf::drawing::sync_test
