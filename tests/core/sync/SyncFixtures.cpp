/*
 * Gives the sync tests a sealed file store on disk with a counting, failing layer over it, and the
 * means to move and compare what is stored. A session stacks the object layer, document and
 * replica on that `FaultStore`, so their store calls are counted and can be made to fail. `carry`
 * reads the sender's file store directly and imports an object graph through the receiver's object
 * layer. The comparisons go by content and stop at the first difference, which the assertion
 * results name.
 */
#include "SyncFixtures.h"

#include <functional>
#include <set>

#include "core/archive/catalog/CatalogArchive.h"
#include "core/archive/session/SessionArchive.h"
#include "tests/core/store/TestCipher.h"

namespace tolvo_pdf::drawing::sync_test {

// Sessions share this one namespace, which is what lets `carry` decode an object from one store
// and import it into another.
AnnotationNamespace syncNamespace() { return {std::string(64, 'd'), kSource, std::string(64, 'c')}; }

std::vector<PageSize> sourcePageSizes(std::size_t pages) { return std::vector<PageSize>(pages, kLetter); }

Bytes emptySessionArchive(std::size_t pages) {
  return encodeSession(Session{kSource, sourcePageSizes(pages), {}, {}, {}});
}

// Calls are numbered from 1 and counted before the inner store is reached, so a failing call
// leaves that store untouched. Only the exact number fails: with `failAt` at 3, calls 1 and 2
// pass, call 3 throws and call 4 passes again.
void FaultStore::count() {
  ++calls;
  if (failAt && calls == *failAt) throw Error("Injected store failure");
}

Bytes FaultStore::read(const AnnotationObjectRef& ref) {
  count();
  return inner_.read(ref);
}

ValidatedAnnotationObject FaultStore::readValidated(const AnnotationObjectRef& ref, const AnnotationNamespace& ns) {
  count();
  return inner_.readValidated(ref, ns);
}

void FaultStore::putVerified(const AnnotationObjectRef& ref, ByteSpan bytes) {
  count();
  inner_.putVerified(ref, bytes);
  // Counted after the inner store returns, so a write that throws is not included.
  ++writes;
}

// A batch is one call but as many writes as it has entries: 32 objects add 1 to `calls` and 32 to
// `writes`.
void FaultStore::putVerifiedBatch(std::span<const AnnotationVerifiedWrite> batch) {
  count();
  inner_.putVerifiedBatch(batch);
  writes += batch.size();
}

bool FaultStore::isVerified(const AnnotationObjectRef& ref) {
  count();
  return inner_.isVerified(ref);
}

std::optional<AnnotationObjectRef> FaultStore::currentRoot() {
  count();
  return inner_.currentRoot();
}

bool FaultStore::compareAndSwapRoot(const std::optional<AnnotationObjectRef>& expected,
                                    const AnnotationObjectRef& root) {
  count();
  // Runs between the caller's choice of `expected` and the swap, so a test can move the root here
  // and make `expected` stale. An injected failure throws before the hook is reached.
  if (beforeSwap) beforeSwap();
  return inner_.compareAndSwapRoot(expected, root);
}

// Each layer is built on the one before it. The object layer gets `faults` and not `file`, so
// calls made on `file` directly are neither counted nor failed.
StoreSession::StoreSession(const std::string& directory, std::size_t pages)
    : file(directory, syncNamespace(), store_test::aesGcmCipher(), {}),
      faults(file),
      objects(faults, syncNamespace()),
      document(objects),
      replica(objects, document, sourcePageSizes(pages), SourceGeometryPrecision::singlePrecision) {}

// Copies every object reachable from `root`, but does not make it the receiver's current root.
void carry(StoreSession& from, StoreSession& to, const AnnotationObjectRef& root) {
  std::vector<AnnotationVerifiedWrite> writes;
  std::set<std::string> seen;
  std::function<void(const AnnotationObjectRef&)> collect = [&](const AnnotationObjectRef& ref) {
    // Objects can be shared between parents; the digest lets each be read and sent once.
    if (!seen.insert(ref.digest).second) return;
    Bytes bytes = from.file.read(ref);
    for (const AnnotationObjectRef& child : decodeAnnotationObject(bytes, ref, syncNamespace()).children)
      collect(child);
    // Added after its children, so a parent follows the objects it refers to and the root comes
    // last.
    writes.push_back({ref, std::move(bytes)});
  };
  collect(root);
  // Batches of at most 32 keep that order: 70 objects go as 32, 32 and 6, and a batch refers only
  // to objects in itself or in earlier ones.
  for (std::size_t i = 0; i < writes.size(); i += 32)
    to.objects.importBatch(std::span(writes).subspan(i, std::min<std::size_t>(32, writes.size() - i)));
}

// A missing draft gives empty bytes, so two snapshots without one compare equal with no case of
// their own.
Bytes draftBytes(const AnnotationSnapshot& snapshot) {
  return snapshot.draft ? encodeTextDraft(*snapshot.draft) : Bytes{};
}

namespace {

// Stories are compared by value, since a restored one is another object behind another pointer.
// Two missing stories are equal, one missing is a difference, and bounds must match exactly.
bool sameStory(const std::shared_ptr<const PageTextStory>& a, const std::shared_ptr<const PageTextStory>& b) {
  if (!a || !b) return !a && !b;
  if (a->id != b->id || !(a->text == b->text) || a->regions.size() != b->regions.size()) return false;
  for (std::size_t i = 0; i < a->regions.size(); ++i) {
    const PageTextRegion& x = a->regions[i];
    const PageTextRegion& y = b->regions[i];
    if (x.page != y.page || x.bounds.x != y.bounds.x || x.bounds.y != y.bounds.y || x.bounds.width != y.bounds.width ||
        x.bounds.height != y.bounds.height)
      return false;
  }
  return true;
}

}  // namespace

// Order counts: the same receipts in another sequence are not equal.
bool sameReceipts(const std::vector<AppliedAnnotationReceipt>& a, const std::vector<AppliedAnnotationReceipt>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].applicationId != b[i].applicationId || a[i].sourceTag != b[i].sourceTag || a[i].page != b[i].page ||
        a[i].outputId != b[i].outputId)
      return false;
  return true;
}

