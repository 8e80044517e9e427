#include "core/sync/migration/LegacyMigration.h"

#include <future>
#include <system_error>

#include "core/archive/session/SessionArchive.h"
#include "core/store/AnnotationMark.h"
#include "core/store/AnnotationPage.h"
#include "core/store/AnnotationPageEdit.h"
#include "core/sync/AnnotationWorkspace.h"
#include "core/sync/migration/AnnotationMigrationBaseline.h"
#include "core/sync/migration/ChecksAhead.h"
#include "core/sync/migration/MarksAhead.h"
#include "core/sync/workspace/WorkspaceRecords.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr AnnotationPageAdmission kAdmission = AnnotationPageAdmission::relaxed;

/// The comparison form of a drawing: the one-page session that holds only it, whose archives are compared.
Session markSession(Mark mark, PageSize size) {
  Session session;
  session.source = metadataNamespace;
  session.pageSizes = {size};
  session.marks.push_back(std::move(mark));
  return session;
}

void admit(AnnotationObjects& objects, ByteSpan archive, const AnnotationLegacyBinding& binding) {
  const AnnotationNamespace& ns = objects.annotationNamespace();
  bool matches = !objects.currentRoot() && ns.source == binding.source && ns.legacy == binding.legacy &&
                 dataSHA256(archive) == binding.archiveDigest;
  require(matches, "Legacy annotation migration namespace or head mismatch");
}

/// What staging wrote besides the transaction's entries: the page-order root, and each legacy page's metadata
/// bytes in catalog order, which are also the verify's comparison form of that page.
struct StagedPages {
  std::optional<AnnotationObjectRef> pageOrder;
  std::vector<Bytes> metadata;
};

AnnotationTransaction stagePages(AnnotationObjects& objects, AnnotationTransaction transaction,
                                 const PageCatalog& catalog, StagedPages& staged) {
  AnnotationWorkingTree order(objects, std::nullopt);
  // The marks are encoded and hashed ahead on other threads; each page edit stages them in their order.
  migration::MarksAhead ahead(objects.annotationNamespace(), catalog);
  staged.metadata.reserve(catalog.pageCount());
  for (std::size_t i = 0; i < catalog.pageCount(); ++i) {
    const CatalogPage& page = catalog.page(i);
    staged.metadata.push_back(workspace::pageMetadata(page));
    AnnotationObjectRef metadata = workspace::blob(objects, staged.metadata.back());
    AnnotationPageEdit edit =
        AnnotationPageEdit::create(objects, std::move(transaction), page.id, page.size, metadata, kAdmission);
    for (const Mark& mark : page.marks) {
      edit.append(mark, ahead.take());
    }
    transaction = edit.takeTransaction();
    require(transaction.find(annotationPageKey(page.id)).has_value(), "Migration page staging failed");
    order.put({workspace::positionKey(i), migration::stagePageOrder(objects, page.id)});
  }
  staged.pageOrder = order.materialize();
  return transaction;
}

/// Reads one stored drawing back through `reader`, its stored mark opened for the legacy page's size, and checks it
/// against its legacy mark; the comparison of their archives, which needs neither the objects nor the store, is
/// handed to `compared`.
void verifyMark(AnnotationMarkReader& reader, const Mark& legacy, PageSize size, migration::ChecksAhead& compared) {
  Mark stored = reader.mark;
  stored.points.clear();
  stored.widthFactors.clear();
  reader.visitSamples([&](std::span<const Point> points, std::span<const double> widths) {
    stored.points.insert(stored.points.end(), points.begin(), points.end());
    stored.widthFactors.insert(stored.widthFactors.end(), widths.begin(), widths.end());
  });
  require(stored.stickyParent == legacy.stickyParent, "Migrated sticky ownership changed");
  stored.stickyParent = MarkId{};
  compared.add([stored = std::move(stored), &legacy, size]() mutable {
    Mark expected = legacy;
    expected.stickyParent = MarkId{};
    require(sameSessionArchive(markSession(std::move(stored), size), markSession(std::move(expected), size)),
            "Migrated drawing changed");
  });
}

