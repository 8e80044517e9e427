/*
 * Edits one page inside an owned transaction by changing three live index trees, the page counters
 * and, in the same step, the document's ownership and group entries. An operation first runs its
 * checks through `lookupChecked` and `parent`, then stages new objects, and makes its index
 * changes inside `guarded`, which undoes both sides if a step throws. Erasing works from index
 * states captured before the walk, so removals do not disturb the listing. The page record itself
 * is written by `prepare`, which `takeTransaction` and `commit` call first; after that `editable`
 * refuses further changes.
 */
#include "core/store/AnnotationPageEdit.h"

#include <cstring>
#include <limits>

#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationMark.h"
#include "core/store/PageRecords.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::string_view kGroupMagic = "TLVOGRP1";
// Eight bytes of magic, the 16-byte page identity and an eight-byte member count: 8 + 16 + 8 = 32.
constexpr std::size_t kGroupPayloadBytes = 32;
// Doubles as "no limit" for `parent`: an append is refused once `nextOrder` reaches this value, so
// a mark appended here has a smaller order.
constexpr std::uint64_t kLargestOrder = std::numeric_limits<std::uint64_t>::max();

// Sticky keys begin with the note's identity, so this tells whether a scan is still among the
// marks held by that note.
bool startsWithIdentity(const AnnotationKey& key, MarkId id) {
  return std::memcmp(key.data(), id.bytes.data(), id.bytes.size()) == 0;
}

// The held mark's identity is the second half of a sticky key, bytes 16 to 31.
MarkId heldMarkOf(const AnnotationKey& key) {
  MarkId held;
  std::memcpy(held.bytes.data(), key.data() + 16, held.bytes.size());
  return held;
}

bool lockable(Tool tool) { return tool == Tool::image || tool == Tool::textBox || tool == Tool::stickyNote; }

// An enum with a fixed underlying type can carry any number after a cast, so the value is checked
// before it is stored.
AnnotationPageAdmission checkedAdmission(AnnotationPageAdmission admission) {
  require(admission == AnnotationPageAdmission::strict || admission == AnnotationPageAdmission::relaxed,
          "Invalid annotation page admission mode");
  return admission;
}

}  // namespace

// A mark that passed the cross-checks, with its reader kept so that callers can inspect the
// content without opening it again.
struct AnnotationPageEdit::Checked {
  AnnotationPageItem item;
  AnnotationMarkReader reader;
};

// The trees start from the roots in `state_`, not from the parameter, which has been moved from by
// then. This relies on `state_` being declared before the trees.
AnnotationPageEdit::AnnotationPageEdit(AnnotationObjects& objects, AnnotationTransaction transaction,
                                       AnnotationPageState state, AnnotationPageAdmission admission)
    : objects_(objects),
      transaction_(std::move(transaction)),
      state_(std::move(state)),
      order_(objects, state_.orderIndex),
      identity_(objects, state_.identityIndex),
      sticky_(objects, state_.stickyIndex),
      admission_(checkedAdmission(admission)) {}

AnnotationPageEdit AnnotationPageEdit::create(AnnotationObjects& objects, AnnotationTransaction transaction,
                                              PageId page, PageSize size, AnnotationObjectRef metadata,
                                              AnnotationPageAdmission admission) {
  require(!page.isZero(), "Invalid annotation page identity");
  // Looks in the transaction, so a page that was prepared earlier in the same transaction counts
  // as existing too.
  require(!transaction.find(annotationPageKey(page)), "Annotation page already exists");
  AnnotationPageState state;
  state.pageId = page;
  state.size = size;
  state.metadata = std::move(metadata);
  detail::validate(state);
  // Opened and dropped again: if the metadata blob cannot be opened, creation stops before an edit
  // exists.
  AnnotationBlobReader opened(objects, state.metadata);
  return AnnotationPageEdit(objects, std::move(transaction), std::move(state), admission);
}

AnnotationPageEdit AnnotationPageEdit::create(AnnotationObjects& objects, AnnotationDocument& document,
                                              const std::optional<AnnotationObjectRef>& expected, PageId page,
                                              PageSize size, AnnotationObjectRef metadata,
                                              AnnotationPageAdmission admission) {
  return create(objects, document.begin(expected), page, size, std::move(metadata), admission);
}

