// A failure at every store call of open, save and retain leaves the old head or the new one, and a retry works;
// a rival head is reported as a conflict.

#include <gtest/gtest.h>

#include <cstring>

#include "core/archive/session/SessionArchive.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/PageRecords.h"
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

/// Commits, on the head, a copy of the first page of the document whose record or first stored mark `forge`
/// rewrites, as a root carried in from another device could hold it; returns the new root.
AnnotationObjectRef forgeFirstPage(StoreSession& session,
                                   const std::function<void(AnnotationPageState&, AnnotationPageItem&)>& forge) {
  AnnotationCheckpoint head = session.document.checkpoint();
  PageId page = session.replica.inspect(*head.root).catalog.page(0).id;
  AnnotationPage view(session.objects, session.document, head, page);
  AnnotationPageState state = view.state();
  AnnotationPageItem item = view.scan(0, false).at(0);
  forge(state, item);
  AnnotationTree tree(session.objects);
  AnnotationObjectRef record = detail::stageItem(session.objects, page, item.order, item.mark);
  state.orderIndex = tree.put(state.orderIndex, {annotationOrderKey(item.order), item.mark});
  state.identityIndex = tree.put(state.identityIndex, {annotationIdentityKey(item.id), record});
  AnnotationTransaction transaction = session.document.begin(head.root);
  transaction.put({annotationOwnershipKey(item.id), record});
  transaction.put({annotationPageKey(page), detail::stagePageRecord(session.objects, state)});
  AnnotationCommit commit = transaction.commit();
  EXPECT_EQ(commit.outcome, AnnotationPublishOutcome::published);
  return *commit.checkpoint.root;
}

/// A stored mark that claims `samples` samples in a blob that holds only the last of its chunks.
AnnotationObjectRef markClaimingSamples(AnnotationObjects& objects, const AnnotationObjectRef& mark,
                                        std::uint64_t samples) {
  AnnotationObject stored = objects.read(mark);
  std::uint64_t length = samples * 16;
  std::uint8_t lastChunk[16] = {};
  AnnotationObjectRef chunk = objects.stage(AnnotationObjectKind::leaf, lastChunk, {});
  AnnotationObjectRef index = AnnotationTree(objects).put(
      std::nullopt, {annotationBlobChunkKey((length - 1) / kAnnotationBlobChunkBytes), chunk});
  ByteWriter descriptor;
  descriptor.bytes(std::string_view("TLVOBLOB"));
  descriptor.u64(length);
  AnnotationObjectRef blob = objects.stage(AnnotationObjectKind::node, descriptor.data(), std::vector{index});
  for (std::size_t i = 0; i < 8; ++i) stored.payload[12 + i] = static_cast<std::uint8_t>(samples >> (8 * i));
  return objects.stage(AnnotationObjectKind::node, stored.payload, std::vector{stored.children[0], blob});
}

/// A stored mark whose first sample lies a little off the seed that its metadata holds: its object and its blob
/// open, and only the check of its samples refuses it.
AnnotationObjectRef markWithMovedFirstSample(AnnotationObjects& objects, const AnnotationObjectRef& mark) {
  AnnotationObject stored = objects.read(mark);
  Bytes samples;
  AnnotationBlobReader(objects, stored.children[1]).visit([&](ByteSpan chunk) {
    samples.insert(samples.end(), chunk.begin(), chunk.end());
  });
  double x = 0;
  std::memcpy(&x, samples.data(), sizeof x);
  x += x < 0.5 ? 0.001 : -0.001;
  std::memcpy(samples.data(), &x, sizeof x);
  AnnotationBlobWriter blob(objects);
  blob.append(samples);
  return objects.stage(AnnotationObjectKind::node, stored.payload, std::vector{stored.children[0], blob.finish()});
}

// A mark's samples may be checked beside the reading of the marks and pages after it: a failure among them is still
// the one reported when the reading fails later too.
TEST(Faults, AMarkRefusedForItsSamplesIsReportedBeforeWhatFailsAfterIt) {
  // A page claiming a drawing fewer has room for one drawing less than it holds: its last is built in line.
  struct Case {
    const char* what;
    bool moved;
    int countClaims;
    const char* error;
  } cases[] = {
      {"a sample off its seed", true, 0, "Annotation geometry seed mismatch"},
      {"a page claiming a drawing more", false, 1, "Editable drawing count mismatch"},
      {"both", true, 1, "Annotation geometry seed mismatch"},
      {"a page claiming a drawing fewer", false, -1, "Editable drawing count mismatch"},
      {"a sample off its seed on a page claiming a drawing fewer", true, -1, "Annotation geometry seed mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document document;
    auto session = document.session(kPages);
    session->replica.open(legacyArchive(), std::nullopt, false, {}, {}, {});
    AnnotationObjectRef forged = forgeFirstPage(*session, [&](AnnotationPageState& state, AnnotationPageItem& item) {
      if (c.moved) item.mark = markWithMovedFirstSample(session->objects, item.mark);
      if (c.countClaims > 0) state.nextOrder = std::max(state.nextOrder, ++state.count);
      if (c.countClaims < 0) --state.count;
    });
    EXPECT_EQ(errorOf([&] { session->replica.inspect(forged); }), c.error);
  }
}

// The counts of a root that the host carried in are checked against what the root holds before anything is sized
// by them: an absurd count is an error of the reading, not an exhausted allocator.
TEST(Faults, AForgedRootClaimingHugeCountsIsRefusedWithAnError) {
  constexpr std::uint64_t kHuge = std::uint64_t{1} << 58;
  struct Case {
    const char* claim;
    std::function<void(AnnotationObjects&, AnnotationPageState&, AnnotationPageItem&)> forge;
    const char* error;
  } cases[] = {
      {"a page of more drawings than it holds",
       [&](AnnotationObjects&, AnnotationPageState& state, AnnotationPageItem&) {
         state.count = state.nextOrder = kHuge;
       },
       "Editable drawing count mismatch"},
      {"a drawing of more samples than its blob holds",
       [&](AnnotationObjects& objects, AnnotationPageState&, AnnotationPageItem& item) {
         item.mark = markClaimingSamples(objects, item.mark, kHuge);
       },
       "Missing annotation blob chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.claim);
    Document document;
    auto session = document.session(kPages);
    session->replica.open(legacyArchive(), std::nullopt, false, {}, {}, {});
    AnnotationObjectRef forged = forgeFirstPage(*session, [&](AnnotationPageState& state, AnnotationPageItem& item) {
      c.forge(session->objects, state, item);
    });
    EXPECT_EQ(errorOf([&] { session->replica.inspect(forged); }), c.error);
  }
}

}  // namespace
}  // namespace tolvo_pdf::drawing::sync_test
