// Restore: a whole editable checkpoint read back and cross-checked into a snapshot.

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>

#include "core/base/Hex.h"
#include "core/store/AnnotationPage.h"
#include "core/sync/AnnotationWorkspace.h"
#include "core/sync/migration/AnnotationMigrationBaseline.h"
#include "core/sync/workspace/MarksBuiltAhead.h"
#include "core/sync/workspace/WorkspaceRecords.h"

namespace tolvo_pdf::drawing {
namespace {

using namespace workspace;

using Stories = std::map<MarkId, std::shared_ptr<const PageTextStory>>;

constexpr std::string_view kGroupMagic = "TLVOGRP1";
constexpr std::size_t kGroupPayloadBytes = 32;
constexpr std::string_view kReceiptMagic = "TLVORCP1";
constexpr std::size_t kReceiptPayloadBytes = 120;

struct Group {
  PageId page;
  std::uint64_t count = 0;
};

/// The identities of the catalog, which the identity records must match one to one.
struct Identities {
  std::set<PageId> pages;
  std::set<MarkId> marks;
  std::map<MarkId, Group> groups;
};

/// The identity records met in the document index, by lane.
struct RecordCounts {
  std::size_t pages = 0;
  std::size_t marks = 0;
  std::size_t groups = 0;
};

/// Archives that decoded for a source, so that reopening a document proves its original archive once a process.
/// Decoding depends on nothing but the bytes, the source identity, its page sizes and the precision, so an archive
/// with the same SHA-256 under the same binding decodes again exactly as it did; only acceptances are kept, and a
/// refused archive is decoded, and refused with its own message, every time.
class AcceptedArchives {
 public:
  bool contains(const std::string& key) {
    std::lock_guard lock(mutex_);
    return keys_.contains(key);
  }

  void insert(std::string key) {
    std::lock_guard lock(mutex_);
    if (keys_.size() >= kMaxKeys) keys_.clear();
    keys_.insert(std::move(key));
  }

 private:
  static constexpr std::size_t kMaxKeys = 64;
  std::mutex mutex_;
  std::set<std::string> keys_;
};

// Never destroyed: a worker may still restore while the process exits.
AcceptedArchives& acceptedArchives() {
  static auto* accepted = new AcceptedArchives;
  return *accepted;
}

/// Keys the original archive by its blob's reference rather than by the SHA-256 of its bytes.
constexpr std::string_view kStoredBlobKey = "blob:";

/// The source identity, sizes and precision that every archive of the document is decoded against.
struct Source {
  const std::string& identity;
  const std::vector<PageSize>& sizes;
  SourceGeometryPrecision precision;

  /// `digest` is `dataSHA256` of `archive`.
  void decode(ByteSpan archive, std::string digest) const {
    std::string key = bindingKey(std::move(digest));
    if (acceptedArchives().contains(key)) return;
    decodeAnnotationSnapshot(archive, identity, sizes, precision);
    acceptedArchives().insert(std::move(key));
  }

  /// Reads the archive that the migration kept, checking every chunk of it, and decodes it unless an archive stored
  /// as the same blob decoded before. A blob's reference names its bytes as their SHA-256 would, since every chunk
  /// read is checked against its own digest: an accepted one needs neither hashing nor holding whole again.
  void decodeOriginal(AnnotationObjects& objects, AnnotationDocument& document,
                      const AnnotationCheckpoint& checkpoint) const {
    AnnotationMigrationBaseline baseline(objects, document, checkpoint);
    AnnotationBlobReader reader = baseline.originalArchive();
    std::string key = bindingKey(std::string(kStoredBlobKey) + baseline.archive().digest);
    if (acceptedArchives().contains(key)) {
      reader.visit([](ByteSpan) {});
      return;
    }
    Bytes archive = migration::boundedBlob(reader, migration::kMaxOriginalArchiveBytes);
    decodeAnnotationSnapshot(archive, identity, sizes, precision);
    acceptedArchives().insert(std::move(key));
  }

  /// Notes the original archive that `baseline` keeps as decoded, which its migration has just done.
  void acceptOriginal(const AnnotationMigrationBaseline& baseline) const {
    acceptedArchives().insert(bindingKey(std::string(kStoredBlobKey) + baseline.archive().digest));
  }