AnnotationPageEdit AnnotationPageEdit::open(AnnotationObjects& objects, AnnotationTransaction transaction, PageId page,
                                            AnnotationPageAdmission admission) {
  require(!page.isZero(), "Invalid annotation page identity");
  std::optional<AnnotationObjectRef> record = transaction.find(annotationPageKey(page));
  require(record.has_value(), "Annotation page does not exist");
  AnnotationPageState state = detail::decodePage(objects, *record, page);
  return AnnotationPageEdit(objects, std::move(transaction), std::move(state), admission);
}

AnnotationPageEdit AnnotationPageEdit::open(AnnotationObjects& objects, AnnotationDocument& document,
                                            const std::optional<AnnotationObjectRef>& expected, PageId page,
                                            AnnotationPageAdmission admission) {
  return open(objects, document.begin(expected), page, admission);
}

AnnotationPageEdit::Snapshot AnnotationPageEdit::snapshot() const {
  return {state_, order_.state(), identity_.state(), sticky_.state()};
}

void AnnotationPageEdit::restore(const Snapshot& snapshot) {
  state_ = snapshot.state;
  order_.restore(snapshot.order);
  identity_.restore(snapshot.identity);
  sticky_.restore(snapshot.sticky);
}

// Every change works on the live trees and the transaction, so one savepoint and one snapshot taken before its
// first step put both back on any failure: the same result as changing a copy and the transaction after its own
// savepoint, since nothing reaches either before that.
template <typename Body>
auto AnnotationPageEdit::guarded(Body&& body) {
  // `prepared_` is not part of the snapshot, because no guarded body changes it.
  Snapshot saved = snapshot();
  AnnotationTransaction::Savepoint savepoint = transaction_.savepoint();
  try {
    return body();
  } catch (...) {
    restore(saved);
    transaction_.rollback(savepoint);
    throw;
  }
}

void AnnotationPageEdit::editable() const { require(!prepared_, "Annotation page command is already prepared"); }

// Returns none only when this page's identity index lacks the mark; any disagreement between the
// records throws instead. It reads the live trees, so marks changed earlier in this edit are seen
// in their new form.
std::optional<AnnotationPageEdit::Checked> AnnotationPageEdit::lookupChecked(MarkId id) {
  require(!id.isZero(), "Invalid annotation mark identity");
  std::optional<AnnotationObjectRef> local = identity_.find(annotationIdentityKey(id));
  if (!local) return std::nullopt;
  std::optional<AnnotationObjectRef> owned = transaction_.find(annotationOwnershipKey(id));
  // The page's identity index and the document's ownership entry must name the very same item
  // record, which is why every change writes one `record` to both.
  require(owned && *owned == *local, "Annotation document identity ownership mismatch");
  auto orderIndex = [&](const AnnotationKey& key) { return order_.find(key); };
  detail::CheckedItem checked = detail::item(objects_, state_, id, *local, orderIndex);
  return Checked{std::move(checked.item), std::move(checked.reader)};
}

std::optional<AnnotationPageItem> AnnotationPageEdit::lookup(MarkId id) {
  std::optional<Checked> checked = lookupChecked(id);
  if (!checked) return std::nullopt;
  return checked->item;
}

// In strict mode a mark is blocked by its own lock and also by the lock of the sticky note holding
// it, which `parent` checks. The order limit is lifted here because the mark's place is not
// changing.
void AnnotationPageEdit::requireEditableMark(const Mark& mark) {
  if (admission_ == AnnotationPageAdmission::relaxed) return;
  require(!mark.locked, "Unlock the annotation before editing it");
  if (!mark.stickyParent.isZero()) parent(mark, kLargestOrder);
}

