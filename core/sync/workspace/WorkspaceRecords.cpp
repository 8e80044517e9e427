/*
 * Translates the workspace records between their in-memory form and stored objects: the root
 * state, text stories, page entries and receipts. Small fixed-size payloads go into nodes that
 * start with an eight-character magic, while variable data such as story text, region lists and
 * page metadata goes into blobs that nodes refer to. Writers and readers share no schema, so the
 * field order, sizes and child order of each pair must change together. Readers check magic, size
 * and references before they use a record, except `parseReceipt`, which leaves that to its caller.
 */
#include "core/sync/workspace/WorkspaceRecords.h"

#include <cstring>

#include "core/archive/catalog/CatalogArchive.h"
#include "core/base/Hex.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationPage.h"
#include "core/text/RichTextArchive.h"

namespace tolvo_pdf::drawing::workspace {
namespace {

constexpr std::string_view kRootMagic = "TLVOWRK1";
// The magic (8), the page and receipt counts (8 each) and one flag byte: 25.
constexpr std::size_t kRootPayloadBytes = 25;
constexpr std::string_view kStoryMagic = "TLVOTXT1";
// The magic (8) and the story identity (16).
constexpr std::size_t kStoryPayloadBytes = 24;
constexpr std::string_view kRegionMagic = "TLVOREG1";
constexpr std::size_t kRegionHeaderBytes = 16;
// A page identity (16) and four 8-byte doubles: 48. The header before the regions is the magic and
// a 64-bit count.
constexpr std::size_t kRegionBytes = 48;
constexpr std::string_view kPageEntryMagic = "TLVOWPG1";
constexpr std::string_view kReceiptMagic = "TLVORCP1";
// The magic (8), application identity (16), source tag (64 characters), page (16) and output
// identity (16): 120.
constexpr std::size_t kReceiptPayloadBytes = 120;
constexpr std::size_t kSourceTagChars = 64;

/// Flag bits of the root record: bit k - 1 announces workspace reference k.
constexpr std::uint8_t kStoriesFlag = 1;
constexpr std::uint8_t kApplicationsFlag = 2;
constexpr std::uint8_t kReceiptLogFlag = 4;
constexpr std::uint8_t kDraftFlag = 8;
// The lowest bit without a meaning: a flag byte of 16 or more is refused, as it would announce a
// reference this reader cannot place.
constexpr std::uint8_t kFirstUnknownFlags = 16;

// Copies without a bounds check, so the caller must know that the payload reaches past `offset` by
// the size of an identity.
template <typename Tag>
Identity<Tag> identityAt(ByteSpan payload, std::size_t offset) {
  Identity<Tag> id;
  std::memcpy(id.bytes.data(), payload.data() + offset, id.bytes.size());
  return id;
}

Bytes regionList(const std::vector<PageTextRegion>& regions) {
  ByteWriter out(kRegionHeaderBytes + kRegionBytes * regions.size());
  out.bytes(kRegionMagic);
  out.u64(regions.size());
  for (const PageTextRegion& region : regions) {
    out.bytes(region.page.bytes);
    out.f64(region.bounds.x);
    out.f64(region.bounds.y);
    out.f64(region.bounds.width);
    out.f64(region.bounds.height);
  }
  return out.take();
}

std::vector<PageTextRegion> parseRegions(const Bytes& bytes) {
  require(bytes.size() >= kRegionHeaderBytes && startsWith(bytes, kRegionMagic), "Invalid editable text regions");
  ByteReader in(bytes, "Invalid editable text region count");
  in.skip(kRegionMagic.size());
  std::uint64_t count = in.u64();
  // The count must agree with the length exactly, so neither a cut list nor trailing bytes pass:
  // two regions need 16 + 2 * 48 = 112 bytes. The check also comes before the count sizes the
  // vector.
  require(count >= 1 && count <= kMaxStoryRegions && bytes.size() == kRegionHeaderBytes + kRegionBytes * count,
          "Invalid editable text region count");
  std::vector<PageTextRegion> regions(count);
  for (PageTextRegion& region : regions) {
    region.page.bytes = in.array<16>();
    region.bounds.x = in.f64();
    region.bounds.y = in.f64();
    region.bounds.width = in.f64();
    region.bounds.height = in.f64();
  }
  return regions;
}

}  // namespace

// All bytes are zero but the last, so fixed keys differ only in `last`.
AnnotationKey fixedKey(std::uint8_t last) {
  AnnotationKey key{};
  key.back() = last;
  return key;
}

AnnotationKey positionKey(std::uint64_t n) { return annotationOrderKey(n); }

bool startsWith(ByteSpan payload, std::string_view magic) {
  // The size test comes first, so that `memcmp` never reads past a short payload.
  return payload.size() >= magic.size() && std::memcmp(payload.data(), magic.data(), magic.size()) == 0;
}

StateRecord stateRecord(AnnotationObjects& objects, AnnotationDocument& document,
                        const AnnotationCheckpoint& checkpoint) {
  // The reader floor is tested before the record is looked up, so a checkpoint of another floor is
  // refused as having no workspace rather than as damaged.
  require(checkpoint.readerFloor == kEditableReaderFloor, "This checkpoint has no editable workspace");
  std::optional<AnnotationObjectRef> ref = document.find(checkpoint, kWorkspaceRootKey);
  require(ref.has_value(), "Editable annotation workspace missing");
  AnnotationObject root = objects.read(*ref);
  require(root.kind == AnnotationObjectKind::node && root.payload.size() == kRootPayloadBytes &&
              startsWith(root.payload, kRootMagic),
          "Unsupported editable workspace");
  ByteReader in(root.payload, "Unsupported editable workspace");
  in.skip(kRootMagic.size());
  State out;
  out.pages = in.u64();
  out.receipts = in.u64();
  std::uint8_t flags = in.u8();
  require(out.pages >= 1 && out.pages <= kMaxWorkspacePages && flags < kFirstUnknownFlags, "Invalid workspace state");

  // The slots stand in the order in which `stageState` pushes the children. Absent references
  // leave no gap, so the flags alone tell which child belongs where. With flags 9 (stories and
  // draft), children 0, 1 and 2 are the page index, the stories and the draft.
  std::optional<AnnotationObjectRef>* slots[] = {&out.pageIndex, &out.stories, &out.applications, &out.receiptLog,
                                                 &out.draft};
  std::size_t next = 0;
  for (std::size_t k = 0; k < std::size(slots); ++k) {
    // The page index, slot 0, has no flag and is required in every record.
    if (k > 0 && (flags & (1u << (k - 1))) == 0) continue;
    require(next < root.children.size() && root.children[next].kind == AnnotationObjectKind::node,
            "Invalid workspace references");
    *slots[k] = root.children[next++];
  }
  bool receipts = out.receipts != 0;
  // Every child must have been claimed by a slot, and both receipt trees exist exactly when the
  // receipt count is not zero.
  require(next == root.children.size() && out.applications.has_value() == receipts &&
              out.receiptLog.has_value() == receipts,
          "Workspace receipt state mismatch");
  return {std::move(*ref), std::move(out)};
}

State state(AnnotationObjects& objects, AnnotationDocument& document, const AnnotationCheckpoint& checkpoint) {
  return stateRecord(objects, document, checkpoint).state;
}

// Compares references, not the trees behind them. `writeRecords` relies on this to keep the old
// root record when nothing changed, so a field added to `State` must be compared here too.
bool sameState(const State& a, const State& b) {
  return a.pages == b.pages && a.receipts == b.receipts && a.pageIndex == b.pageIndex && a.stories == b.stories &&
         a.applications == b.applications && a.receiptLog == b.receiptLog && a.draft == b.draft;
}

// `next.pageIndex` must be set: no flag would tell a reader that it is missing, and the following
// child would be taken for it.
AnnotationObjectRef stageState(AnnotationObjects& objects, const State& next) {
  std::uint8_t flags = (next.stories ? kStoriesFlag : 0) | (next.applications ? kApplicationsFlag : 0) |
                       (next.receiptLog ? kReceiptLogFlag : 0) | (next.draft ? kDraftFlag : 0);
  ByteWriter payload(kRootPayloadBytes);
  payload.bytes(kRootMagic);
  payload.u64(next.pages);
  payload.u64(next.receipts);
  payload.u8(flags);
  std::vector<AnnotationObjectRef> children;
  for (const auto* ref : {&next.pageIndex, &next.stories, &next.applications, &next.receiptLog, &next.draft})
    if (*ref) children.push_back(**ref);
  return objects.stage(AnnotationObjectKind::node, payload.data(), children);
}

// The identity inside the node must equal `expected`, so a reference to another story's node is
// refused rather than read under the wrong identity.
std::shared_ptr<const PageTextStory> readStory(AnnotationObjects& objects, const AnnotationObjectRef& node,
                                               MarkId expected) {
  AnnotationObject object = objects.read(node);
  require(object.kind == AnnotationObjectKind::node && object.payload.size() == kStoryPayloadBytes &&
              object.children.size() == 2 && startsWith(object.payload, kStoryMagic) &&
              identityAt<MarkIdTag>(object.payload, kStoryMagic.size()) == expected,
          "Invalid editable text story");
  // Child 0 is the text and child 1 the region list, as `stageStory` orders them; each is held to
  // its own size limit before it is decoded.
  text::RichText text = text::decodeRichText(readBlob(objects, object.children[0], kMaxStoryTextBytes));
  std::vector<PageTextRegion> regions = parseRegions(readBlob(objects, object.children[1], kMaxRegionListBytes));
  return PageTextStory::make(expected, std::move(text), std::move(regions));
}

AnnotationObjectRef stageStory(AnnotationObjects& objects, const PageTextStory& story) {
  AnnotationObjectRef text = blob(objects, text::encodeRichText(story.text));
  AnnotationObjectRef regions = blob(objects, regionList(story.regions));
  ByteWriter payload(kStoryPayloadBytes);
  payload.bytes(kStoryMagic);
  payload.bytes(story.id.bytes);
  AnnotationObjectRef children[] = {text, regions};
  return objects.stage(AnnotationObjectKind::node, payload.data(), children);
}

// The payload has 40 bytes with or without a story: magic (8), page (16) and story identity (16),
// which is zero for a page without one. `storyNode` is read only with a story and must then not be
// null.
AnnotationObjectRef stagePageEntry(AnnotationObjects& objects, PageId page, const PageTextStory* story,
                                   const AnnotationObjectRef* storyNode) {
  ByteWriter payload(40);
  payload.bytes(kPageEntryMagic);
  payload.bytes(page.bytes);
  std::vector<AnnotationObjectRef> children;
  if (story) {
    payload.bytes(story->id.bytes);
    children.push_back(*storyNode);
  } else {
    payload.bytes(MarkId{}.bytes);
  }
  return objects.stage(AnnotationObjectKind::node, payload.data(), children);
}

Bytes receiptPayload(const AppliedAnnotationReceipt& receipt) {
  // The tag is written without a length, so it must have exactly 64 characters, or the fields
  // after it would shift.
  require(!receipt.applicationId.isZero() && !receipt.page.isZero() && !receipt.outputId.isZero() &&
              isLowerHex(receipt.sourceTag, kSourceTagChars),
          "Invalid consumed annotation application");
  ByteWriter out(kReceiptPayloadBytes);
  out.bytes(kReceiptMagic);
  out.bytes(receipt.applicationId.bytes);
  out.bytes(receipt.sourceTag);
  out.bytes(receipt.page.bytes);
  out.bytes(receipt.outputId.bytes);
  return out.take();
}

// Checks nothing itself: the payload must already be known to be a full 120-byte receipt. The
// offsets follow `receiptPayload`: the tag starts at 8 + 16 = 24, the page at 24 + 64 = 88 and the
// output at 88 + 16 = 104.
AppliedAnnotationReceipt parseReceipt(ByteSpan payload) {
  AppliedAnnotationReceipt receipt;
  receipt.applicationId = identityAt<MarkIdTag>(payload, 8);
  receipt.sourceTag.assign(reinterpret_cast<const char*>(payload.data()) + 24, kSourceTagChars);
  receipt.page = identityAt<PageIdTag>(payload, 88);
  receipt.outputId = identityAt<MarkIdTag>(payload, 104);
  return receipt;
}

AnnotationObjectRef blob(AnnotationObjects& objects, ByteSpan bytes) {
  AnnotationBlobWriter writer(objects);
  writer.append(bytes);
  return writer.finish();
}

Bytes readBlob(AnnotationObjects& objects, const AnnotationObjectRef& ref, std::uint64_t maxBytes) {
  AnnotationBlobReader reader(objects, ref);
  // The length is tested before the reservation, so an oversized blob costs no memory for its
  // content.
  require(reader.length() <= maxBytes, "Invalid workspace record size");
  Bytes out;
  out.reserve(reader.length());
  reader.visit([&](ByteSpan chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); });
  return out;
}