void verifyPage(AnnotationObjects& objects, AnnotationDocument& document, const AnnotationCheckpoint& checkpoint,
                const CatalogPage& legacy, migration::ChecksAhead& compared) {
  AnnotationPage view(objects, document, checkpoint, legacy.id);
  std::size_t drawn = 0;
  std::uint64_t from = 0;
  bool after = false;
  // The listing opens and checks every stored mark for the page record's size, which the metadata check found
  // equal to the legacy page's: the same stored mark opened again for that size reads the same.
  for (;;) {
    std::vector<AnnotationPageMark> marks = view.scanMarks(from, after);
    if (marks.empty()) break;
    for (AnnotationPageMark& mark : marks) {
      require(drawn < legacy.marks.size() && mark.item.id == legacy.marks[drawn].id,
              "Migrated drawing order or identity changed");
      verifyMark(mark.reader, legacy.marks[drawn], legacy.size, compared);
      ++drawn;
    }
    from = marks.back().item.order;
    after = true;
  }
  require(drawn == legacy.marks.size() && view.state().count == legacy.marks.size(), "Migration omitted a drawing");
}

/// Walks the page order and every page's drawings, checking each against the legacy catalog; returns the number of
/// pages walked.
std::uint64_t verifyPages(AnnotationObjects& objects, AnnotationDocument& document,
                          const AnnotationCheckpoint& checkpoint, ByteSpan archive, const PageCatalog& catalog,
                          const std::vector<Bytes>& legacyMetadata, migration::ChecksAhead& compared) {
  AnnotationMigrationBaseline baseline(objects, document, checkpoint);
  AnnotationBlobReader reader = baseline.originalArchive();
  require(equalBytes(migration::boundedBlob(reader, migration::kMaxOriginalArchiveBytes), archive),
          "Legacy migration recovery archive changed");
  std::uint64_t counter = 0;
  std::uint64_t from = 0;
  bool after = false;
  for (;;) {
    std::vector<MigrationPageOrder> entries = baseline.pages(from, after);
    if (entries.empty()) break;
    for (const MigrationPageOrder& entry : entries) {
      // The baseline admits only positions below the page count written here, the legacy page count.
      require(entry.index == counter && entry.page == catalog.page(counter).id, "Migrated page order changed");
      const CatalogPage& legacy = catalog.page(counter);
      // The legacy side's form was encoded when the page was staged: the same page gives the same bytes.
      require(equalBytes(workspace::pageMetadata(baseline.pageMetadata(entry.page)), legacyMetadata[counter]),
              "Migrated page metadata changed");
      verifyPage(objects, document, checkpoint, legacy, compared);
      ++counter;
    }
    from = entries.back().index;
    after = true;
  }
  return counter;
}

std::size_t markCount(const PageCatalog& catalog) {
  std::size_t marks = 0;
  for (const CatalogPagePtr& page : catalog.pages()) marks += page->marks.size();
  return marks;
}

void verify(AnnotationObjects& objects, AnnotationDocument& document, const AnnotationCheckpoint& checkpoint,
            ByteSpan archive, const PageCatalog& catalog, const std::vector<Bytes>& legacyMetadata) {
  // The drawings' archives are compared on other threads while the walk goes on. Every comparison handed over
  // comes before the point the walk has reached, so its failure, the first in order, is the one raised; and all are
  // in before the head is looked at again.
  migration::ChecksAhead compared(markCount(catalog));
  std::uint64_t counter = 0;
  try {
    counter = verifyPages(objects, document, checkpoint, archive, catalog, legacyMetadata, compared);
  } catch (...) {
    compared.finish();
    throw;
  }
  compared.finish();
  require(counter == catalog.pageCount() && !document.checkpoint().root,
          "Migration was incomplete or document changed");
}

}  // namespace

