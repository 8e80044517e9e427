#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"
#include "core/archive/session/Session.h"
#include "core/store/AnnotationDocument.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "core/sync/migration/LegacyMigration.h"

namespace tolvo_pdf::drawing {

namespace workspace {
struct StateRecord;
class MarksBuiltAhead;
}  // namespace workspace

/// What the opening preview may read of one page.
struct AnnotationPagePreviewBudget {
  std::uint64_t marks = 0;    ///< most drawings of the page
  std::uint64_t samples = 0;  ///< most geometry samples of all its drawings together
  /// Whether the caller can present a page text story; when false, a page with a story is refused.
  bool completeTextPresentation = false;
};

/// One page read for the opening preview.
struct AnnotationPagePreview {
  CatalogPage page;          ///< with its drawings and story
  AnnotationObjectRef root;  ///< of the checkpoint it was read from
  std::uint64_t index = 0;   ///< its position
  std::uint64_t pageCount = 0;
};

/// The editable form of one document's annotations in the object store: restores a checkpoint into a fully
/// verified `AnnotationSnapshot` and captures a snapshot into the next checkpoint, writing only what changed.
///
/// Capture leans on the catalog sharing unchanged pages: a page that is the same object as in the snapshot of the
/// base checkpoint is skipped without being looked at. The workspace keeps one cache, the checkpoint it last
/// restored or prepared with the snapshot that checkpoint holds; a capture whose base is not that checkpoint
/// restores the base first.
///
/// Borrows the object layer and the document, which must outlive it. Holds no lock; calls must not overlap (its
/// owner makes them one at a time on one queue).
class AnnotationWorkspace {
 public:
  struct Cache {
    AnnotationCheckpoint checkpoint;
    /// Its catalog has no undo history and shares the page objects of the snapshot it was taken from.
    AnnotationSnapshot snapshot;
  };

  /// No I/O.
  AnnotationWorkspace(AnnotationObjects& objects, AnnotationDocument& document, std::vector<PageSize> sourcePageSizes,
                      SourceGeometryPrecision precision);

  /// A prepared, uncommitted transaction on `expected` (which must be the head) holding `snapshot`; the caller
  /// commits it. "Editable workspace migration is required" without an expected head.
  AnnotationTransaction capture(const AnnotationSnapshot& snapshot, const std::optional<AnnotationObjectRef>& expected);
  /// Writes the difference between `base` and `snapshot` into `transaction`, whose index starts from `base`'s,
  /// rewrites the workspace records, prepares it and makes the prepared checkpoint the cache. On failure the
  /// transaction is dropped and the cache is as it was (or as the restore of the base left it).
  AnnotationTransaction capturePrepared(const AnnotationSnapshot& snapshot, const AnnotationCheckpoint& base,
                                        AnnotationTransaction transaction);
  /// Reads and cross-checks a whole editable checkpoint; the catalog has limits {128, 64 MiB}, admission 1 and no
  /// history. On success the cache holds it; on failure the cache is unchanged. Only reads.
  AnnotationSnapshot restore(const AnnotationCheckpoint& checkpoint);

  /// The page of page entry `entry` with its drawings and its story, which must be among `stories` and is added to
  /// `consumed`. With a budget, a page beyond it is refused before its metadata or the offending samples are read.
  /// With `ahead`, the drawings whose samples come in one batch are built there, as page `position`: their
  /// places hold default marks until it finishes.
  CatalogPage readPageRecord(const AnnotationCheckpoint& checkpoint, const AnnotationObjectRef& entry,
                             const std::optional<AnnotationObjectRef>& storyTree,
                             const std::map<MarkId, std::shared_ptr<const PageTextStory>>& stories,
                             std::set<MarkId>& consumed, std::optional<AnnotationPagePreviewBudget> budget,
                             workspace::MarksBuiltAhead* ahead = nullptr, std::size_t position = 0);
  /// Has the helpers that read ahead open the page records of `entries` (page entries, in page order), the first
  /// first, so that each page's objects are opened while the pages before it are read. Reads the entries and the
  /// document index to find the records; whatever fails here is left for the pages' own reads to meet, in order.
  void readPageRecordsAhead(const AnnotationCheckpoint& checkpoint, std::span<const AnnotationTreeEntry> entries);
  /// The page at position `index` of an editable checkpoint, within `budget`; reads inside an opening batch.
  AnnotationPagePreview readPage(const AnnotationCheckpoint& checkpoint, std::uint64_t index,
                                 std::optional<AnnotationPagePreviewBudget> budget);

