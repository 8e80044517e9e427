/*
 * Encodes and checks the stored records of one page of an annotation document. A page record
 * carries the page's size and counters and refers to its metadata and index roots; an item record
 * ties one mark to its page and order number. Opening a page goes from the document index to the
 * page record, which is decoded and validated into the state that later lookups rely on. A mark is
 * then found by id or by a scan of the order index, and either way the identity index, the
 * document's ownership entry, the item, the mark and the order index must agree, or the call
 * throws.
 */
#include "core/store/AnnotationPage.h"

#include <cmath>
#include <cstring>

#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationWorkingTree.h"
#include "core/store/PageRecords.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::string_view kPageMagic = "TLVOPGV1";
constexpr std::uint32_t kPageVersion = 1;
// Magic 8, version 4, page id 16, two sides 16, count and next order 16, flags 1: 61 bytes in all.
constexpr std::size_t kPagePayloadBytes = 61;
constexpr std::string_view kItemMagic = "TLVOITEM";
// Magic 8, page id 16, order 8. The mark itself is not in the payload but is the item's one child.
constexpr std::size_t kItemPayloadBytes = 32;
constexpr double kMaxPageSide = 65536;
constexpr std::size_t kOrderKeyZeroBytes = 24;

// One bit for each index that the page has. The index roots follow the metadata among the children
// in the order of these bits, so the values fix the layout of stored records.
enum PageIndexFlag : std::uint8_t {
  kOrderIndexFlag = 1,
  kIdentityIndexFlag = 2,
  kStickyIndexFlag = 4,
  kFirstUnknownFlags = 8,
};

// The tag takes byte 0, the identity the bytes after it, and the rest stay zero, so one identity
// gives a separate key under each tag.
template <typename Tag>
AnnotationKey taggedKey(AnnotationKeyTag tag, const Identity<Tag>& id) {
  AnnotationKey key{};
  key[0] = static_cast<std::uint8_t>(tag);
  std::memcpy(key.data() + 1, id.bytes.data(), id.bytes.size());
  return key;
}

bool startsWith(ByteSpan payload, std::string_view magic) {
  // The size is tested first, so a payload shorter than the magic is refused without reading past
  // its end.
  return payload.size() >= magic.size() && std::memcmp(payload.data(), magic.data(), magic.size()) == 0;
}

// Refuses NaN and infinities as well as zero and negative sides; exactly 65536 still passes.
bool validSide(double side) { return std::isfinite(side) && side > 0 && side <= kMaxPageSide; }

}  // namespace

AnnotationKey annotationPageKey(PageId page) { return taggedKey(AnnotationKeyTag::page, page); }
AnnotationKey annotationOwnershipKey(MarkId mark) { return taggedKey(AnnotationKeyTag::ownership, mark); }
AnnotationKey annotationGroupKey(MarkId group) { return taggedKey(AnnotationKeyTag::group, group); }

AnnotationKey annotationOrderKey(std::uint64_t order) {
  AnnotationKey key{};
  // The highest byte goes first, so comparing keys byte by byte follows numeric order: 258 puts 1
  // in byte 30 and 2 in byte 31, and sorts after 255, which has 0 and 255 there.
  for (std::size_t i = 0; i < 8; ++i) key[kOrderKeyZeroBytes + i] = static_cast<std::uint8_t>(order >> (8 * (7 - i)));
  return key;
}

AnnotationKey annotationIdentityKey(MarkId mark) {
  AnnotationKey key{};
  std::memcpy(key.data(), mark.bytes.data(), mark.bytes.size());
  return key;
}

// The note comes first, so in byte order the keys of one note lie next to each other, whatever
// marks it holds.
AnnotationKey annotationStickyKey(MarkId note, MarkId held) {
  AnnotationKey key{};
  std::memcpy(key.data(), note.bytes.data(), note.bytes.size());
  std::memcpy(key.data() + 16, held.bytes.data(), held.bytes.size());
  return key;
}

