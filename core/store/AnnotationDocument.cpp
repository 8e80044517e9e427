/*
 * Keeps an annotation document as a chain of generations, each a small root object that points at
 * an index tree from keys to object references. A transaction starts from the current root,
 * gathers changes in a working tree, or in a plain map for the first migration, and can roll back
 * to savepoints. Preparing turns the changes into a new index and root and ends editing;
 * committing then publishes that root against the one the transaction started from. A moved-from
 * transaction has no identity, and its operations refuse to run.
 */
#include "core/store/AnnotationDocument.h"

#include <cstring>
#include <limits>

namespace tolvo_pdf::drawing {
namespace {

constexpr std::string_view kRootMagic = "TLVODOC1";
// Magic 8, generation 8, reader floor 1 and three reserved zero bytes.
constexpr std::size_t kRootPayloadBytes = 20;
// The highest floor accepted, both in a stored root and from a transaction.
constexpr std::uint32_t kMaxReaderFloor = 2;

AnnotationCheckpoint decodeRoot(AnnotationObjects& objects, const AnnotationObjectRef& ref) {
  AnnotationObjectView object = objects.view(ref);
  const ByteSpan payload = object.payload;
  // The size is tested before the magic is compared, so a short payload is never read past its
  // end.
  require(object.kind == AnnotationObjectKind::documentRoot && payload.size() == kRootPayloadBytes &&
              std::memcmp(payload.data(), kRootMagic.data(), kRootMagic.size()) == 0 && object.children.size() <= 1 &&
              (object.children.empty() || object.children[0].kind == AnnotationObjectKind::node),
          "Unsupported annotation document root");
  ByteReader reader(payload, "Unsupported annotation document root");
  reader.skip(kRootMagic.size());
  AnnotationCheckpoint checkpoint;
  checkpoint.generation = reader.u64();
  checkpoint.readerFloor = reader.u8();
  // Stops at the first nonzero byte and leaves the rest unread, which does no harm as the check
  // below then fails.
  bool reservedZero = reader.u8() == 0 && reader.u8() == 0 && reader.u8() == 0;
  // Generation 0 belongs to the document that has no root yet; the first root written gets 1.
  require(checkpoint.generation != 0 && checkpoint.readerFloor >= 1 && checkpoint.readerFloor <= kMaxReaderFloor &&
              reservedZero,
          "Unsupported annotation document version");
  checkpoint.root = ref;
  if (!object.children.empty()) checkpoint.indexRoot = object.children[0];
  return checkpoint;
}

// Two absent references count as the same, so "no document yet" can be expected and compared like
// any root.
bool sameRef(const std::optional<AnnotationObjectRef>& a, const std::optional<AnnotationObjectRef>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

bool isEmptyDocument(const AnnotationCheckpoint& checkpoint) {
  return !checkpoint.root && !checkpoint.indexRoot && checkpoint.generation == 0;
}

}  // namespace

AnnotationCheckpoint AnnotationDocument::checkpoint() {
  std::optional<AnnotationObjectRef> head = objects_.currentRoot();
  if (!head) return {};
  return decodeRoot(objects_, *head);
}

AnnotationCheckpoint AnnotationDocument::inspect(const AnnotationObjectRef& root) { return decodeRoot(objects_, root); }

AnnotationTransaction AnnotationDocument::begin(const std::optional<AnnotationObjectRef>& expected) {
  AnnotationCheckpoint current = checkpoint();
  // Fails early for a caller with an outdated view. A change made after this point is left to
  // `commit`, which hands the same base root to `publish`.
  require(sameRef(current.root, expected), "Annotation document changed before command began");
  return AnnotationTransaction(objects_, std::move(current), false);
}

AnnotationTransaction AnnotationDocument::beginInitialMigration() {
  return AnnotationTransaction(objects_, checkpoint(), true);
}

// Continues from the contents of a candidate root while the base stays the current one. The next
// generation therefore counts from the base: over a base of generation 5, a changed candidate
// becomes 6, whatever number it carried.
AnnotationTransaction AnnotationDocument::beginCandidate(const std::optional<AnnotationObjectRef>& expected,
                                                         const AnnotationObjectRef& candidate) {
  AnnotationTransaction transaction = begin(expected);
  AnnotationCheckpoint proposed = decodeRoot(objects_, candidate);
  require(proposed.readerFloor >= transaction.base().readerFloor, "Cannot downgrade a prepared annotation candidate");
  // Edits go through `index_`, so it has to start at the candidate's tree too; it takes its copy
  // before the next line moves the reference away.
  transaction.index_.restore({proposed.indexRoot, nullptr});
  transaction.working_.indexRoot = std::move(proposed.indexRoot);
  transaction.working_.readerFloor = proposed.readerFloor;
  return transaction;
}

std::optional<AnnotationObjectRef> AnnotationDocument::find(const AnnotationCheckpoint& checkpoint,
                                                            const AnnotationKey& key) {
  return tree_.find(checkpoint.indexRoot, key);
}

std::vector<AnnotationTreeEntry> AnnotationDocument::scan(const AnnotationCheckpoint& checkpoint,
                                                          const AnnotationKey& from, bool after) {
  return tree_.scan(checkpoint.indexRoot, from, after);
}

// `index_` reads `base` before it is moved into `base_`, and `working_` copies `base_`; since
// members are initialised in the order of their declaration, that order must be kept. The identity
// is a fresh allocation, so its address tells this transaction's savepoints from those of others.
AnnotationTransaction::AnnotationTransaction(AnnotationObjects& objects, AnnotationCheckpoint base, bool migration)
    : identity_(std::make_shared<const std::uint8_t>(0)),
      objects_(&objects),
      tree_(objects),
      index_(objects, base.indexRoot),
      base_(std::move(base)),
      working_(base_),
      migration_(migration) {
  require(!migration || isEmptyDocument(base_), "Annotation migration requires an empty document");
}

AnnotationTransaction::AnnotationTransaction(AnnotationTransaction&& other) noexcept
    : identity_(std::move(other.identity_)),
      objects_(other.objects_),
      tree_(*other.objects_),
      index_(*other.objects_, std::nullopt),
      base_(std::move(other.base_)),
      working_(std::move(other.working_)),
      prepared_(other.prepared_),
      migration_(other.migration_),
      migrationEntries_(std::move(other.migrationEntries_)),
      migrationChanges_(std::move(other.migrationChanges_)),
      migrationSequence_(other.migrationSequence_) {
  // The index is bound to its object store and is built anew; its state is carried over here. The
  // identity travels along, so savepoints taken before the move stay valid for the new
  // transaction.
  index_.restore(other.index_.state());
}

AnnotationTransaction& AnnotationTransaction::operator=(AnnotationTransaction&& other) {
  if (this == &other) return *this;
  // `tree_` and `index_` stay bound to the store they were made with, so only a transaction on the
  // same store can be taken over.
  require(objects_ == other.objects_, "Cannot move commands between annotation stores");
  identity_ = std::move(other.identity_);
  index_.restore(other.index_.state());
  base_ = std::move(other.base_);
  working_ = std::move(other.working_);
  prepared_ = other.prepared_;
  migration_ = other.migration_;
  migrationEntries_ = std::move(other.migrationEntries_);
  migrationChanges_ = std::move(other.migrationChanges_);
  migrationSequence_ = other.migrationSequence_;
  return *this;
}

void AnnotationTransaction::requireEditable() const {
  require(identity_ && !prepared_, "Annotation command is already prepared or moved");
}

// Must run before the map is changed, as it logs the value the key has now; no previous value
// means that the key was absent. Sequence numbers are not given back by a rollback, which
// `rollback` relies on.
void AnnotationTransaction::recordMigrationChange(const AnnotationKey& key) {
  require(migrationSequence_ != std::numeric_limits<std::uint64_t>::max(), "Migration command sequence overflow");
  auto current = migrationEntries_.find(key);
  std::optional<AnnotationObjectRef> previous;
  if (current != migrationEntries_.end()) previous = current->second;
  migrationChanges_.push_back({key, std::move(previous), ++migrationSequence_});
}

void AnnotationTransaction::put(AnnotationTreeEntry entry) {
  requireEditable();
  if (!migration_) {
    index_.put(std::move(entry));
    return;
  }
  recordMigrationChange(entry.key);
  migrationEntries_.insert_or_assign(entry.key, std::move(entry.ref));
}

void AnnotationTransaction::erase(const AnnotationKey& key) {
  requireEditable();
  if (!migration_) {
    index_.erase(key);
    return;
  }
  // Erasing an absent key changes nothing and leaves no log entry.
  if (!migrationEntries_.contains(key)) return;
  recordMigrationChange(key);
  migrationEntries_.erase(key);
}

std::optional<AnnotationObjectRef> AnnotationTransaction::find(const AnnotationKey& key) {
  require(identity_ != nullptr, "Annotation command was moved");
  // Preparing clears the migration map, so from then on lookups go to the finished tree.
  if (prepared_) return tree_.find(working_.indexRoot, key);
  if (!migration_) return index_.find(key);
  auto found = migrationEntries_.find(key);
  if (found == migrationEntries_.end()) return std::nullopt;
  return found->second;
}

void AnnotationTransaction::requireReaderFloor(std::uint32_t floor) {
  // The floor can stay or rise but not fall: at 2, asking for 1 is refused.
  require(identity_ && !prepared_ && floor <= kMaxReaderFloor && floor >= working_.readerFloor,
          "Invalid annotation reader floor transition");
  working_.readerFloor = floor;
}

AnnotationTransaction::Savepoint AnnotationTransaction::savepoint() const {
  requireEditable();
  Savepoint savepoint{identity_, index_.state(), working_.readerFloor, std::nullopt};
  if (migration_) {
    // The map is not copied: the length of the change log and the sequence of its last entry are
    // enough to undo back to here.
    savepoint.migration = Savepoint::Migration{migrationChanges_.size(),
                                               migrationChanges_.empty() ? 0 : migrationChanges_.back().sequence};
  }
  return savepoint;
}

void AnnotationTransaction::rollback(const Savepoint& savepoint) {
  require(identity_ && !prepared_ && savepoint.identity == identity_, "Invalid annotation command savepoint");
  if (migration_) {
    const auto& recorded = savepoint.migration;
    // The length alone would not do. Say a savepoint was taken at 3 changes, the last with
    // sequence 3; after a rollback to 2 changes and another put, the log again has 3 entries, but
    // the last has sequence 4, and the old savepoint is refused.
    require(recorded && recorded->changes <= migrationChanges_.size() &&
                (recorded->changes == 0 || migrationChanges_[recorded->changes - 1].sequence == recorded->lastSequence),
            "Invalid migration command savepoint");
    // Newest first, so that a key changed several times ends at its oldest value: for an absent
    // key put as A and then B, this brings back A and then erases the key.
    while (migrationChanges_.size() > recorded->changes) {
      MigrationChange& change = migrationChanges_.back();
      if (change.previous) {
        migrationEntries_.insert_or_assign(change.key, std::move(*change.previous));
      } else {
        migrationEntries_.erase(change.key);
      }
      migrationChanges_.pop_back();
    }
  }
  index_.restore(savepoint.index);
  working_.readerFloor = savepoint.readerFloor;
}

AnnotationCheckpoint AnnotationTransaction::prepare() {
  require(identity_ != nullptr, "Annotation command was moved");
  if (prepared_) return working_;
  // Worked out on a copy: if a step below throws, `working_` and the prepared flag are as before.
  AnnotationCheckpoint next = working_;
  if (!migration_) next.indexRoot = index_.materialize();
  if (migration_) {
    std::vector<AnnotationTreeEntry> entries;
    entries.reserve(migrationEntries_.size());
    for (const auto& [key, ref] : migrationEntries_) entries.push_back({key, ref});
    next.indexRoot = tree_.build(entries);
  }
  // Same index and same floor mean nothing to publish: the base is kept and no generation is used
  // up.
  if (sameRef(next.indexRoot, base_.indexRoot) && next.readerFloor == base_.readerFloor) {
    next = base_;
  } else {
    require(base_.generation != std::numeric_limits<std::uint64_t>::max(), "Annotation generation overflow");
    ByteWriter payload(kRootPayloadBytes);
    payload.bytes(kRootMagic);
    payload.u64(base_.generation + 1);
    payload.u8(static_cast<std::uint8_t>(next.readerFloor));
    payload.u8(0);
    payload.u8(0);
    payload.u8(0);
    std::vector<AnnotationObjectRef> children;
    // An empty index is written as a root without children, which `decodeRoot` accepts.
    if (next.indexRoot) children.push_back(*next.indexRoot);
    next.root = objects_->stage(AnnotationObjectKind::documentRoot, payload.data(), children);
    next.generation = base_.generation + 1;
  }
  working_ = std::move(next);
  prepared_ = true;
  migrationEntries_.clear();
  migrationChanges_.clear();
  migration_ = false;
  return working_;
}

AnnotationCommit AnnotationTransaction::commit() {
  AnnotationCheckpoint prepared = prepare();
  // Stands as a conflict until one of the paths below sets the real outcome.
  AnnotationCommit result{AnnotationPublishOutcome::conflict, base_, prepared};
  // Without a new root nothing is published, yet the store's current root is read again: if it has
  // moved on meanwhile, the result is still a conflict. This also covers an empty document left
  // empty, so the root dereferenced further down is present.
  if (sameRef(prepared.root, base_.root)) {
    result.outcome = sameRef(objects_->currentRoot(), base_.root) ? AnnotationPublishOutcome::alreadyCurrent
                                                                  : AnnotationPublishOutcome::conflict;
    return result;
  }
  result.outcome = objects_->publish(base_.root, *prepared.root);
  return result;
}

}  // namespace tolvo_pdf::drawing