bool sameStoredMark(const Mark& a, const Mark& b) {
  // A restored image is a new object of the same encoded bytes.
  if (a.image && b.image && equalBytes(a.image->encoded, b.image->encoded)) {
    // Giving a copy of `b` the image object of `a` leaves `sameMark` to judge the other fields.
    Mark copy = b;
    copy.image = a.image;
    return sameMark(a, copy);
  }
  return sameMark(a, b);
}

::testing::AssertionResult samePages(const PageCatalog& expected, const PageCatalog& actual) {
  // Checked first because the loop indexes both catalogs by the expected count; the mark counts
  // are checked before their loop for the same reason.
  if (expected.pageCount() != actual.pageCount()) return ::testing::AssertionFailure() << "the page counts differ";
  for (std::size_t i = 0; i < expected.pageCount(); ++i) {
    const CatalogPage& a = expected.page(i);
    const CatalogPage& b = actual.page(i);
    if (a.id != b.id || a.size.width != b.size.width || a.size.height != b.size.height ||
        !sameBacking(a.backing, b.backing) || a.rotation != b.rotation || a.bookmarked != b.bookmarked)
      return ::testing::AssertionFailure() << "page " << i << " differs";
    if (!sameStory(a.story, b.story)) return ::testing::AssertionFailure() << "the story of page " << i << " differs";
    if (a.marks.size() != b.marks.size())
      return ::testing::AssertionFailure()
             << "page " << i << " has " << b.marks.size() << " marks, not " << a.marks.size();
    for (std::size_t k = 0; k < a.marks.size(); ++k)
      if (!sameStoredMark(a.marks[k], b.marks[k]))
        return ::testing::AssertionFailure() << "mark " << k << " of page " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameSnapshot(const AnnotationSnapshot& expected, const AnnotationSnapshot& actual) {
  if (auto pages = samePages(expected.catalog, actual.catalog); !pages) return pages;
  if (!equalBytes(draftBytes(expected), draftBytes(actual)))
    return ::testing::AssertionFailure() << "the drafts differ";
  if (!sameReceipts(expected.receipts, actual.receipts)) return ::testing::AssertionFailure() << "the receipts differ";
  return ::testing::AssertionSuccess();
}

// The tag follows from the seed alone, while both identities are new on each call: two receipts
// with one seed share a tag but not an application or output.
AppliedAnnotationReceipt receiptOn(PageId page, std::uint32_t seed) {
  std::string tag = dataSHA256(asBytes(std::to_string(seed)));
  return {newMarkId(), tag, page, newMarkId()};
}

}  // namespace tolvo_pdf::drawing::sync_test