// Checks that the note named by `stickyParent` exists on this page, really is a sticky note and
// has an order below `limit`. With a note at order 3, a mark appended at order 7 may be held by
// it, while replacing the mark at order 2 to be held by it is refused. `clear` relies on notes
// coming before the marks they hold.
void AnnotationPageEdit::parent(const Mark& mark, std::uint64_t limit) {
  if (mark.stickyParent.isZero()) return;
  require(mark.stickyParent != mark.id && canAttachToSticky(mark), "Invalid sticky content ownership");
  std::optional<Checked> note = lookupChecked(mark.stickyParent);
  require(note && note->item.order < limit, "Sticky annotation parent is missing or follows its child");
  const Mark& held = note->reader.mark;
  require(held.sticky.has_value() && !(admission_ == AnnotationPageAdmission::strict && held.locked),
          "Sticky annotation parent is unavailable");
}

// Adds or removes one member in the group's record. A missing record means no members: the first
// add writes count 1, and removing the last member erases the entry rather than storing 0. It
// changes the transaction directly, so callers run it inside `guarded`.
void AnnotationPageEdit::changeGroup(MarkId group, bool add) {
  if (group.isZero()) return;
  AnnotationKey key = annotationGroupKey(group);
  std::optional<AnnotationObjectRef> record = transaction_.find(key);
  std::uint64_t count = 1;
  if (!record) {
    require(add, "Missing annotation group membership");
  } else {
    AnnotationObject object = objects_.read(*record);
    // The size is tested before the byte comparisons, so they cannot read past a short payload.
    // The page identity at byte 8 keeps a group on a single page.
    bool wellFormed = object.kind == AnnotationObjectKind::node && object.payload.size() == kGroupPayloadBytes &&
                      object.children.empty() &&
                      std::memcmp(object.payload.data(), kGroupMagic.data(), kGroupMagic.size()) == 0 &&
                      std::memcmp(object.payload.data() + 8, state_.pageId.bytes.data(), 16) == 0;
    require(wellFormed, "Annotation group belongs to another page or is invalid");
    ByteReader in(object.payload, "Annotation group belongs to another page or is invalid");
    // Skips the magic and the page identity, 8 + 16 bytes, to reach the count.
    in.skip(24);
    std::uint64_t members = in.u64();
    require(members != 0, "Invalid annotation group membership count");
    if (add) {
      require(members != std::numeric_limits<std::uint64_t>::max(), "Annotation group count overflow");
      count = members + 1;
    } else {
      count = members - 1;
      if (count == 0) {
        transaction_.erase(key);
        return;
      }
    }
  }
  ByteWriter payload(kGroupPayloadBytes);
  payload.bytes(kGroupMagic);
  payload.bytes(state_.pageId.bytes);
  payload.u64(count);
  transaction_.put({key, objects_.stage(AnnotationObjectKind::node, payload.data(), {})});
}

// `stage` runs after all checks and before `guarded`, so a refused mark stages nothing and a
// failure while staging has not yet touched the indexes or the transaction.
template <typename Stage>
void AnnotationPageEdit::appendStaged(const Mark& mark, Stage&& stage) {
  editable();
  require(!mark.id.isZero(), "Invalid annotation mark identity");
  // The ownership lookup covers the whole document, so an identity already used on another page is
  // refused as well.
  require(!identity_.find(annotationIdentityKey(mark.id)) && !transaction_.find(annotationOwnershipKey(mark.id)),
          "Duplicate annotation mark identity");
  // Checked ahead so that neither increment below can wrap to 0.
  require(state_.nextOrder != kLargestOrder && state_.count != kLargestOrder,
          "Annotation page order representation overflow");
  const std::uint64_t order = state_.nextOrder;
  parent(mark, order);
  AnnotationObjectRef stored = stage();
  guarded([&] {
    // The order and sticky indexes refer to the stored mark, while the identity index and the
    // ownership entry refer to the item record. `eraseCascade` compares the sticky entry with the
    // item's mark, so both must be given the same reference.
    order_.put({annotationOrderKey(order), stored});
    AnnotationObjectRef record = detail::stageItem(objects_, state_.pageId, order, stored);
    identity_.put({annotationIdentityKey(mark.id), record});
    if (!mark.stickyParent.isZero()) sticky_.put({annotationStickyKey(mark.stickyParent, mark.id), stored});
    ++state_.count;
    ++state_.nextOrder;
    changeGroup(mark.groupId, true);
    transaction_.put({annotationOwnershipKey(mark.id), record});
  });
}

