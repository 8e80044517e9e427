#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/store/AnnotationTree.h"
#include "core/store/AnnotationWorkingTree.h"

namespace tolvo_pdf::drawing {

/// The decoded state of one document root. The empty document (no head) is {0, none, none, 1}.
struct AnnotationCheckpoint {
  std::uint64_t generation = 0;
  std::optional<AnnotationObjectRef> root;       ///< the "TLVODOC1" object it was read from
  std::optional<AnnotationObjectRef> indexRoot;  ///< the index tree's root node
  std::uint32_t readerFloor = 1;                 ///< lowest reader level that may open the document: 1 or 2
};

/// The result of a commit.
struct AnnotationCommit {
  AnnotationPublishOutcome outcome = AnnotationPublishOutcome::conflict;
  AnnotationCheckpoint base;
  AnnotationCheckpoint checkpoint;  ///< the prepared checkpoint
};

class AnnotationTransaction;

/// Reads the checkpoints of one document and opens transactions on its head. Holds no state; lives no longer than
/// its `AnnotationObjects`.
class AnnotationDocument {
 public:
  explicit AnnotationDocument(AnnotationObjects& objects) : objects_(objects), tree_(objects) {}

  /// The checkpoint of the current head; the empty checkpoint when there is none.
  AnnotationCheckpoint checkpoint();
  /// Decodes any root, current or not.
  AnnotationCheckpoint inspect(const AnnotationObjectRef& root);
  /// A transaction on the head, which must be `expected` (none: the document must be empty).
  AnnotationTransaction begin(const std::optional<AnnotationObjectRef>& expected);
  /// A bulk transaction that fills an empty document; the index is built once at `prepare`.
  AnnotationTransaction beginInitialMigration();
  /// A transaction on the head whose working index and reader floor come from a prepared candidate root.
  AnnotationTransaction beginCandidate(const std::optional<AnnotationObjectRef>& expected,
                                       const AnnotationObjectRef& candidate);
  std::optional<AnnotationObjectRef> find(const AnnotationCheckpoint& checkpoint, const AnnotationKey& key);
  std::vector<AnnotationTreeEntry> scan(const AnnotationCheckpoint& checkpoint, const AnnotationKey& from, bool after);

 private:
  AnnotationObjects& objects_;
  AnnotationTree tree_;
};

/// A working copy of a document's index over a base checkpoint. Edits change the index in memory, copy on write
/// (`AnnotationWorkingTree`), so a savepoint is one shared state and any savepoint can be restored; the nodes are
/// staged once, by `prepare`, giving the roots that staging every edit would give. The reader floor only rises
/// except by rollback. `prepare` stages the next root (generation + 1); `commit` publishes it by compare-and-swap
/// from the base and reports a lost race as `conflict`, never retrying. Objects staged stay in the store,
/// committed or not.
///
/// Movable, not copyable; refers to its `AnnotationObjects`, which must outlive it. One thread at a time.
class AnnotationTransaction {
 public:
  struct Savepoint {
    std::shared_ptr<const std::uint8_t> identity;
    AnnotationWorkingTree::State index;  ///< the working index at the time
    std::uint32_t readerFloor = 1;
    struct Migration {
      std::uint64_t changes = 0;
      std::uint64_t lastSequence = 0;
    };
    std::optional<Migration> migration;
  };

  /// With `migration`, the base must be the empty document.
  AnnotationTransaction(AnnotationObjects& objects, AnnotationCheckpoint base, bool migration);
  AnnotationTransaction(AnnotationTransaction&& other) noexcept;
  /// Refused between transactions of different `AnnotationObjects`.
  AnnotationTransaction& operator=(AnnotationTransaction&& other);
  AnnotationTransaction(const AnnotationTransaction&) = delete;
  AnnotationTransaction& operator=(const AnnotationTransaction&) = delete;

  void put(AnnotationTreeEntry entry);
  /// Reads the working index, this transaction's own changes included; also after `prepare`.
  std::optional<AnnotationObjectRef> find(const AnnotationKey& key);
  void erase(const AnnotationKey& key);
  /// Raises the working reader floor to `floor` (at most 2, never lower than now).
  void requireReaderFloor(std::uint32_t floor);
  Savepoint savepoint() const;
  void rollback(const Savepoint& savepoint);
  /// The checkpoint that commit would publish; stages the new root once. Repeatable.
  AnnotationCheckpoint prepare();
  /// Prepares, then publishes; repeatable.
  AnnotationCommit commit();

  const AnnotationCheckpoint& base() const { return base_; }
  bool prepared() const { return prepared_; }

 private:
  friend class AnnotationDocument;  // adopts a candidate's working state

  struct MigrationChange {
    AnnotationKey key;
    std::optional<AnnotationObjectRef> previous;
    std::uint64_t sequence;
  };
  struct KeyLess {
    bool operator()(const AnnotationKey& a, const AnnotationKey& b) const { return a < b; }
  };

  void requireEditable() const;
  void recordMigrationChange(const AnnotationKey& key);

  std::shared_ptr<const std::uint8_t> identity_;
  AnnotationObjects* objects_;
  AnnotationTree tree_;
  AnnotationWorkingTree index_;  ///< the working index of normal mode; `working_.indexRoot` follows at `prepare`
  AnnotationCheckpoint base_;
  AnnotationCheckpoint working_;
  bool prepared_ = false;
  bool migration_ = false;
  std::map<AnnotationKey, AnnotationObjectRef, KeyLess> migrationEntries_;
  std::vector<MigrationChange> migrationChanges_;
  std::uint64_t migrationSequence_ = 0;
};

}  // namespace tolvo_pdf::drawing