AnnotationTransaction prepareLegacyAnnotationMigration(AnnotationObjects& objects, AnnotationDocument& document,
                                                       ByteSpan archive, const AnnotationLegacyBinding& binding,
                                                       const std::vector<PageSize>& pageSizes,
                                                       SourceGeometryPrecision precision,
                                                       const LegacyMigrationHook& hook) {
  admit(objects, archive, binding);
  AnnotationSnapshot legacy = decodeAnnotationSnapshot(archive, binding.source, pageSizes, precision);
  annotationSourcePages(legacy, binding.source, pageSizes, precision);

  AnnotationTransaction transaction = document.beginInitialMigration();
  StagedPages staged;
  transaction = stagePages(objects, std::move(transaction), legacy.catalog, staged);
  AnnotationObjectRef archiveBlob = workspace::blob(objects, archive);
  transaction.put({workspace::kMigrationImportKey,
                   migration::stageImportRecord(objects, legacy.catalog.pageCount(), archiveBlob, *staged.pageOrder)});
  if (hook) hook(transaction, legacy);
  AnnotationCheckpoint checkpoint = transaction.prepare();
  verify(objects, document, checkpoint, archive, legacy.catalog, staged.metadata);
  return transaction;
}

AnnotationWorkspace::PreparedMigration AnnotationWorkspace::prepareMigration(ByteSpan archive,
                                                                             const AnnotationLegacyBinding& binding,
                                                                             const AnnotationSnapshot* working) {
  // The archive decodes alike every time: the migration's own decoding, against the same source, sizes and
  // precision, is the one that the restored snapshot is compared with.
  std::optional<AnnotationSnapshot> decoded;
  auto records = [&](AnnotationTransaction& transaction, const AnnotationSnapshot& legacy) {
    metadata(transaction, legacy, std::nullopt);
    decoded = legacy;
  };
  AnnotationTransaction transaction =
      prepareLegacyAnnotationMigration(objects_, document_, archive, binding, sourcePageSizes_, precision_, records);
  AnnotationCheckpoint checkpoint = transaction.prepare();
  // The migration decoded the archive against this workspace's source, sizes and precision, and its verify read the
  // stored blob back as exactly those bytes: the restore need not decode them again.
  acceptMigratedArchive(checkpoint);
  AnnotationSnapshot restored = restore(checkpoint);
  if (!decoded) decoded = decodeAnnotationSnapshot(archive, binding.source, sourcePageSizes_, precision_);
  std::vector<PageSize> pages = annotationSourcePages(*decoded, binding.source, sourcePageSizes_, precision_);
  // The two archives are compared by the digests of their bodies, which are hashed as they are encoded rather than
  // held whole. The decoding's side is hashed on a thread of its own while this one hashes the restored side, and
  // waited for before this returns or throws; its failure comes after the restored side's.
  std::future<std::string> legacyBody;
  try {
    legacyBody =
        std::async(std::launch::async, [&] { return annotationArchiveBodyDigest(*decoded, binding.source, pages); });
  } catch (const std::system_error&) {
    // Without a thread it is hashed here, after the restored side.
  }
  std::string restoredBody = annotationArchiveBodyDigest(restored, binding.source, pages);
  std::string legacy =
      legacyBody.valid() ? legacyBody.get() : annotationArchiveBodyDigest(*decoded, binding.source, pages);
  require(restoredBody == legacy, "Editable migration did not preserve the complete original state");
  // The check's restore is the migration's snapshot: it and the cache share their pages.
  if (!working) return {std::move(transaction), std::move(restored)};
  AnnotationTransaction candidate =
      capturePrepared(*working, checkpoint, document_.beginCandidate(std::nullopt, *checkpoint.root));
  AnnotationSnapshot captured = restore(candidate.prepare());
  return {std::move(candidate), std::move(captured)};
}

}  // namespace tolvo_pdf::drawing
