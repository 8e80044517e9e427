#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/sync/AnnotationWorkspace.h"

namespace tolvo_pdf::drawing {

/// Where the annotations of an open came from.
enum class AnnotationOrigin : std::uint32_t {
  local = 0,      ///< the store's head
  remote = 1,     ///< a root of another replica, adopted as the head
  migration = 2,  ///< a legacy (or empty) archive, migrated into the first checkpoint
};

/// The result of `AnnotationReplica::open`.
struct AnnotationOpening {
  AnnotationSnapshot snapshot;
  AnnotationObjectRef root;  ///< the root that the snapshot was read from or committed as
  AnnotationOrigin origin = AnnotationOrigin::local;
};

/// Sees the snapshot of an open before anything is committed.
using AnnotationOpeningObserver = std::function<void(const AnnotationSnapshot& snapshot)>;

/// The local replica of one document's annotations in its object store: the facade through which the storage
/// session opens, saves, inspects and references checkpoints and retains legacy archives. Every write is a
/// compare-and-swap of the document root; a lost race is reported with a message of its own, never retried or
/// merged. A refusal writes nothing.
///
/// Borrows the object layer and the document, which must outlive it; owns its workspace. Not safe for concurrent
/// use: the storage session calls it on one serial queue.
class AnnotationReplica {
 public:
  /// No I/O.
  AnnotationReplica(AnnotationObjects& objects, AnnotationDocument& document, std::vector<PageSize> sourcePageSizes,
                    SourceGeometryPrecision precision);

  /// Opens the document inside one opening batch: the local head when there is one (with `augmentation` saved on
  /// top when it adds notes); else `remote`, adopted as the head; else a migration of `archive` (or of
  /// `initialArchive`, or of an empty session), committed as generation 1 with `initialArchive` (when given) as
  /// the original archive. Refuses every combination in which a choice would lose notes without review.
  AnnotationOpening open(ByteSpan archive, const std::optional<AnnotationObjectRef>& remote, bool requireLocalRecovery,
                         ByteSpan initialArchive, ByteSpan augmentation, const AnnotationOpeningObserver& observer);
  /// Captures `snapshot` on the head and commits it; the committed checkpoint (the head itself when nothing
  /// changed). A head that is gone once the replica has opened throws `AnnotationStoreDamaged`, as does a store
  /// that finds, before it moves its head, that what it holds changed on disk.
  AnnotationCheckpoint save(const AnnotationSnapshot& snapshot);
  /// Writes `snapshot` into the empty document as its first checkpoint: a migration of `original` (the original
  /// archive of the document it stands in for; empty: an empty session's, as for a new document) with `snapshot`
  /// captured on top, committed. For a store made anew to hold notes that its predecessor lost.
  AnnotationCheckpoint recreate(ByteSpan original, const AnnotationSnapshot& snapshot);
  /// The original archive of the checkpoint last restored or saved (else the head's), read from the store.
  Bytes originalArchive();
  /// The snapshot of a stored root; writes nothing, but leaves the workspace's cache on it.
  AnnotationSnapshot inspect(const AnnotationObjectRef& root);

  /// Merges the snapshots of `remote`, `local` (else the legacy `archive`, else the remote snapshot again) and their
  /// `ancestor` (used as the base only together with `local`) into a candidate checkpoint on top of `remote`,
  /// checks that it restores, flushes it and returns its root. Publishes nothing: the head stays where it was.
  /// Runs inside an opening batch, its own unless one is active.
  AnnotationObjectRef reconcile(const std::optional<AnnotationObjectRef>& local, const AnnotationObjectRef& remote,
                                const std::optional<AnnotationObjectRef>& ancestor, ByteSpan archive);

  /// Saves `snapshot` and returns the "TLVOREF1" reference of the committed checkpoint (at most 4096 bytes).
  Bytes checkpointReference(const AnnotationSnapshot& snapshot);

  /// Whether the current document holds the legacy archive of SHA-256 `hash` (64 lowercase hexadecimal).
  bool retainsLegacyRecovery(const std::string& hash);
  /// Keeps a legacy archive in a new checkpoint; the current one when it is already held.
  AnnotationCheckpoint retainLegacyRecovery(ByteSpan archive);
  /// Copies every legacy archive of the stored root `remote` into the current document; the current checkpoint
  /// when nothing is new.
  AnnotationCheckpoint retainRecoveriesFrom(const AnnotationObjectRef& remote);

  AnnotationWorkspace& workspace() { return workspace_; }

 private:
  AnnotationOpening openLocal(const AnnotationCheckpoint& head, ByteSpan augmentation,
                              const AnnotationOpeningObserver& observer);
  AnnotationOpening adoptRemote(const AnnotationObjectRef& remote, ByteSpan augmentation,
                                const AnnotationOpeningObserver& observer);
  AnnotationOpening migrate(ByteSpan archive, ByteSpan initialArchive, ByteSpan augmentation,
                            const AnnotationOpeningObserver& observer);
  /// Decodes `augmentation` and adds it to `snapshot`; whether that changed it.
  bool augment(AnnotationSnapshot& snapshot, ByteSpan augmentation);
  AnnotationSnapshot decode(ByteSpan archive);
  /// The hash of the original archive for a first-generation checkpoint, when `snapshot` still equals it.
  std::optional<std::string> initialArchiveHash(const AnnotationCheckpoint& checkpoint,
                                                const AnnotationSnapshot& snapshot);

  /// `initialArchiveHash` worked out again, unless `snapshot` holds what the last comparison held.
  std::optional<std::string> compareWithOriginalArchive(const AnnotationCheckpoint& checkpoint,
                                                        const AnnotationSnapshot& snapshot);

  /// What a first-generation checkpoint's snapshot was last found to be against the original archive. The hash
  /// follows from the root and what the transport archive encodes of the snapshot: its pages, draft, receipts and
  /// admission. Pages never change once made, so a snapshot that shares every page with `snapshot` encodes alike.
  struct ArchiveComparison {
    AnnotationObjectRef root;
    AnnotationSnapshot snapshot;  ///< without undo history; shares the pages of the snapshot compared
    std::optional<std::string> hash;
  };

  AnnotationObjects& objects_;
  AnnotationDocument& document_;
  std::vector<PageSize> sourcePageSizes_;
  SourceGeometryPrecision precision_;
  AnnotationWorkspace workspace_;
  std::optional<ArchiveComparison> archiveComparison_;
  /// Whether the document has had a head through this replica: one that is gone since was lost, not never made.
  bool opened_ = false;
};

}  // namespace tolvo_pdf::drawing
