#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/archive/catalog/CatalogPage.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationDocument.h"

namespace tolvo_pdf::drawing {

/// One entry of a migrated document's page order: the page's position in the legacy catalog and its identity.
struct MigrationPageOrder {
  std::uint64_t index = 0;
  PageId page;
};

/// The import record "TLVOIMP1" of a migrated document, read back from one checkpoint: the legacy archive exactly
/// as it was migrated, and the order of the migrated pages ("TLVOPGID" entries of a page-order tree of its own).
/// Every checkpoint of an editable document keeps it under the migration import key.
///
/// A short-lived read view: it changes nothing and holds no lock, and reads through `AnnotationObjects`, so that it
/// also works on a checkpoint that is prepared but unpublished. Must not outlive the objects and the document; one
/// thread at a time.
class AnnotationMigrationBaseline {
 public:
  /// Reads and checks the import record and opens the archive blob; throws on any defect.
  AnnotationMigrationBaseline(AnnotationObjects& objects, AnnotationDocument& document,
                              AnnotationCheckpoint checkpoint);

  /// The original archive, at most 16 MiB; its bytes are read by the caller.
  AnnotationBlobReader originalArchive() const;
  /// At most 64 page-order entries in position order from `from` (strictly after it with `after`); empty at the
  /// end. Each entry is checked alone; completeness is the caller's check.
  std::vector<MigrationPageOrder> pages(std::uint64_t from, bool after);
  /// The page as its stored metadata describes it, without marks and story.
  CatalogPage pageMetadata(PageId page);

  std::uint64_t pageCount() const { return pageCount_; }
  const AnnotationObjectRef& archive() const { return archive_; }

 private:
  AnnotationObjects& objects_;
  AnnotationDocument& document_;
  AnnotationCheckpoint checkpoint_;
  AnnotationObjectRef archive_;
  std::optional<AnnotationObjectRef> pageOrder_;
  std::uint64_t pageCount_ = 0;
};

namespace migration {

constexpr std::uint64_t kMaxMigrationPages = 10000;
constexpr std::uint64_t kMaxOriginalArchiveBytes = 16777216;

/// The bytes of a blob of at most `limit` bytes; "Invalid legacy migration metadata size" otherwise.
Bytes boundedBlob(AnnotationBlobReader& reader, std::uint64_t limit);
/// Stages the page-order object "TLVOPGID" of a page.
AnnotationObjectRef stagePageOrder(AnnotationObjects& objects, PageId page);
/// Stages the import record over the archive blob and the page-order tree.
AnnotationObjectRef stageImportRecord(AnnotationObjects& objects, std::uint64_t pageCount,
                                      const AnnotationObjectRef& archive, const AnnotationObjectRef& pageOrder);
/// The whole original archive of a checkpoint.
Bytes originalArchiveBytes(AnnotationObjects& objects, AnnotationDocument& document,
                           const AnnotationCheckpoint& checkpoint);

}  // namespace migration
}  // namespace tolvo_pdf::drawing
