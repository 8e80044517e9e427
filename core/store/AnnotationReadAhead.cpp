#include "core/store/AnnotationReadAhead.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/base/Hex.h"

namespace tolvo_pdf::drawing {
namespace {

/// Rounds of about half a microsecond each, 20 µs in all.
constexpr int kOpeningSpins = 40;
/// Entries of the reader's table of what it collected, below which the table is not made anew.
constexpr std::size_t kCompactedTaken = 4096;
/// Objects given back that the reader hands on to their helpers at once.
constexpr std::size_t kReturnBatch = 128;

}  // namespace

AnnotationReadAhead::AnnotationReadAhead(AnnotationObjectStore& store, const AnnotationNamespace& ns, unsigned helpers)
    : store_(store), namespace_(ns), returned_(helpers), toFree_(helpers) {
  helpers_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) helpers_.emplace_back([this, i] { help(i); });
}

AnnotationReadAhead::~AnnotationReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  helpers_.clear();
}

void AnnotationReadAhead::schedule(const AnnotationDigestKey& key, const AnnotationObjectRef& ref) {
  {
    std::lock_guard lock(mutex_);
    auto [slot, added] = slots_.tryEmplace(key);
    if (!added) return;
    slot->kind = ref.kind;
    slot->length = ref.length;
    pending_.push_back(key);
    if (idle_ == 0) return;
  }
  work_.notify_one();
}

AnnotationReadAhead::Taken AnnotationReadAhead::take(const AnnotationDigestKey& key, const AnnotationObjectRef& ref) {
  // Most objects were opened before they are asked for: collected in bulk, they are taken without the lock.
  if (Slot* slot = collected(key)) return handOver(*slot, ref);
  std::unique_lock lock(mutex_);
  collect();
  if (Slot* slot = collected(key)) {
    lock.unlock();
    return handOver(*slot, ref);
  }
  auto [slot, added] = slots_.tryEmplace(key);
  // Read by the reader itself from now on: a helper that meets it later passes over it. An opened slot that is not
  // collected was taken before.
  if (added || slot->state == State::left || slot->state == State::opened) {
    slot->state = State::left;
    return {};
  }
  if (slot->state == State::queued) {
    slot->state = State::left;
    return {std::nullopt, true};
  }
  // A helper opens a few objects at a time, within microseconds: the reader looks again for a while before it
  // sleeps, which would cost it more than that.
  for (int spin = 0; spin < kOpeningSpins && slot->state == State::opening; ++spin) {
    lock.unlock();
    for (int i = 0; i < 16; ++i) SpinningMutex::pause();
    lock.lock();
  }
  if (slot->state == State::opening) {
    waiting_ = true;
    opened_.wait(lock, [&] { return slot->state != State::opening; });
    waiting_ = false;
  }
  collect();
  collected(key);
  lock.unlock();
  return handOver(*slot, ref);
}

AnnotationReadAhead::Slot* AnnotationReadAhead::collected(const AnnotationDigestKey& key) {
  Slot** found = taken_.find(key);
  if (!found || !*found) return nullptr;
  Slot* slot = std::exchange(*found, nullptr);
  // The table keeps only what is still to be taken once most of it was: an opening takes tens of thousands.
  if (--takenLive_ * 4 < taken_.size() && taken_.size() >= kCompactedTaken) {
    AnnotationDigestMap<Slot*> left;
    left.reserve(takenLive_);
    for (const auto& [leftKey, leftSlot] : taken_)
      if (leftSlot) *left.tryEmplace(leftKey).first = leftSlot;
    taken_.swap(left);
  }
  return slot;
}

AnnotationReadAhead::Taken AnnotationReadAhead::handOver(Slot& slot, const AnnotationObjectRef& ref) {
  std::unique_ptr<AnnotationObjectStore::ValidatedParts> opened = std::move(slot.opened);
  if (!opened) return {};
  takenBytes_ += opened->bytes.size();
  // The room is given back now and then, not at every object: helpers wait for it only at the bound.
  if (takenBytes_ >= kMaxHeldBytes / 8) {
    std::lock_guard lock(mutex_);
    collect();
  }
  // Opened for another kind or length of the same digest: the reader's own reference decides.
  if (slot.kind != ref.kind || slot.length != ref.length) return {};
  return {std::move(*opened), false, slot.helper};
}