  /// Writes the workspace records of `snapshot` into `transaction`, updating those of `base` (none: the initial
  /// migration), and raises its reader floor to 2. Receipts only grow. Neither prepares nor commits.
  void metadata(AnnotationTransaction& transaction, const AnnotationSnapshot& snapshot,
                const std::optional<AnnotationCheckpoint>& base);

  /// A migration ready to commit: its prepared transaction, and the snapshot that the transaction's checkpoint
  /// restores to (the cache holds that checkpoint).
  struct PreparedMigration {
    AnnotationTransaction transaction;
    AnnotationSnapshot snapshot;
  };
  /// The migration of `archive` into the empty document with the workspace records, after checking that its
  /// checkpoint restores to exactly the legacy snapshot. With `working`, a candidate transaction on top of the
  /// migration that holds `*working` instead, and the snapshot its checkpoint restores to. Each checkpoint is
  /// restored once. The caller commits the transaction.
  PreparedMigration prepareMigration(ByteSpan archive, const AnnotationLegacyBinding& binding,
                                     const AnnotationSnapshot* working);

  /// A candidate checkpoint holding `merged`, written as changes against the checkpoint of `remote` and staged on
  /// top of the current head, unpublished: its legacy recovery tree keeps, each once under its SHA-256, the
  /// original archive and every retained archive of each of `inputs` and `legacyArchive` (when not empty). Every
  /// archive must decode for this document. Throws "Reconciliation original archive missing", "Invalid
  /// reconciliation original archive" or "Reconciliation legacy archive collision".
  AnnotationCheckpoint prepareReconciliation(const AnnotationSnapshot& merged, const AnnotationObjectRef& remote,
                                             std::span<const AnnotationObjectRef> inputs, ByteSpan legacyArchive);

  AnnotationObjects& objects() { return objects_; }
  AnnotationDocument& document() { return document_; }
  const std::vector<PageSize>& sourcePageSizes() const { return sourcePageSizes_; }
  SourceGeometryPrecision precision() const { return precision_; }
  const std::optional<Cache>& cache() const { return cache_; }

 private:
  using Record = std::shared_ptr<const workspace::StateRecord>;

  /// The pages of the cache that `base` describes, or none when the cache is of another checkpoint.
  const CatalogPageList* cachedPagesOf(const std::optional<AnnotationCheckpoint>& base) const;
  /// Whether `snapshot` holds what the cache holds, as far as the checks of a capture and the workspace records go:
  /// the same page objects in the same order, the same admission, the same receipts and no draft on either side.
  /// The cached snapshot passed those checks and is what the cached checkpoint's records describe.
  bool holdsCache(const AnnotationSnapshot& snapshot) const;
  /// `metadata`, giving the root record of the checkpoint that the transaction will prepare.
  Record writeRecords(AnnotationTransaction& transaction, const AnnotationSnapshot& snapshot,
                      const std::optional<AnnotationCheckpoint>& base);
  void remember(const AnnotationCheckpoint& checkpoint, const AnnotationSnapshot& snapshot, Record record);
  /// Notes that the original archive of the prepared migration `checkpoint` decoded for this workspace's source, as
  /// the migration just decoded it, so that restoring the checkpoint reads and checks its blob without decoding it
  /// again. A checkpoint whose baseline cannot be read is left for the restore to refuse.
  void acceptMigratedArchive(const AnnotationCheckpoint& checkpoint);

  AnnotationObjects& objects_;
  AnnotationDocument& document_;
  std::vector<PageSize> sourcePageSizes_;
  SourceGeometryPrecision precision_;
  std::optional<Cache> cache_;
  /// The workspace root record of the cache's checkpoint, as the restore read it or the capture wrote it; set and
  /// dropped with the cache. A stored record never changes, so a capture from the cached checkpoint starts from it
  /// without looking the record up in the index again.
  Record record_;
};

}  // namespace tolvo_pdf::drawing
