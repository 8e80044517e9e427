// Migrated archives, checkpoint references and retained legacy archives.

#include <gtest/gtest.h>

#include "core/archive/session/SessionArchive.h"
#include "core/sync/migration/AnnotationMigrationBaseline.h"
#include "tests/core/archive/CatalogFixtures.h"
#include "tests/core/sync/EditSequence.h"
#include "tests/core/sync/SyncFixtures.h"

namespace tolvo_pdf::drawing::sync_test {
namespace {

/// A legacy session archive with a mark of every kind spread over the first pages.
Bytes legacyArchive(std::uint32_t variation = 1) {
  Session session{kSource, sourcePageSizes(), {}, {}, {}};
  for (std::size_t kind = 0; kind < kMarkKinds; ++kind) {
    for (Mark& mark : marksOfKind(kind, variation)) {
      mark.page = static_cast<std::int32_t>(kind % 5);
      session.marks.push_back(std::move(mark));
    }
  }
  session.bookmarks = {sessionPageIds(session)[2]};
  return encodeSession(session);
}

Bytes originalArchive(StoreSession& session) {
  return migration::originalArchiveBytes(session.objects, session.document, session.document.checkpoint());
}

std::string referenceText(const Bytes& reference) { return {reference.begin(), reference.end()}; }

std::string expectedReference(const AnnotationCheckpoint& checkpoint, const std::string& hash) {
  AnnotationNamespace ns = syncNamespace();
  return "TLVOREF1{\"scope\":{\"document\":\"" + ns.document + "\",\"source\":\"" + ns.source + "\",\"legacy\":\"" +
         ns.legacy + "\"},\"root\":{\"kind\":3,\"bytes\":" + std::to_string(checkpoint.root->length) +
         ",\"sha256\":\"" + checkpoint.root->digest + "\"},\"generation\":" + std::to_string(checkpoint.generation) +
         ",\"initial_archive_sha256\":" + hash + "}";
}

TEST(Legacy, AMigratedArchiveReadsBackByteForByteAfterLaterSaves) {
  Document document;
  Bytes archive = legacyArchive();
  auto session = document.session();
  AnnotationOpening opening = session->replica.open(archive, std::nullopt, false, {}, {}, {});
  EXPECT_EQ(opening.origin, AnnotationOrigin::migration);
  EXPECT_EQ(session->document.checkpoint().generation, 1u);
  AnnotationSnapshot legacy =
      decodeAnnotationSnapshot(archive, kSource, sourcePageSizes(), SourceGeometryPrecision::singlePrecision);
  EXPECT_TRUE(sameSnapshot(legacy, opening.snapshot));
  // The snapshot handed out is the one the workspace keeps, page for page: a save looks only at pages changed since.
  const auto& cache = session->replica.workspace().cache();
  ASSERT_TRUE(cache && cache->checkpoint.root == opening.root);
  EXPECT_TRUE(cache->snapshot.catalog.pages() == opening.snapshot.catalog.pages()) << "pages copied";

  // The first save of the unchanged migration writes nothing and names the archive; the same again is identical.
  Bytes first = session->replica.checkpointReference(opening.snapshot);
  AnnotationCheckpoint head = session->document.checkpoint();
  EXPECT_EQ(head.generation, 1u);
  EXPECT_EQ(referenceText(first), expectedReference(head, "\"" + dataSHA256(archive) + "\""));
  EXPECT_EQ(first, session->replica.checkpointReference(opening.snapshot));
  // The migration's own comparison answers for its snapshot; equal notes in other page objects, and the head of
  // a store opened again, are compared with the archive anew, to the same answer.
  EXPECT_EQ(first, session->replica.checkpointReference(legacy));
  session.reset();
  session = document.session();
  opening = session->replica.open({}, std::nullopt, false, {}, {}, {});
  EXPECT_EQ(first, session->replica.checkpointReference(opening.snapshot));

  EditSequence edits(11);
  AnnotationSnapshot snapshot = opening.snapshot;
  for (int step = 0; step < 12; ++step) {
    edits.step(snapshot);
    session->replica.save(snapshot);
  }
  Bytes later = session->replica.checkpointReference(snapshot);
  EXPECT_EQ(referenceText(later), expectedReference(session->document.checkpoint(), "null"));
  session.reset();
  session = document.session();
  EXPECT_EQ(originalArchive(*session), archive);
  EXPECT_TRUE(session->replica.retainsLegacyRecovery(dataSHA256(archive)));
  // Retaining the original archive writes nothing.
  auto before = session->file.currentRoot();
  session->replica.retainLegacyRecovery(archive);
  EXPECT_EQ(session->file.currentRoot(), before);
}

TEST(Legacy, AMigrationOfManyStrokesKeepsEachInItsPlace) {
  // Enough strokes that they are stored ahead on other threads, past the marks held ahead at once.
  Session session{kSource, sourcePageSizes(), {}, {}, {}};
  for (int i = 0; i < 1300; ++i) {
    const double t = i / 1300.0;
    Mark mark = drawing::testing::stroke(Tool::pen, {{0.1 + 0.8 * t, 0.1}, {0.5, 0.2 + 0.7 * t}, {0.9 - 0.8 * t, 0.95}},
                                         (i * 7) % 5);
    if (i % 3 == 0) mark.widthFactors = {0.2, 0.6, 1.0};
    session.marks.push_back(std::move(mark));
  }
  Bytes archive = encodeSession(session);
  Document document;
  AnnotationOpening opening = document.session()->replica.open(archive, std::nullopt, false, {}, {}, {});
  EXPECT_EQ(opening.origin, AnnotationOrigin::migration);
  AnnotationSnapshot legacy =
      decodeAnnotationSnapshot(archive, kSource, sourcePageSizes(), SourceGeometryPrecision::singlePrecision);
  EXPECT_TRUE(sameSnapshot(legacy, opening.snapshot));
  EXPECT_TRUE(sameSnapshot(legacy, document.reopen().snapshot));
}

TEST(Legacy, EveryReopeningProvesTheOriginalArchiveForTheSourceItOpensWith) {
  Document document;
  Bytes archive = legacyArchive();
  document.session()->replica.open(archive, std::nullopt, false, {}, {}, {});
  std::string refused = errorOf([&] {
    decodeAnnotationSnapshot(archive, kSource, sourcePageSizes(kSourcePages + 1),
                             SourceGeometryPrecision::singlePrecision);
  });
  ASSERT_FALSE(refused.empty());
  auto openWith = [&](std::size_t pages) {
    return errorOf([&] { document.session(pages)->replica.open({}, std::nullopt, false, {}, {}, {}); });
  };
  // An archive accepted for one source is refused for another, however often it was accepted before.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(openWith(kSourcePages), "");
    EXPECT_EQ(openWith(kSourcePages + 1), refused);
  }
}

TEST(Legacy, ALegacySnapshotOverASeedIsCapturedOnTopOfIt) {
  Document document;
  Bytes seed = emptySessionArchive();
  Bytes legacy = legacyArchive(2);
  auto session = document.session();
  AnnotationOpening opening = session->replica.open(legacy, std::nullopt, false, seed, {}, {});
  EXPECT_EQ(opening.origin, AnnotationOrigin::migration);
  EXPECT_TRUE(sameSnapshot(
      decodeAnnotationSnapshot(legacy, kSource, sourcePageSizes(), SourceGeometryPrecision::singlePrecision),
      opening.snapshot));
  EXPECT_EQ(originalArchive(*session), seed);
  Bytes reference = session->replica.checkpointReference(opening.snapshot);
  EXPECT_EQ(referenceText(reference), expectedReference(session->document.checkpoint(), "null"));
}

TEST(Legacy, AFirstCheckpointTooLargeForTheTransportArchiveHasNoInitialHash) {
  // Noise images make a legacy session just below the transport limit; the snapshot archive of the same notes,
  // a catalog around that session, is above it.
  Session session{kSource, sourcePageSizes(), {}, {}, {}};
  std::uint32_t seed = 1;
  auto addImage = [&](std::uint32_t side) {
    Bytes pixels(std::size_t{side} * side * 4);
    for (auto& byte : pixels) byte = static_cast<std::uint8_t>((seed = seed * 1664525 + 1013904223) >> 24);
    Mark mark = testing::imageMark(ImageAsset::fromRGBA(side, side, pixels, ImageBlendMode::normal));
    mark.page = static_cast<std::int32_t>(session.marks.size() % 10);
    session.marks.push_back(std::move(mark));
  };
  for (int i = 0; i < 15; ++i) addImage(512);
  for (std::uint32_t side : {128u, 32u})
    while (encodeSession(session).size() < kMaxAnnotationTransportBytes - 6 * std::size_t{side} * side) addImage(side);
  Bytes legacy = encodeSession(session);
  ASSERT_LE(legacy.size(), kMaxAnnotationTransportBytes);
  AnnotationSnapshot decoded =
      decodeAnnotationSnapshot(legacy, kSource, sourcePageSizes(), SourceGeometryPrecision::singlePrecision);
  ASSERT_EQ(errorOf([&] { encodeAnnotationSnapshot(decoded, kSource, sourcePageSizes(), false); }),
            "Annotation snapshot exceeds transport limit");

  Document document;
  auto store = document.session();
  AnnotationOpening opening = store->replica.open(legacy, std::nullopt, false, emptySessionArchive(), {}, {});
  Bytes reference = store->replica.checkpointReference(opening.snapshot);
  EXPECT_EQ(referenceText(reference), expectedReference(store->document.checkpoint(), "null"));
  EXPECT_EQ(store->document.checkpoint().generation, 1u);
}

TEST(Legacy, RetainedArchivesAndThoseOfARemoteRoot) {
  Document document;
  auto session = document.session();
  AnnotationSnapshot snapshot = session->replica.open(legacyArchive(), std::nullopt, false, {}, {}, {}).snapshot;
  Bytes kept = legacyArchive(3);
  std::string hash = dataSHA256(kept);
  EXPECT_FALSE(session->replica.retainsLegacyRecovery(hash));
  AnnotationCheckpoint retained = session->replica.retainLegacyRecovery(kept);
  EXPECT_EQ(retained.generation, 2u);
  EXPECT_TRUE(session->replica.retainsLegacyRecovery(hash));
  EXPECT_EQ(session->replica.retainLegacyRecovery(kept).root, retained.root);
  for (std::string bad : {hash.substr(1), hash + "0", "A" + hash.substr(1)})
    EXPECT_EQ(errorOf([&] { session->replica.retainsLegacyRecovery(bad); }), "Invalid legacy recovery hash");
  EXPECT_EQ(errorOf([&] { session->replica.retainLegacyRecovery(asBytes("not an archive")); }),
            "Unsupported annotation snapshot");

  // A document with a head migrates nothing.
  Bytes theirs = legacyArchive(4);
  AnnotationLegacyBinding binding{kSource, syncNamespace().legacy, dataSHA256(theirs)};
  EXPECT_EQ(errorOf([&] { session->replica.workspace().prepareMigration(theirs, binding, nullptr); }),
            "Legacy annotation migration namespace or head mismatch");

  // A root migrated by another replica from another archive.
  AnnotationObjectRef remote;
  Document elsewhere;
  {
    auto other = elsewhere.session();
    remote = other->replica.open(theirs, std::nullopt, false, {}, {}, {}).root;
  }
  // Carry the remote root's objects over, as the host moves a root between stores.
  carry(*elsewhere.session(), *session, remote);
  AnnotationCheckpoint merged = session->replica.retainRecoveriesFrom(remote);
  EXPECT_EQ(merged.generation, 3u);
  EXPECT_TRUE(session->replica.retainsLegacyRecovery(dataSHA256(theirs)));
  EXPECT_TRUE(session->replica.retainsLegacyRecovery(hash));
  EXPECT_EQ(session->replica.retainRecoveriesFrom(remote).root, merged.root);
  // Every retained archive is checked again by a restore.
  session.reset();
  EXPECT_TRUE(sameSnapshot(snapshot, document.reopen().snapshot));
}

}  // namespace
}  // namespace tolvo_pdf::drawing::sync_test