namespace detail {

// An empty page has no index at all; a page with marks has both the order and the identity index,
// and may have the sticky one. So of the flag values 0 to 7 only 0, 3 and 7 can pass. Marks have
// distinct orders below `nextOrder`, hence `count` cannot exceed it.
void validate(const AnnotationPageState& state) {
  require(!state.pageId.isZero() && validSide(state.size.width) && validSide(state.size.height) &&
              state.metadata.kind == AnnotationObjectKind::node && state.orderIndex.has_value() == (state.count != 0) &&
              state.identityIndex.has_value() == (state.count != 0) && state.nextOrder >= state.count &&
              !(state.count == 0 && state.stickyIndex),
          "Invalid annotation page state");
}

AnnotationPageState decodePage(AnnotationObjects& objects, const AnnotationObjectRef& record, PageId expected) {
  // The view lasts until the next read: what the state takes is copied before the metadata blob is opened.
  AnnotationObjectView object = objects.view(record);
  // The test for a child also covers the unconditional read of `children[0]` below.
  require(object.kind == AnnotationObjectKind::node && object.payload.size() == kPagePayloadBytes &&
              !object.children.empty() && startsWith(object.payload, kPageMagic),
          "Unsupported annotation page record");
  ByteReader in(object.payload, "Unsupported annotation page record");
  in.skip(kPageMagic.size());
  require(in.u32() == kPageVersion, "Unsupported annotation page record");
  AnnotationPageState state;
  state.pageId.bytes = in.array<16>();
  require(state.pageId == expected, "Annotation page identity mismatch");
  state.size.width = in.f64();
  state.size.height = in.f64();
  state.count = in.u64();
  state.nextOrder = in.u64();
  std::uint8_t flags = in.u8();
  state.metadata = object.children[0];
  // Any bit from 8 upwards is refused, since its child could not be assigned to an index.
  require(flags < kFirstUnknownFlags, "Invalid annotation page index flags");
  // Child 0 is the metadata, so the index roots start at 1.
  std::size_t next = 1;
  auto take = [&](std::uint8_t flag, std::optional<AnnotationObjectRef>& index) {
    if (!(flags & flag)) return;
    require(next < object.children.size() && object.children[next].kind == AnnotationObjectKind::node,
            "Invalid annotation page index");
    index = object.children[next++];
  };
  // These calls must keep the order in which `stagePageRecord` appends the children. With flags 3,
  // child 1 becomes the order index and child 2 the identity index; swapped calls would exchange
  // them unnoticed here, as both are nodes.
  take(kOrderIndexFlag, state.orderIndex);
  take(kIdentityIndexFlag, state.identityIndex);
  take(kStickyIndexFlag, state.stickyIndex);
  // A child that no flag accounts for is refused: flags 3 need exactly three children.
  require(next == object.children.size(), "Invalid annotation page children");
  validate(state);
  // A reader of the page reads its metadata and then each mark, checking it against the item that the identity
  // index holds for it: the small items are opened first, so that each mark finds its own.
  std::vector<AnnotationObjectRef> ahead = {state.metadata};
  for (const auto* index : {&state.identityIndex, &state.orderIndex, &state.stickyIndex}) {
    if (*index) ahead.push_back(**index);
  }
  objects.readAhead(ahead);
  // Constructing the reader opens the metadata blob, so an exception from it leaves here before a
  // state is returned.
  AnnotationBlobReader metadata(objects, state.metadata);
  return state;
}

// Writes the fields in the order `decodePage` reads them; the two must change together. The state
// should already satisfy `validate`, which is applied when the record is read back. The metadata
// and the index roots must be staged or stored before this call, because `stage` requires existing
// children.
AnnotationObjectRef stagePageRecord(AnnotationObjects& objects, const AnnotationPageState& state) {
  ByteWriter payload(kPagePayloadBytes);
  payload.bytes(kPageMagic);
  payload.u32(kPageVersion);
  payload.bytes(state.pageId.bytes);
  payload.f64(state.size.width);
  payload.f64(state.size.height);
  payload.u64(state.count);
  payload.u64(state.nextOrder);
  std::uint8_t flags = 0;
  std::vector<AnnotationObjectRef> children = {state.metadata};
  if (state.orderIndex) {
    // The bit and the child are added together, which keeps the flags and the child list in step.
    flags |= kOrderIndexFlag;
    children.push_back(*state.orderIndex);
  }
  if (state.identityIndex) {
    flags |= kIdentityIndexFlag;
    children.push_back(*state.identityIndex);
  }
  if (state.stickyIndex) {
    flags |= kStickyIndexFlag;
    children.push_back(*state.stickyIndex);
  }
  payload.u8(flags);
  return objects.stage(AnnotationObjectKind::node, payload.data(), children);
}

// The mark must exist before its item is staged. Being a child, it is written along with the item
// when that is flushed.
AnnotationObjectRef stageItem(AnnotationObjects& objects, PageId page, std::uint64_t order,
                              const AnnotationObjectRef& mark) {
  ByteWriter payload(kItemPayloadBytes);
  payload.bytes(kItemMagic);
  payload.bytes(page.bytes);
  payload.u64(order);
  AnnotationObjectRef children[] = {mark};
  return objects.stage(AnnotationObjectKind::node, payload.data(), children);
}

// Checks an item record found under `id` from both sides: the item must name this page and lead to
// a mark with that id, and the order index must lead from the item's order back to the same mark.
CheckedItem item(AnnotationObjects& objects, const AnnotationPageState& state, MarkId id,
                 const AnnotationObjectRef& record, const OrderLookup& orderIndex, OpenedMark* opened) {
  AnnotationObjectView object = objects.view(record);
  require(object.kind == AnnotationObjectKind::node && object.payload.size() == kItemPayloadBytes &&
              object.children.size() == 1 && startsWith(object.payload, kItemMagic),
          "Invalid annotation mark lookup");
  ByteReader in(object.payload, "Invalid annotation mark lookup");
  in.skip(kItemMagic.size());
  PageId page;
  page.bytes = in.array<16>();
  std::uint64_t order = in.u64();
  require(page == state.pageId, "Annotation mark page ownership mismatch");
  require(order < state.nextOrder, "Invalid annotation mark order");
  // Copied, not referenced: opening the mark and searching the order index may read further
  // objects, which ends the view.
  const AnnotationObjectRef child = object.children[0];
  // A reader that the caller has already opened for this very mark is moved out instead of opening
  // the mark again, which leaves `opened->reader` moved from.
  AnnotationMarkReader reader =
      opened && opened->ref == child ? std::move(opened->reader) : AnnotationMarkReader(objects, child, state.size);
  require(reader.mark.id == id, "Annotation mark identity mismatch");
  std::optional<AnnotationObjectRef> indexed = orderIndex(annotationOrderKey(order));
  require(indexed && *indexed == child, "Annotation mark indices disagree");
  return {{id, order, child}, std::move(reader)};
}

// The inverse of `annotationOrderKey`: last bytes 1 and 2 give 1, then 1 * 256 + 2 = 258. A
// nonzero byte among the first 24 is refused, as no order number produces such a key.
std::uint64_t orderOf(const AnnotationKey& key) {
  for (std::size_t i = 0; i < kOrderKeyZeroBytes; ++i) require(key[i] == 0, "Invalid annotation order key");
  std::uint64_t order = 0;
  for (std::size_t i = kOrderKeyZeroBytes; i < key.size(); ++i) order = (order << 8) | key[i];
  return order;
}

}  // namespace detail