// Encodes a catalog of one page that carries only the fields copied here. Marks and story are left
// out, since they are stored elsewhere, so editing them leaves these bytes as they were.
Bytes pageMetadata(const CatalogPage& page) {
  CatalogPage bare;
  bare.id = page.id;
  bare.size = page.size;
  bare.backing = page.backing;
  bare.rotation = page.rotation;
  bare.bookmarked = page.bookmarked;
  std::vector<CatalogPage> pages;
  pages.push_back(std::move(bare));
  return encodePageCatalog(PageCatalog(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::standard));
}

// `scan` must return entries in key order and, when `after` is true, only those beyond `from`;
// otherwise the last entry of a batch would come again and the loop would not end.
void forEachEntry(const ScanBatch& scan, const std::function<void(const AnnotationTreeEntry&)>& visit) {
  AnnotationKey from{};
  // The first scan includes its starting key, so an entry under the all-zero key is not missed.
  bool after = false;
  for (;;) {
    std::vector<AnnotationTreeEntry> batch = scan(from, after);
    if (batch.empty()) return;
    for (const AnnotationTreeEntry& entry : batch) visit(entry);
    from = batch.back().key;
    after = true;
  }
}

void forEachTreeEntry(AnnotationTree& tree, const std::optional<AnnotationObjectRef>& root,
                      const std::function<void(const AnnotationTreeEntry&)>& visit) {
  // An absent root is an empty tree: nothing is visited.
  if (!root) return;
  forEachEntry([&](const AnnotationKey& from, bool after) { return tree.scan(root, from, after); }, visit);
}

}  // namespace tolvo_pdf::drawing::workspace
