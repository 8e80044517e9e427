#pragma once

// Internal to core/sync: the records that make a checkpoint editable, beside the page, drawing and group records
// of the page editor, and the small codecs that the workspace, the migration and the replica share.
//
// Document index lanes (byte 0 of a key): lane 0 holds the three fixed keys below, lane 1 page records, lane 2
// drawing records and lane 4 group records; nothing else is stored.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/archive/catalog/CatalogPage.h"
#include "core/store/AnnotationDocument.h"
#include "core/store/snapshot/AnnotationSnapshot.h"

namespace tolvo_pdf::drawing::workspace {

/// Lane 0: 31 zero bytes and the last byte.
AnnotationKey fixedKey(std::uint8_t last);
inline const AnnotationKey kMigrationImportKey = fixedKey(0x01);
inline const AnnotationKey kWorkspaceRootKey = fixedKey(0x02);
inline const AnnotationKey kLegacyRecoveryKey = fixedKey(0x03);

constexpr std::uint8_t kFixedLane = 0;

/// Read limits of the workspace's blobs; the declared length is checked before a chunk is read.
constexpr std::uint64_t kMaxPageMetadataBytes = 4096;
constexpr std::uint64_t kMaxStoryTextBytes = 0x800000;
constexpr std::uint64_t kMaxRegionListBytes = 16 + 48 * 10000;
constexpr std::uint64_t kMaxDraftBytes = 0xa00000;
constexpr std::uint64_t kMaxLegacyArchiveBytes = 0x1000000;

constexpr std::uint64_t kMaxWorkspacePages = 10000;
constexpr std::uint32_t kEditableReaderFloor = 2;
/// Tree scans return at most this many entries; a batch this full may be followed by more.
constexpr std::size_t kScanBatch = 64;

/// The decoded workspace root record "TLVOWRK1".
struct State {
  std::uint64_t pages = 0;
  std::uint64_t receipts = 0;
  std::optional<AnnotationObjectRef> pageIndex;     ///< position key -> page entry; always present when read
  std::optional<AnnotationObjectRef> stories;       ///< story id key -> story node
  std::optional<AnnotationObjectRef> applications;  ///< application id key -> receipt record
  std::optional<AnnotationObjectRef> receiptLog;    ///< position key -> receipt record
  std::optional<AnnotationObjectRef> draft;         ///< "TLVODRFT" blob
};

/// A workspace root record: its reference and what it holds.
struct StateRecord {
  AnnotationObjectRef ref;
  State state;
};

/// Reads and checks the workspace root record of an editable checkpoint (reader floor 2).
StateRecord stateRecord(AnnotationObjects& objects, AnnotationDocument& document,
                        const AnnotationCheckpoint& checkpoint);
/// `stateRecord`'s state alone.
State state(AnnotationObjects& objects, AnnotationDocument& document, const AnnotationCheckpoint& checkpoint);
/// Whether two states encode as the same root record.
bool sameState(const State& a, const State& b);
/// Stages the root record of `next` and returns its reference.
AnnotationObjectRef stageState(AnnotationObjects& objects, const State& next);

/// Reads a story node "TLVOTXT1" of `expected` with its rich text and region blobs, and builds the story.
std::shared_ptr<const PageTextStory> readStory(AnnotationObjects& objects, const AnnotationObjectRef& node,
                                               MarkId expected);
/// Stages a story's two blobs and its node; returns the node.
AnnotationObjectRef stageStory(AnnotationObjects& objects, const PageTextStory& story);

/// The page entry "TLVOWPG1" of a page, naming its story node when it has a story.
AnnotationObjectRef stagePageEntry(AnnotationObjects& objects, PageId page, const PageTextStory* story,
                                   const AnnotationObjectRef* storyNode);

/// The 120-byte receipt record "TLVORCP1" of a receipt; throws "Invalid consumed annotation application".
Bytes receiptPayload(const AppliedAnnotationReceipt& receipt);
/// The receipt that a record's payload holds; the caller has checked its length and magic.
AppliedAnnotationReceipt parseReceipt(ByteSpan payload);

/// A new blob of `bytes` (one append).
AnnotationObjectRef blob(AnnotationObjects& objects, ByteSpan bytes);
/// The bytes of a blob no longer than `maxBytes` ("Invalid workspace record size" otherwise, before any chunk).
Bytes readBlob(AnnotationObjects& objects, const AnnotationObjectRef& ref, std::uint64_t maxBytes);

/// The one-page page catalog archive of `page` without its marks and story: id, size, backing, quarter turns and
/// bookmark. The stored page metadata, and the comparison form of a migrated page.
Bytes pageMetadata(const CatalogPage& page);

/// Position key n: 24 zero bytes and n big-endian. Id key: 16 identity bytes and 16 zero bytes.
AnnotationKey positionKey(std::uint64_t n);
template <typename Tag>
AnnotationKey idKey(const Identity<Tag>& id) {
  AnnotationKey key{};
  std::copy(id.bytes.begin(), id.bytes.end(), key.begin());
  return key;
}
/// The identity of an id key, or none when bytes 16..31 are not zero or the identity is.
template <typename Tag>
std::optional<Identity<Tag>> idOfKey(const AnnotationKey& key) {
  Identity<Tag> id;
  std::copy(key.begin(), key.begin() + 16, id.bytes.begin());
  for (std::size_t i = 16; i < key.size(); ++i)
    if (key[i] != 0) return std::nullopt;
  if (id.isZero()) return std::nullopt;
  return id;
}
/// The identity of a lane key (lane byte, 16 identity bytes, 15 zero bytes), or none when it is malformed.
template <typename Tag>
std::optional<Identity<Tag>> idOfLaneKey(const AnnotationKey& key) {
  Identity<Tag> id;
  std::copy(key.begin() + 1, key.begin() + 17, id.bytes.begin());
  for (std::size_t i = 17; i < key.size(); ++i)
    if (key[i] != 0) return std::nullopt;
  return id;
}

/// Pages through a scan from the all-zero key inclusively, then strictly after the last key of each batch, until
/// an empty batch; `scan(from, after)` is one batch.
using ScanBatch = std::function<std::vector<AnnotationTreeEntry>(const AnnotationKey& from, bool after)>;
void forEachEntry(const ScanBatch& scan, const std::function<void(const AnnotationTreeEntry&)>& visit);
/// Every entry of a tree (none for an absent root).
void forEachTreeEntry(AnnotationTree& tree, const std::optional<AnnotationObjectRef>& root,
                      const std::function<void(const AnnotationTreeEntry&)>& visit);

bool startsWith(ByteSpan payload, std::string_view magic);

}  // namespace tolvo_pdf::drawing::workspace