void AnnotationPageEdit::append(const Mark& mark) {
  appendStaged(mark, [&] { return stageAnnotationMark(objects_, mark, state_.size); });
}

void AnnotationPageEdit::append(const Mark& mark, PreparedAnnotationMark& prepared) {
  appendStaged(mark, [&] { return prepared.stageInto(objects_, mark, state_.size); });
}

void AnnotationPageEdit::replace(MarkId id, const Mark& mark) { replaceImpl(id, mark, false); }

// `lockChange` lets `setLocked` pass the mark's own lock, which would otherwise make unlocking
// impossible in strict mode. The note holding the mark is still checked.
void AnnotationPageEdit::replaceImpl(MarkId id, const Mark& mark, bool lockChange) {
  editable();
  require(mark.id == id, "Annotation replacement identity changed");
  std::optional<Checked> found = lookupChecked(id);
  require(found.has_value(), "Annotation mark does not exist");
  const AnnotationPageItem& item = found->item;
  const Mark& old = found->reader.mark;
  if (!lockChange) {
    requireEditableMark(old);
  } else if (!old.stickyParent.isZero()) {
    parent(old, item.order);
  }
  if (old.sticky && !mark.sticky) {
    // The zero identity sorts before any held mark, so the first entry found belongs to this note
    // if the note holds anything at all.
    std::vector<AnnotationTreeEntry> held = sticky_.scan(annotationStickyKey(id, MarkId{}), false);
    require(held.empty() || !startsWithIdentity(held.front().key, id), "Sticky paper still owns annotations");
  }
  parent(mark, item.order);
  AnnotationObjectRef stored = stageAnnotationMark(objects_, mark, state_.size);
  guarded([&] {
    order_.put({annotationOrderKey(item.order), stored});
    AnnotationObjectRef record = detail::stageItem(objects_, state_.pageId, item.order, stored);
    identity_.put({annotationIdentityKey(id), record});
    // The old entry goes first: when the parent stays the same both keys are equal, and erasing
    // second would remove the new entry.
    if (!old.stickyParent.isZero()) sticky_.erase(annotationStickyKey(old.stickyParent, id));
    if (!mark.stickyParent.isZero()) sticky_.put({annotationStickyKey(mark.stickyParent, id), stored});
    // An unchanged group is left alone, which avoids erasing and recreating the record of a group
    // with one member.
    if (old.groupId != mark.groupId) {
      changeGroup(old.groupId, false);
      changeGroup(mark.groupId, true);
    }
    transaction_.put({annotationOwnershipKey(id), record});
  });
}

void AnnotationPageEdit::setLocked(MarkId id, bool locked) {
  editable();
  std::optional<Checked> found = lookupChecked(id);
  require(found.has_value(), "Annotation mark does not exist");
  require(lockable(found->reader.mark.tool), "This annotation does not support locking");
  if (found->reader.mark.locked == locked) return;
  Mark copy = found->reader.wholeMark();
  copy.locked = locked;
  replaceImpl(id, copy, true);
}

// Removes a single mark from every index, without a guard of its own and without looking for held
// marks. In strict mode a held mark needs its note to be still present, since
// `requireEditableMark` looks the note up.
bool AnnotationPageEdit::eraseOne(MarkId id) {
  std::optional<Checked> found = lookupChecked(id);
  if (!found) return false;
  const Mark& old = found->reader.mark;
  requireEditableMark(old);
  order_.erase(annotationOrderKey(found->item.order));
  identity_.erase(annotationIdentityKey(id));
  if (!old.stickyParent.isZero()) sticky_.erase(annotationStickyKey(old.stickyParent, id));
  require(state_.count != 0, "Invalid annotation page count");
  --state_.count;
  changeGroup(old.groupId, false);
  transaction_.erase(annotationOwnershipKey(id));
  return true;
}

