#pragma once

// Replicas on the real sealed file store with AES-GCM, a store that fails its n-th call, and comparisons of
// snapshots by their archives.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/store/posix/AnnotationFileStore.h"
#include "core/sync/AnnotationReplica.h"
#include "tests/core/archive/SessionFixtures.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf::drawing::sync_test {

using testing::errorOf;
using testing::kSource;

constexpr PageSize kLetter{612, 792};
/// Pages of the source PDF of every test document.
constexpr std::size_t kSourcePages = 300;

AnnotationNamespace syncNamespace();
std::vector<PageSize> sourcePageSizes(std::size_t pages = kSourcePages);

/// The archive of an empty session on the source PDF: what a document without notes migrates.
Bytes emptySessionArchive(std::size_t pages = kSourcePages);

/// Passes every call to a real store and counts them; the call numbered `failAt` (from 1) throws instead, and
/// `beforeSwap` runs before each compare-and-swap, as another writer would.
class FaultStore final : public AnnotationObjectStore {
 public:
  explicit FaultStore(AnnotationObjectStore& inner) : inner_(inner) {}

  Bytes read(const AnnotationObjectRef& ref) override;
  ValidatedAnnotationObject readValidated(const AnnotationObjectRef& ref, const AnnotationNamespace& ns) override;
  void putVerified(const AnnotationObjectRef& ref, ByteSpan bytes) override;
  void putVerifiedBatch(std::span<const AnnotationVerifiedWrite> writes) override;
  bool isVerified(const AnnotationObjectRef& ref) override;
  std::optional<AnnotationObjectRef> currentRoot() override;
  bool compareAndSwapRoot(const std::optional<AnnotationObjectRef>& expected, const AnnotationObjectRef& root) override;

  std::size_t calls = 0;
  std::optional<std::size_t> failAt;
  std::function<void()> beforeSwap;
  /// Objects written, one a put and one for each object of a batch.
  std::size_t writes = 0;

 private:
  void count();

  AnnotationObjectStore& inner_;
};

/// One open of a document's store: the sealed file store (holding its writer lock), the fault seam, the object
/// layer, the document and a replica. Dropping it releases the lock, so that a fresh one can open the folder.
struct StoreSession {
  explicit StoreSession(const std::string& directory, std::size_t pages = kSourcePages);

  posix::AnnotationFileStore file;
  FaultStore faults;
  AnnotationObjects objects;
  AnnotationDocument document;
  AnnotationReplica replica;
};

/// A private folder holding one document's store.
struct Document {
  tolvo_pdf::testing::ScratchDirectory scratch;
  std::string directory = scratch.path().string();

  std::unique_ptr<StoreSession> session(std::size_t pages = kSourcePages) const {
    return std::make_unique<StoreSession>(directory, pages);
  }
  /// Opens a fresh store on the folder and returns what its head restores to (migrating when it has none).
  AnnotationOpening reopen() const { return session()->replica.open({}, std::nullopt, false, {}, {}, {}); }
  std::optional<AnnotationObjectRef> head() const { return session()->file.currentRoot(); }
};

/// Carries the objects reachable from `root` from one store into another, as the host moves a root between stores.
void carry(StoreSession& from, StoreSession& to, const AnnotationObjectRef& root);

bool sameReceipts(const std::vector<AppliedAnnotationReceipt>& a, const std::vector<AppliedAnnotationReceipt>& b);
/// The catalog's mark equality, with images compared by their encoded bytes.
bool sameStoredMark(const Mark& a, const Mark& b);
/// Pages field by field, stories by value, marks by every stored field (the catalog's mark equality).
::testing::AssertionResult samePages(const PageCatalog& expected, const PageCatalog& actual);
/// The pages, the draft archives and the receipts.
Bytes draftBytes(const AnnotationSnapshot& snapshot);
::testing::AssertionResult sameSnapshot(const AnnotationSnapshot& expected, const AnnotationSnapshot& actual);

/// A receipt of a fresh application on `page`.
AppliedAnnotationReceipt receiptOn(PageId page, std::uint32_t seed);

}  // namespace tolvo_pdf::drawing::sync_test
