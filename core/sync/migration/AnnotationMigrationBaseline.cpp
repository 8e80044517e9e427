/*
 * Reads back and writes the record a migration leaves in a checkpoint, whose two children are the
 * legacy archive blob and the root of a page-order tree. The constructor finds and checks that
 * record once, and the reading methods then work from the references and page count it kept. The
 * staging functions at the end produce the layouts that the constructor and `pages` accept, so a
 * change to one side needs the same change to the other. Failed checks throw through `require`.
 */
#include "core/sync/migration/AnnotationMigrationBaseline.h"

#include <cmath>
#include <cstring>

#include "core/archive/catalog/CatalogArchive.h"
#include "core/store/AnnotationPage.h"
#include "core/sync/workspace/WorkspaceRecords.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::string_view kImportMagic = "TLVOIMP1";
// Eight bytes of magic and a `u64` page count.
constexpr std::size_t kImportPayloadBytes = 16;
constexpr std::string_view kPageOrderMagic = "TLVOPGID";
// Eight bytes of magic, which leaves 16 for the page's identity.
constexpr std::size_t kPageOrderPayloadBytes = 24;

}  // namespace

AnnotationMigrationBaseline::AnnotationMigrationBaseline(AnnotationObjects& objects, AnnotationDocument& document,
                                                         AnnotationCheckpoint checkpoint)
    : objects_(objects), document_(document), checkpoint_(std::move(checkpoint)) {
  std::optional<AnnotationObjectRef> ref = document_.find(checkpoint_, workspace::kMigrationImportKey);
  require(ref.has_value(), "Annotation migration baseline is missing");
  AnnotationObject record = objects_.read(*ref);
  // Comes before any parsing: the exact payload size keeps `skip` and `u64` within bounds, and the
  // child count makes `children[0]` and `children[1]` valid below.
  require(record.kind == AnnotationObjectKind::node && record.payload.size() == kImportPayloadBytes &&
              record.children.size() == 2 && workspace::startsWith(record.payload, kImportMagic),
          "Invalid annotation migration baseline");
  ByteReader in(record.payload, "Invalid annotation migration baseline");
  in.skip(kImportMagic.size());
  pageCount_ = in.u64();
  require(pageCount_ >= 1 && pageCount_ <= migration::kMaxMigrationPages &&
              record.children[1].kind == AnnotationObjectKind::node,
          "Invalid legacy migration page count");
  archive_ = record.children[0];
  pageOrder_ = record.children[1];
  require(AnnotationBlobReader(objects_, archive_).length() <= migration::kMaxOriginalArchiveBytes,
          "Invalid legacy migration archive");
}

AnnotationBlobReader AnnotationMigrationBaseline::originalArchive() const {
  return AnnotationBlobReader(objects_, archive_);
}

// To walk all entries, start with `from` 0 and `after` false, then pass the last index returned
// with `after` true; leaving `after` false would return that entry again.
std::vector<MigrationPageOrder> AnnotationMigrationBaseline::pages(std::uint64_t from, bool after) {
  AnnotationTree tree(objects_);
  std::vector<MigrationPageOrder> out;
  for (const AnnotationTreeEntry& entry : tree.scan(pageOrder_, workspace::positionKey(from), after)) {
    // The position is built from the later bytes alone, so without this check two different keys
    // could yield the same position.
    for (std::size_t i = 0; i < 24; ++i) require(entry.key[i] == 0, "Invalid legacy migration page order");
    std::uint64_t position = 0;
    // Big-endian: trailing bytes 0x01 0x2C give 1 * 256 + 44 = 300.
    for (std::size_t i = 24; i < entry.key.size(); ++i) position = (position << 8) | entry.key[i];
    // Positions count from 0, so with 3 pages the last valid one is 2. `verifyPages` relies on
    // this bound when it indexes the legacy catalog.
    require(position < pageCount_, "Legacy migration page order exceeds count");
    AnnotationObject object = objects_.read(entry.ref);
    require(object.kind == AnnotationObjectKind::node && object.payload.size() == kPageOrderPayloadBytes &&
                object.children.empty() && workspace::startsWith(object.payload, kPageOrderMagic),
            "Invalid legacy migration page reference");
    PageId page;
    std::memcpy(page.bytes.data(), object.payload.data() + kPageOrderMagic.size(), page.bytes.size());
    // The identity must also be a page of this same checkpoint.
    require(!page.isZero() && document_.find(checkpoint_, annotationPageKey(page)).has_value(),
            "Legacy migration page identity mismatch");
    AnnotationPage view(objects_, document_, checkpoint_, page);
    out.push_back({position, page});
  }
  return out;
}

CatalogPage AnnotationMigrationBaseline::pageMetadata(PageId page) {
  AnnotationPage view(objects_, document_, checkpoint_, page);
  AnnotationBlobReader reader(objects_, view.state().metadata);
  PageCatalog catalog =
      decodePageCatalog(migration::boundedBlob(reader, workspace::kMaxPageMetadataBytes), kCatalogHistoryLimits);
  const PageSize& size = view.state().size;
  bool matches = catalog.pageCount() == 1;
  // Page 0 is looked at only once the catalog is known to hold exactly one page.
  if (matches) {
    const CatalogPage& stored = catalog.page(0);
    matches = stored.id == page && stored.marks.empty() && !stored.story && stored.size.width == size.width &&
              stored.size.height == size.height;
  }
  require(matches, "Migrated page metadata does not match drawing ownership");
  return catalog.page(0);
}

namespace migration {

Bytes boundedBlob(AnnotationBlobReader& reader, std::uint64_t limit) {
  // Checked before `reserve`, so an oversized length is refused without allocating for it. A blob
  // of exactly `limit` bytes passes.
  require(reader.length() <= limit, "Invalid legacy migration metadata size");
  Bytes out;
  out.reserve(reader.length());
  reader.visit([&](ByteSpan chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); });
  return out;
}

// The object holds no position; that lives in the key under which the caller puts it in the tree.
AnnotationObjectRef stagePageOrder(AnnotationObjects& objects, PageId page) {
  ByteWriter payload(kPageOrderPayloadBytes);
  payload.bytes(kPageOrderMagic);
  payload.bytes(page.bytes);
  return objects.stage(AnnotationObjectKind::node, payload.data(), {});
}

AnnotationObjectRef stageImportRecord(AnnotationObjects& objects, std::uint64_t pageCount,
                                      const AnnotationObjectRef& archive, const AnnotationObjectRef& pageOrder) {
  ByteWriter payload(kImportPayloadBytes);
  payload.bytes(kImportMagic);
  payload.u64(pageCount);
  // The order is part of the format: the constructor takes child 0 as the archive and child 1 as
  // the page order.
  AnnotationObjectRef children[] = {archive, pageOrder};
  return objects.stage(AnnotationObjectKind::node, payload.data(), children);
}

Bytes originalArchiveBytes(AnnotationObjects& objects, AnnotationDocument& document,
                           const AnnotationCheckpoint& checkpoint) {
  AnnotationMigrationBaseline baseline(objects, document, checkpoint);
  AnnotationBlobReader reader = baseline.originalArchive();
  return boundedBlob(reader, kMaxOriginalArchiveBytes);
}

}  // namespace migration
}  // namespace tolvo_pdf::drawing