// Erases held marks first and the note last. In strict mode one locked held mark makes the whole
// erase throw, and the caller's `guarded` restores those already removed.
bool AnnotationPageEdit::eraseCascade(MarkId id) {
  std::optional<Checked> found = lookupChecked(id);
  if (!found) return false;
  requireEditableMark(found->reader.mark);
  // The walk reads the sticky index as it was before the erasures below change it.
  AnnotationWorkingTree held(objects_, std::nullopt);
  held.restore(sticky_.state());
  AnnotationKey from = annotationStickyKey(id, MarkId{});
  bool after = false;
  for (;;) {
    std::vector<AnnotationTreeEntry> batch = held.scan(from, after);
    bool more = !batch.empty();
    for (const AnnotationTreeEntry& entry : batch) {
      if (!startsWithIdentity(entry.key, id)) {
        more = false;
        break;
      }
      MarkId child = heldMarkOf(entry.key);
      std::optional<Checked> mark = lookupChecked(child);
      // The entry comes from the captured index and the mark from the live one; they must still
      // refer to the same stored mark.
      require(mark && mark->item.mark == entry.ref, "Sticky child index is inconsistent");
      require(mark->reader.mark.stickyParent == id, "Sticky child ownership mismatch");
      require(eraseOne(child), "Sticky child index is inconsistent");
    }
    if (!more) break;
    // Continues strictly after the last key seen, so no entry is visited twice.
    from = batch.back().key;
    after = true;
  }
  return eraseOne(id);
}

bool AnnotationPageEdit::erase(MarkId id) {
  editable();
  return guarded([&] { return eraseCascade(id); });
}

// The reference is swapped only after the blob opens, so a failure keeps the old one. The
// transaction sees the change at `prepare`.
void AnnotationPageEdit::replaceMetadata(AnnotationObjectRef metadata) {
  editable();
  AnnotationBlobReader opened(objects_, metadata);
  state_.metadata = std::move(metadata);
}

// A single guard spans the whole walk, so one mark that cannot be erased, such as a locked one in
// strict mode, brings all of them back.
void AnnotationPageEdit::clear() {
  editable();
  guarded([&] {
    // The walk reads the order index as it was before the call.
    AnnotationWorkingTree marks(objects_, std::nullopt);
    marks.restore(order_.state());
    AnnotationKey from{};
    bool after = false;
    for (;;) {
      std::vector<AnnotationTreeEntry> batch = marks.scan(from, after);
      if (batch.empty()) break;
      for (const AnnotationTreeEntry& entry : batch) {
        // The order key holds only a number, so the stored mark is opened to learn its identity.
        // With a note at order 0 and its held mark at order 1, the first step erases both and the
        // second finds nothing.
        AnnotationMarkReader reader(objects_, entry.ref, state_.size);
        // A held mark is already gone with its sticky note: the result is not needed.
        eraseCascade(reader.mark.id);
      }
      from = batch.back().key;
      after = true;
    }
    // Restarting is possible only now that no order is in use; the next append gets order 0.
    state_.nextOrder = 0;
  });
}

// Builds the record in a copy and sets `prepared_` last, so a failure on the way leaves `state_`
// unchanged and the edit not marked as prepared.
void AnnotationPageEdit::prepare() {
  if (prepared_) return;
  AnnotationPageState record = state_;
  // The trees have been edited in memory until here; the page record needs their staged roots.
  record.orderIndex = order_.materialize();
  record.identityIndex = identity_.materialize();
  record.stickyIndex = sticky_.materialize();
  detail::validate(record);
  AnnotationObjectRef stored = detail::stagePageRecord(objects_, record);
  transaction_.put({annotationPageKey(record.pageId), stored});
  state_ = std::move(record);
  prepared_ = true;
}

// `prepared_` stays set after the move, so later changes are refused by `editable` rather than
// reaching a transaction that has been given away.
AnnotationTransaction AnnotationPageEdit::takeTransaction() {
  prepare();
  return std::move(transaction_);
}

AnnotationCommit AnnotationPageEdit::commit() {
  prepare();
  return transaction_.commit();
}

}  // namespace tolvo_pdf::drawing
