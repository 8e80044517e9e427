#pragma once

// Internal to the object layer: the helpers that open objects ahead of an opening batch's reader.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/base/SpinningMutex.h"
#include "core/store/AnnotationDigestMap.h"
#include "core/store/AnnotationObjectStore.h"

namespace tolvo_pdf::drawing {

/// Opens objects on a few helper threads, each with its descendants, before the reader asks for them, so that
/// reading, decrypting and checking them overlaps with the reader's own work. The reader takes what was opened,
/// one object at a time, in whatever order it reads; a helper's result is exactly what the store would have given
/// the reader. Whatever a helper could not open plainly (a failure, a damaged copy, a file to mend), and whatever
/// the reader asks for before a helper began it, the reader reads from the store itself, so that every failure is
/// met where it was met before, with its message.
///
/// What is opened and not yet taken is bounded by `kMaxHeldBytes`. Each digest is opened at most once in the life of
/// the read-ahead. The reader calls `schedule` and `take` from one thread; the helpers run until the read-ahead goes,
/// which drops what was not taken.
class AnnotationReadAhead {
 public:
  /// Helpers stop opening while this much is opened and not yet taken (the last batch may pass it).
  static constexpr std::size_t kMaxHeldBytes = std::size_t{8} << 20;
  /// Objects that a helper opens at once, taking the locks once for all of them.
  static constexpr std::size_t kHelperBatch = 4;

  AnnotationReadAhead(AnnotationObjectStore& store, const AnnotationNamespace& ns, unsigned helpers);
  ~AnnotationReadAhead();
  AnnotationReadAhead(const AnnotationReadAhead&) = delete;
  AnnotationReadAhead& operator=(const AnnotationReadAhead&) = delete;

  /// Opens `ref` and, as each is opened, its descendants, unless the digest was scheduled or asked for before.
  /// `key` is the key of `ref`'s digest.
  void schedule(const AnnotationDigestKey& key, const AnnotationObjectRef& ref);

  /// What `take` found.
  struct Taken {
    /// What the store gives for the reference, when a helper opened it.
    std::optional<AnnotationObjectStore::ValidatedParts> opened;
    /// Scheduled but not yet begun: the reader reads it itself, and schedules its children if it wants them.
    bool claimed = false;
    /// The helper that opened it.
    std::size_t helper = 0;
  };
  /// Waits while a helper opens `ref`. Nothing is opened when it was never scheduled, was taken already, or did not
  /// open plainly. After this call, the digest is never opened ahead again.
  Taken take(const AnnotationDigestKey& key, const AnnotationObjectRef& ref);
  /// Gives back what `take` opened once the reader is done with it, for the helper that opened it to free: memory
  /// freed on the thread that took it from the allocator goes back without waiting for that thread's lock.
  void giveBack(Taken&& taken);

 private:
  enum class State : std::uint8_t { queued, opening, opened, left };
  struct Slot {
    State state = State::queued;
    AnnotationObjectKind kind = AnnotationObjectKind::leaf;
    std::uint32_t length = 0;
    std::uint8_t helper = 0;  ///< the helper that opened it
    /// Set by a helper with the lock held, and moved out by the reader once it found the slot in `ready_`; after
    /// that no helper touches the slot again.
    std::unique_ptr<AnnotationObjectStore::ValidatedParts> opened;
  };

  /// Moves what the helpers opened since the last call into `taken_`, and gives back the room of what the reader
  /// took; with the lock held.
  void collect();
  /// The slot of `key` that the reader collected and has not taken, which it now takes; null when there is none.
  Slot* collected(const AnnotationDigestKey& key);
  Taken handOver(Slot& slot, const AnnotationObjectRef& ref);
  void help(std::size_t helper);
  /// Takes what a helper opens next, with the lock held: false when there is nothing to open now.
  bool next(std::vector<AnnotationDigestKey>& keys, std::vector<Slot*>& slots);
  void enqueueChildren(const std::vector<AnnotationObjectRef>& children);

  AnnotationObjectStore& store_;
  const AnnotationNamespace& namespace_;
  /// Held for moments at a time by the reader and every helper, so it spins before it sleeps.
  SpinningMutex mutex_;
  std::condition_variable_any work_;    ///< helpers wait here for something to open
  std::condition_variable_any opened_;  ///< the reader waits here for the object it asked for
  AnnotationDigestMap<Slot> slots_;
  /// Scheduled digests, the next to open last: an object's children are opened before its later siblings, the
  /// order in which a reader walks them.
  std::vector<AnnotationDigestKey> pending_;
  /// Opened since the reader last looked, with their keys; the reader moves them to `taken_`.
  std::vector<std::pair<AnnotationDigestKey, Slot*>> ready_;
  /// The reader's own: what it collected and has not asked for yet, looked up without the lock. A slot it took is
  /// left null rather than erased: each digest is collected once.
  AnnotationDigestMap<Slot*> taken_;
  std::size_t takenLive_ = 0;   ///< the reader's: entries of `taken_` not yet taken
  std::size_t takenBytes_ = 0;  ///< the reader's: bytes it took since it last gave their room back
  std::size_t heldBytes_ = 0;
  std::size_t idle_ = 0;  ///< helpers waiting for something to open
  bool waiting_ = false;  ///< the reader waits for an object
  bool stopping_ = false;
  /// What the reader gave back and has not handed on yet, by helper: its own, without the lock.
  std::vector<std::vector<AnnotationObjectStore::ValidatedParts>> returned_;
  std::size_t returnedCount_ = 0;
  /// What each helper is to free, handed on with the lock held.
  std::vector<std::vector<AnnotationObjectStore::ValidatedParts>> toFree_;
  std::vector<std::jthread> helpers_;  ///< joined first when the read-ahead goes, after `stopping_` is set
};

}  // namespace tolvo_pdf::drawing