  /// The archive's digest followed by the digest of everything else its decoding reads: precision, source and the
  /// exact sizes, which for a long document are too many to keep as they are.
  std::string bindingKey(std::string digest) const {
    Bytes binding;
    binding.reserve(1 + identity.size() + 1 + sizes.size() * 2 * sizeof(double));
    binding.push_back(static_cast<std::uint8_t>(precision));
    binding.insert(binding.end(), identity.begin(), identity.end());
    binding.push_back(0);
    for (const PageSize& size : sizes) {
      for (double side : {size.width, size.height}) {
        std::uint8_t raw[sizeof(double)];
        std::memcpy(raw, &side, sizeof raw);
        binding.insert(binding.end(), raw, raw + sizeof raw);
      }
    }
    return std::move(digest) + dataSHA256(binding);
  }
};

Stories readStories(AnnotationObjects& objects, const State& root) {
  Stories stories;
  AnnotationTree tree(objects);
  forEachTreeEntry(tree, root.stories, [&](const AnnotationTreeEntry& entry) {
    std::optional<MarkId> id = idOfKey<MarkIdTag>(entry.key);
    require(id.has_value(), "Invalid story lookup key");
    stories.emplace(*id, readStory(objects, entry.ref, *id));
  });
  return stories;
}

Identities catalogIdentities(const std::vector<CatalogPage>& pages) {
  Identities ids;
  for (const CatalogPage& page : pages) {
    require(ids.pages.insert(page.id).second, "Duplicate editable page");
    for (const Mark& mark : page.marks) {
      require(ids.marks.insert(mark.id).second, "Duplicate editable drawing");
      if (mark.groupId.isZero()) continue;
      auto [group, added] = ids.groups.try_emplace(mark.groupId, Group{page.id, 0});
      require(added || group->second.page == page.id, "Editable group spans pages");
      ++group->second.count;
    }
  }
  return ids;
}

void checkGroupRecord(AnnotationObjects& objects, const AnnotationObjectRef& ref, const Group& group) {
  AnnotationObject record = objects.read(ref);
  bool valid = record.kind == AnnotationObjectKind::node && record.children.empty() &&
               record.payload.size() == kGroupPayloadBytes && startsWith(record.payload, kGroupMagic);
  if (valid) {
    ByteReader in(record.payload, "Invalid editable group record");
    in.skip(kGroupMagic.size());
    PageId page;
    page.bytes = in.array<16>();
    valid = page == group.page && in.u64() == group.count;
  }
  require(valid, "Invalid editable group record");
}

void checkLegacyRecoveries(AnnotationObjects& objects, const AnnotationObjectRef& root, const Source& source) {
  AnnotationTree tree(objects);
  forEachTreeEntry(tree, root, [&](const AnnotationTreeEntry& entry) {
    Bytes archive = readBlob(objects, entry.ref, kMaxLegacyArchiveBytes);
    std::string digest = dataSHA256(archive);
    require(toHex(entry.key) == digest, "Retained legacy recovery address mismatch");
    source.decode(archive, std::move(digest));
  });
}

void checkIdentityRecords(AnnotationObjects& objects, AnnotationDocument& document,
                          const AnnotationCheckpoint& checkpoint, const Identities& ids, const Source& source) {
  RecordCounts counts;
  auto scan = [&](const AnnotationKey& from, bool after) { return document.scan(checkpoint, from, after); };
  forEachEntry(scan, [&](const AnnotationTreeEntry& entry) {
    switch (entry.key[0]) {
      case kFixedLane:
        if (entry.key == kLegacyRecoveryKey) {
          checkLegacyRecoveries(objects, entry.ref, source);
        } else {
          require(entry.key == kMigrationImportKey || entry.key == kWorkspaceRootKey,
                  "Unknown editable workspace record");
        }
        return;
      case static_cast<std::uint8_t>(AnnotationKeyTag::page): {
        std::optional<PageId> id = idOfLaneKey<PageIdTag>(entry.key);
        require(id && ids.pages.contains(*id), "Unowned editable page record");
        ++counts.pages;
        return;
      }
      case static_cast<std::uint8_t>(AnnotationKeyTag::ownership): {
        std::optional<MarkId> id = idOfLaneKey<MarkIdTag>(entry.key);
        require(id && ids.marks.contains(*id), "Unowned editable drawing record");
        ++counts.marks;
        return;
      }
      case static_cast<std::uint8_t>(AnnotationKeyTag::group): {
        std::optional<MarkId> id = idOfLaneKey<MarkIdTag>(entry.key);
        auto group = id ? ids.groups.find(*id) : ids.groups.end();
        require(group != ids.groups.end(), "Invalid editable group record");
        checkGroupRecord(objects, entry.ref, group->second);
        ++counts.groups;
        return;
      }
      default: fail("Unknown editable workspace record lane");
    }
  });
  require(counts.pages == ids.pages.size() && counts.marks == ids.marks.size() && counts.groups == ids.groups.size(),
          "Incomplete editable identity records");
}

std::vector<AppliedAnnotationReceipt> readReceipts(AnnotationObjects& objects, const State& root) {
  std::vector<AppliedAnnotationReceipt> receipts;
  std::map<MarkId, AnnotationObjectRef> applications;
  AnnotationTree tree(objects);
  forEachTreeEntry(tree, root.receiptLog, [&](const AnnotationTreeEntry& entry) {
    require(entry.key == positionKey(receipts.size()), "Invalid receipt order");
    AnnotationObject record = objects.read(entry.ref);
    require(record.kind == AnnotationObjectKind::node && record.children.empty() &&
                record.payload.size() == kReceiptPayloadBytes && startsWith(record.payload, kReceiptMagic),
            "Invalid consumed annotation receipt");
    AppliedAnnotationReceipt receipt = parseReceipt(record.payload);
    require(equalBytes(receiptPayload(receipt), record.payload), "Invalid receipt identity");
    std::optional<AnnotationObjectRef> indexed = tree.find(root.applications, idKey(receipt.applicationId));
    require(indexed && *indexed == entry.ref && !applications.contains(receipt.applicationId),
            "Consumed application index mismatch");
    applications.emplace(receipt.applicationId, entry.ref);
    receipts.push_back(std::move(receipt));
  });
  require(receipts.size() == root.receipts, "Consumed application count mismatch");

  std::uint64_t indexed = 0;
  forEachTreeEntry(tree, root.applications, [&](const AnnotationTreeEntry& entry) {
    std::optional<MarkId> id = idOfKey<MarkIdTag>(entry.key);
    auto application = id ? applications.find(*id) : applications.end();
    require(application != applications.end() && application->second == entry.ref,
            "Unordered consumed annotation receipt");
    ++indexed;
  });
  require(indexed == root.receipts, "Consumed annotation identity count mismatch");
  return receipts;
}

}  // namespace

void AnnotationWorkspace::acceptMigratedArchive(const AnnotationCheckpoint& checkpoint) {
  const Source source{objects_.annotationNamespace().source, sourcePageSizes_, precision_};
  try {
    source.acceptOriginal(AnnotationMigrationBaseline(objects_, document_, checkpoint));
  } catch (const Error&) {
    // The restore reads the same record and refuses it in its own order.
  }
}

AnnotationSnapshot AnnotationWorkspace::restore(const AnnotationCheckpoint& checkpoint) {
  const Source source{objects_.annotationNamespace().source, sourcePageSizes_, precision_};
  // Nearly everything the checkpoint holds is read below, object by object: helpers open what is about to be read.
  AnnotationObjects::ReadAhead ahead(objects_);
  auto record = std::make_shared<const StateRecord>(stateRecord(objects_, document_, checkpoint));
  const State& root = record->state;
  // The stories are read first, then the pages in order.
  for (const std::optional<AnnotationObjectRef>& index : {root.pageIndex, root.stories}) {
    if (index) objects_.readAhead(std::span(&*index, 1));
  }
  source.decodeOriginal(objects_, document_, checkpoint);

  Stories stories = readStories(objects_, root);
  // The helpers build marks in their places among these pages: moving a page must keep its marks where they are.
  static_assert(std::is_nothrow_move_constructible_v<CatalogPage>);
  std::vector<CatalogPage> pages;
  pages.reserve(root.pages);
  std::set<MarkId> consumed;
  AnnotationTree tree(objects_);
  // Most marks are built on helpers while the pages after them are read; each failure still surfaces in turn.
  MarksBuiltAhead marks(root.pages);
  if (root.pageIndex) {
    try {
      // The helpers learn of each listed page's record before the first of them is read, rather than from it:
      // they then open each page's objects while the pages before it are read.
      forEachEntry(
          [&](const AnnotationKey& from, bool after) {
            std::vector<AnnotationTreeEntry> batch = tree.scan(root.pageIndex, from, after);
            if (objects_.readingAhead()) readPageRecordsAhead(checkpoint, batch);
            return batch;
          },
          [&](const AnnotationTreeEntry& entry) {
            require(entry.key == positionKey(pages.size()), "Invalid editable page order");
            CatalogPage page = readPageRecord(checkpoint, entry.ref, root.stories, stories, consumed, std::nullopt,
                                              &marks, pages.size());
            try {
              pages.push_back(std::move(page));
            } catch (...) {
              // Not moved: the marks being built in its places go with it.
              marks.settle();
              throw;
            }
          });
    } catch (...) {
      marks.finishFailed();
      throw;
    }
  }
  marks.finish();
  require(pages.size() == root.pages, "Editable page count mismatch");
  require(consumed.size() == stories.size(), "Unowned editable text story");

  Identities ids = catalogIdentities(pages);
  checkIdentityRecords(objects_, document_, checkpoint, ids, source);

  AnnotationSnapshot snapshot{PageCatalog(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::complete),
                              std::nullopt, readReceipts(objects_, root)};
  if (root.draft) {
    snapshot.draft = decodeTextDraft(readBlob(objects_, *root.draft, kMaxDraftBytes));
    validateTextDraft(*snapshot.draft, snapshot.catalog);
  }
  annotationSourcePages(snapshot, source.identity, source.sizes, source.precision);
  remember(checkpoint, snapshot, std::move(record));
  return snapshot;
}

}  // namespace tolvo_pdf::drawing