AnnotationPage::AnnotationPage(AnnotationObjects& objects, AnnotationDocument& document,
                               const AnnotationCheckpoint& checkpoint, PageId page)
    : objects_(objects), document_(document), checkpoint_(checkpoint) {
  require(!page.isZero(), "Invalid annotation page identity");
  std::optional<AnnotationObjectRef> record = document_.find(checkpoint_, annotationPageKey(page));
  require(record.has_value(), "Annotation page does not exist");
  state_ = detail::decodePage(objects_, *record, page);
}

namespace {

// The indexes that one call reads. A call that lists many marks descends the same nodes of the page's indexes
// again and again, so each keeps the nodes it has read and checked for the length of the call; every node is still
// read and checked once, and nothing outlives the call. The document's index is another matter: its marks' entries
// are spread over the whole document, so nearly every lookup meets a leaf no other lookup of the call meets, and
// keeping it would cost a copy of all its entries. Its lookups walk the stored nodes without copying them.
struct PageLookup {
  // The state and the checkpoint's index root are held by reference, so both must outlive the
  // lookup.
  PageLookup(AnnotationObjects& objects, const AnnotationCheckpoint& checkpoint, const AnnotationPageState& state)
      : objects(objects),
        state(state),
        documentRoot(checkpoint.indexRoot),
        document(objects),
        identity(objects, state.identityIndex),
        order(objects, state.orderIndex) {}