void AnnotationReadAhead::giveBack(Taken&& taken) {
  if (!taken.opened || taken.helper >= returned_.size()) return;
  returned_[taken.helper].push_back(std::move(*taken.opened));
  if (++returnedCount_ < kReturnBatch) return;
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < returned_.size(); ++i) {
    if (toFree_[i].empty()) {
      toFree_[i].swap(returned_[i]);
    } else {
      std::move(returned_[i].begin(), returned_[i].end(), std::back_inserter(toFree_[i]));
      returned_[i].clear();
    }
  }
  returnedCount_ = 0;
}

void AnnotationReadAhead::collect() {
  for (const auto& [key, slot] : ready_) *taken_.tryEmplace(key).first = slot;
  takenLive_ += ready_.size();
  ready_.clear();
  if (takenBytes_ == 0) return;
  const bool full = heldBytes_ >= kMaxHeldBytes;
  heldBytes_ -= takenBytes_;
  takenBytes_ = 0;
  if (full && heldBytes_ < kMaxHeldBytes && idle_ != 0) work_.notify_all();
}

bool AnnotationReadAhead::next(std::vector<AnnotationDigestKey>& keys, std::vector<Slot*>& slots) {
  keys.clear();
  slots.clear();
  while (heldBytes_ < kMaxHeldBytes && !pending_.empty() && keys.size() < kHelperBatch) {
    const AnnotationDigestKey key = pending_.back();
    pending_.pop_back();
    Slot* slot = slots_.find(key);
    if (slot->state != State::queued) continue;
    slot->state = State::opening;
    keys.push_back(key);
    slots.push_back(slot);
  }
  return !keys.empty();
}

void AnnotationReadAhead::help(std::size_t helper) {
  std::vector<AnnotationDigestKey> keys;
  std::vector<Slot*> slots;
  std::vector<AnnotationObjectRef> refs;
  std::vector<AnnotationObjectStore::ValidatedParts> freeing;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [&] { return stopping_ || next(keys, slots); });
    --idle_;
    if (stopping_) return;
    refs.clear();
    for (std::size_t i = 0; i < keys.size(); ++i)
      refs.push_back({slots[i]->kind, slots[i]->length, toHex(keys[i].bytes)});
    freeing.swap(toFree_[helper]);
    lock.unlock();
    freeing.clear();
    std::vector<std::optional<AnnotationObjectStore::ValidatedParts>> opened;
    try {
      opened = store_.readAhead(refs, namespace_);
    } catch (...) {
      // Left to the reader, which meets the failure itself if it reads the objects.
    }
    opened.resize(refs.size());
    lock.lock();
    // The first object's children are enqueued last, to be opened first.
    for (std::size_t i = refs.size(); i-- > 0;) {
      Slot* slot = slots[i];
      if (opened[i]) {
        enqueueChildren(opened[i]->parts.children);
        heldBytes_ += opened[i]->bytes.size();
        slot->opened = std::make_unique<AnnotationObjectStore::ValidatedParts>(std::move(*opened[i]));
        slot->helper = static_cast<std::uint8_t>(helper);
        slot->state = State::opened;
        ready_.emplace_back(keys[i], slot);
      } else {
        slot->state = State::left;
      }
    }
    if (waiting_) opened_.notify_all();
  }
}

void AnnotationReadAhead::enqueueChildren(const std::vector<AnnotationObjectRef>& children) {
  std::size_t added = 0;
  // The first child is opened next.
  for (auto child = children.rbegin(); child != children.rend(); ++child) {
    std::optional<AnnotationDigestKey> key = validAnnotationObjectKey(*child);
    if (!key || child->kind == AnnotationObjectKind::documentRoot) continue;
    auto [slot, fresh] = slots_.tryEmplace(*key);
    if (!fresh) continue;
    slot->kind = child->kind;
    slot->length = child->length;
    pending_.push_back(*key);
    ++added;
  }
  if (added == 0) return;
  for (std::size_t i = 0; i < std::min(added / kHelperBatch + 1, idle_); ++i) work_.notify_one();
}

}  // namespace tolvo_pdf::drawing
