/*
 * Opens a document's annotations from the local head, a remote checkpoint or a legacy archive, in
 * that order of preference, and saves later snapshots on top of the local head. Each path ends in
 * a snapshot and the root it belongs to, with the workspace restoring or capturing the content and
 * the document or object store publishing it. Saving needs a head, so an opening or a recreation
 * has to come first. A migration also leaves behind a comparison with the original archive, which
 * the first checkpoint reference can reuse.
 */
#include "core/sync/AnnotationReplica.h"

#include "core/archive/session/SessionArchive.h"
#include "core/store/snapshot/ReviewedNotes.h"
#include "core/sync/migration/AnnotationMigrationBaseline.h"

namespace tolvo_pdf::drawing {

// The workspace is given the member sourcePageSizes_, since the parameter has been moved from.
// Members are initialised in the order of their declaration, so sourcePageSizes_ must stay
// declared ahead of workspace_.
AnnotationReplica::AnnotationReplica(AnnotationObjects& objects, AnnotationDocument& document,
                                     std::vector<PageSize> sourcePageSizes, SourceGeometryPrecision precision)
    : objects_(objects),
      document_(document),
      sourcePageSizes_(std::move(sourcePageSizes)),
      precision_(precision),
      workspace_(objects, document, sourcePageSizes_, precision) {}

AnnotationOpening AnnotationReplica::open(ByteSpan archive, const std::optional<AnnotationObjectRef>& remote,
                                          bool requireLocalRecovery, ByteSpan initialArchive, ByteSpan augmentation,
                                          const AnnotationOpeningObserver& observer) {
  // Covers the whole opening, including the save inside openLocal, which finds this batch active
  // and starts none of its own.
  AnnotationObjects::OpeningBatch batch(objects_);
  AnnotationCheckpoint head = document_.checkpoint();
  AnnotationOpening opening = [&] {
    // A local root wins: the remote reference and both archives are then left unread, and only the
    // augmentation is still considered.
    if (head.root) return openLocal(head, augmentation, observer);
    require(!requireLocalRecovery, "Selected local recovery is unavailable; original notes were preserved");
    if (remote) {
      require(archive.empty() && initialArchive.empty(),
              "Local legacy notes and a remote checkpoint require explicit recovery review");
      return adoptRemote(*remote, augmentation, observer);
    }
    return migrate(archive, initialArchive, augmentation, observer);
  }();
  // Set only once an opening has succeeded; save uses it to tell storage that lost its head from a
  // replica that was never opened.
  opened_ = true;
  return opening;
}

AnnotationCheckpoint AnnotationReplica::recreate(ByteSpan original, const AnnotationSnapshot& snapshot) {
  AnnotationObjects::OpeningBatch batch(objects_);
  const std::string& source = objects_.annotationNamespace().source;
  // Declared outside the branch because original becomes a view of these bytes and is read until
  // the migration is prepared.
  Bytes empty;
  if (original.empty()) {
    empty = encodeSession(Session{source, sourcePageSizes_, {}, {}, {}});
    original = empty;
  }
  // The binding carries the digest of the original archive, even though the content migrated is
  // the snapshot given.
  AnnotationLegacyBinding binding{source, objects_.annotationNamespace().legacy, dataSHA256(original)};
  const AnnotationSnapshot working{snapshot.catalog.withoutHistory(), snapshot.draft, snapshot.receipts};
  AnnotationWorkspace::PreparedMigration migration = workspace_.prepareMigration(original, binding, &working);
  AnnotationCheckpoint prepared = migration.transaction.prepare();
  require(migration.transaction.commit().outcome != AnnotationPublishOutcome::conflict,
          "Annotation replica changed during migration");
  // The remembered comparison belongs to a root from before this migration.
  archiveComparison_.reset();
  opened_ = true;
  return prepared;
}

Bytes AnnotationReplica::originalArchive() {
  // The checkpoint the workspace has cached is preferred; the document's head is read only when
  // there is none.
  const std::optional<AnnotationWorkspace::Cache>& cache = workspace_.cache();
  const AnnotationCheckpoint checkpoint = cache ? cache->checkpoint : document_.checkpoint();
  return migration::originalArchiveBytes(objects_, document_, checkpoint);
}

AnnotationOpening AnnotationReplica::openLocal(const AnnotationCheckpoint& head, ByteSpan augmentation,
                                               const AnnotationOpeningObserver& observer) {
  AnnotationSnapshot snapshot = workspace_.restore(head);
  AnnotationObjectRef root = *head.root;
  bool changed = !augmentation.empty() && augment(snapshot, augmentation);
  // The observer sees the augmented snapshot before it is saved, so an exception from it leaves
  // the stored head as it was.
  if (observer) observer(snapshot);
  if (changed) root = *save(snapshot).root;
  return {std::move(snapshot), std::move(root), AnnotationOrigin::local};
}

AnnotationOpening AnnotationReplica::adoptRemote(const AnnotationObjectRef& remote, ByteSpan augmentation,
                                                 const AnnotationOpeningObserver& observer) {
  // Restored in full before it is published, so a remote root that cannot be read never becomes
  // the local head.
  AnnotationSnapshot snapshot = workspace_.restore(document_.inspect(remote));
  if (!augmentation.empty())
    require(!augment(snapshot, augmentation), "Remote annotations require explicit legacy augmentation review");
  if (observer) observer(snapshot);
  // No previous root is passed, as open comes here only when the head had none; a head published
  // meanwhile shows up as a conflict.
  require(objects_.publish(std::nullopt, remote) != AnnotationPublishOutcome::conflict,
          "Annotation replica changed during remote adoption");
  return {std::move(snapshot), remote, AnnotationOrigin::remote};
}

AnnotationOpening AnnotationReplica::migrate(ByteSpan archive, ByteSpan initialArchive, ByteSpan augmentation,
                                             const AnnotationOpeningObserver& observer) {
  const std::string& source = objects_.annotationNamespace().source;
  Bytes empty;
  ByteSpan migrated = archive;
  if (migrated.empty()) migrated = initialArchive;
  if (migrated.empty()) {
    empty = encodeSession(Session{source, sourcePageSizes_, {}, {}, {}});
    migrated = empty;
  }
  // The archive is the current state and the initial archive the one it started from. With both
  // given, the initial one is kept as original; with one, it serves as both; with neither, an
  // encoded session without content does.
  ByteSpan original = initialArchive.empty() ? migrated : initialArchive;

  std::optional<AnnotationSnapshot> working;
  // Working content is needed only where it differs from the original: equal bytes leave it unset,
  // and the migration then takes the original itself.
  if (!equalBytes(migrated, original)) working = decode(migrated);
  if (!augmentation.empty()) {
    // Equal archives were not decoded above, but an augmentation needs a snapshot to be merged
    // into.
    if (!working) working = decode(migrated);
    // The catalog shares its pages through pointers, so each page is copied to build a new catalog
    // with complete admission before anything is merged in.
    std::vector<CatalogPage> pages;
    pages.reserve(working->catalog.pageCount());
    for (const CatalogPagePtr& page : working->catalog.pages()) pages.push_back(*page);
    working->catalog = PageCatalog(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::complete);
    augment(*working, augmentation);
  }

  AnnotationLegacyBinding binding{source, objects_.annotationNamespace().legacy, dataSHA256(original)};
  AnnotationWorkspace::PreparedMigration migration =
      workspace_.prepareMigration(original, binding, working ? &*working : nullptr);
  // Taken from the prepared checkpoint, so the observer runs and can still throw before anything
  // is committed.
  AnnotationObjectRef root = *migration.transaction.prepare().root;
  if (observer) observer(migration.snapshot);
  require(migration.transaction.commit().outcome != AnnotationPublishOutcome::conflict,
          "Annotation replica changed during migration");
  // Without a working snapshot the migration checked that its snapshot encodes exactly as the original archive
  // decodes: what the first checkpoint reference would work out again.
  if (!working) {
    // Copied here because the return below moves the migrated snapshot away.
    archiveComparison_ = ArchiveComparison{
        root,
        {migration.snapshot.catalog.withoutHistory(), migration.snapshot.draft, migration.snapshot.receipts},
        binding.archiveDigest};
  }
  return {std::move(migration.snapshot), std::move(root), AnnotationOrigin::migration};
}

bool AnnotationReplica::augment(AnnotationSnapshot& snapshot, ByteSpan augmentation) {
  AnnotationSnapshot decoded = decode(augmentation);
  LegacyAugmentation result =
      augmentLegacyAnnotations(snapshot, decoded, objects_.annotationNamespace().source, sourcePageSizes_);
  return result.added != 0 || result.alreadyPresent != 0;
}

AnnotationSnapshot AnnotationReplica::decode(ByteSpan archive) {
  return decodeAnnotationSnapshot(archive, objects_.annotationNamespace().source, sourcePageSizes_, precision_);
}

AnnotationCheckpoint AnnotationReplica::save(const AnnotationSnapshot& snapshot) {
  std::optional<AnnotationObjects::OpeningBatch> batch;
  // An opening may already hold a batch; a second is not started inside it.
  if (!objects_.batchActive()) batch.emplace(objects_);
  AnnotationCheckpoint head = document_.checkpoint();
  if (!head.root && opened_)
    throw AnnotationStoreDamaged("Annotation storage changed on disk; existing notes were retained");
  require(head.root.has_value(), "Open the annotation replica before saving");
  // Built on the head read above, so a checkpoint published by someone else in between ends in a
  // conflict instead of being overwritten.
  AnnotationCommit commit = workspace_.capture(snapshot, head.root).commit();
  require(commit.outcome != AnnotationPublishOutcome::conflict,
          "Annotation replica changed during save; previous edits preserved");
  return commit.checkpoint;
}

AnnotationSnapshot AnnotationReplica::inspect(const AnnotationObjectRef& root) {
  return workspace_.restore(document_.inspect(root));
}

}  // namespace tolvo_pdf::drawing