  /// `listed` is an entry that a scan of the order index gave: looking its key up again would find its value.
  std::optional<detail::CheckedItem> find(MarkId id, detail::OpenedMark* opened,
                                          const AnnotationTreeEntry* listed = nullptr) {
    require(!id.isZero(), "Invalid annotation mark identity");
    std::optional<AnnotationObjectRef> local = identity.find(annotationIdentityKey(id));
    std::optional<AnnotationObjectRef> owned = document.find(documentRoot, annotationOwnershipKey(id));
    // A mark that is not on this page gives an empty result, not an error, even when the document
    // index has an entry for it. Once the page does list it, both indexes must name the same item
    // record.
    if (!local) return std::nullopt;
    require(owned && *owned == *local, "Annotation document identity ownership mismatch");
    auto orderIndex = [&](const AnnotationKey& key) -> std::optional<AnnotationObjectRef> {
      // If the item claims another order than the listed one, the keys differ and the index is
      // really searched. For a listed order 5 and an item saying 7, key 7 is looked up, and
      // `scanMarks` refuses the mark because 7 is not 5.
      if (listed && key == listed->key) return listed->ref;
      return order.find(key);
    };
    return detail::item(objects, state, id, *local, orderIndex, opened);
  }

  AnnotationObjects& objects;
  const AnnotationPageState& state;
  const std::optional<AnnotationObjectRef>& documentRoot;
  AnnotationTree document;
  AnnotationWorkingTree identity;
  AnnotationWorkingTree order;
};

}  // namespace

std::optional<AnnotationPageItem> AnnotationPage::find(MarkId id) {
  // Without an opened mark, the lookup opens the mark itself for the checks; that reader is
  // dropped and only the item is returned.
  std::optional<detail::CheckedItem> found = PageLookup(objects_, checkpoint_, state_).find(id, nullptr);
  if (!found) return std::nullopt;
  return std::move(found->item);
}

std::vector<AnnotationPageMark> AnnotationPage::scanMarks(std::uint64_t order, bool after) {
  PageLookup lookup(objects_, checkpoint_, state_);
  std::vector<AnnotationTreeEntry> entries = lookup.order.scan(annotationOrderKey(order), after);
  std::vector<AnnotationPageMark> out;
  out.reserve(entries.size());
  for (const AnnotationTreeEntry& entry : entries) {
    std::uint64_t number = detail::orderOf(entry.key);
    require(number < state_.nextOrder, "Invalid annotation page order");
    // The order index gives a mark's reference but not its id, so the mark has to be opened before
    // it can be looked up by identity.
    detail::OpenedMark opened{entry.ref, AnnotationMarkReader(objects_, entry.ref, state_.size)};
    // Taken out before `find`, which may move the reader away.
    MarkId id = opened.reader.mark.id;
    std::optional<detail::CheckedItem> found = lookup.find(id, &opened, &entry);
    // An empty result is a failure here: the order index lists a mark that the identity index
    // lacks.
    require(found && found->item.order == number && found->item.mark == entry.ref, "Annotation page lookup mismatch");
    out.push_back({std::move(found->item), std::move(found->reader)});
  }
  return out;
}

// Goes through `scanMarks`, so each mark is opened and checked in full although only the items are
// kept.
std::vector<AnnotationPageItem> AnnotationPage::scan(std::uint64_t order, bool after) {
  std::vector<AnnotationPageMark> marks = scanMarks(order, after);
  std::vector<AnnotationPageItem> out;
  out.reserve(marks.size());
  for (AnnotationPageMark& mark : marks) out.push_back(std::move(mark.item));
  return out;
}

}  // namespace tolvo_pdf::drawing
