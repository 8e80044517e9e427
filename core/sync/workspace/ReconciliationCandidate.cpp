// The candidate checkpoint of a reconciliation, with every legacy archive of its inputs retained.

#include "core/base/Error.h"
#include "core/base/Sha256.h"
#include "core/store/AnnotationTree.h"
#include "core/sync/AnnotationWorkspace.h"
#include "core/sync/workspace/WorkspaceRecords.h"

namespace tolvo_pdf::drawing {

namespace {

/// The legacy recovery tree of a candidate, growing copy on write.
class RetainedArchives {
 public:
  // The tree starts from `root`, the recovery tree that the candidate transaction already names,
  // so archives kept there earlier stay; with no root, the first `retain` starts a new one.
  RetainedArchives(AnnotationWorkspace& workspace, std::optional<AnnotationObjectRef> root)
      : workspace_(workspace), tree_(workspace.objects()), root_(std::move(root)) {}

  /// Keeps the archive blob `ref` under the SHA-256 of its bytes, once; it must decode for this document.
  void retain(const AnnotationObjectRef& ref) {
    AnnotationObjects& objects = workspace_.objects();
    Bytes archive = workspace::readBlob(objects, ref, workspace::kMaxLegacyArchiveBytes);
    // The decoded snapshot is dropped: the call is only the check, made before the tree is
    // touched.
    decodeAnnotationSnapshot(archive, objects.annotationNamespace().source, workspace_.sourcePageSizes(),
                             workspace_.precision());
    AnnotationKey key;
    // The hash is the key as bytes: the same archive from any input is kept once.
    Digest digest = sha256(archive);
    std::copy(digest.begin(), digest.end(), key.begin());
    std::optional<AnnotationObjectRef> held = tree_.find(root_, key);
    // The same bytes under the same reference pass and are put again; the same bytes under a
    // different reference are refused rather than replacing the entry.
    require(!held || *held == ref, "Reconciliation legacy archive collision");
    // `put` returns a new root, which must replace the old one, or the next `retain` would build
    // on a tree without this entry.
    root_ = tree_.put(root_, {key, ref});
  }

  const std::optional<AnnotationObjectRef>& root() const { return root_; }

 private:
  AnnotationWorkspace& workspace_;
  AnnotationTree tree_;
  std::optional<AnnotationObjectRef> root_;
};

}  // namespace

// `merged` is written as its difference from the `remote` checkpoint, not from the local head,
// whose root is only handed to `beginCandidate`.
AnnotationCheckpoint AnnotationWorkspace::prepareReconciliation(const AnnotationSnapshot& merged,
                                                                const AnnotationObjectRef& remote,
                                                                std::span<const AnnotationObjectRef> inputs,
                                                                ByteSpan legacyArchive) {
  AnnotationCheckpoint base = document_.inspect(remote);
  AnnotationCheckpoint head = document_.checkpoint();
  AnnotationTransaction transaction = document_.beginCandidate(head.root, remote);
  RetainedArchives retained(*this, transaction.find(workspace::kLegacyRecoveryKey));

  AnnotationTree tree(objects_);
  for (const AnnotationObjectRef& input : inputs) {
    AnnotationCheckpoint checkpoint = document_.inspect(input);
    std::optional<AnnotationObjectRef> import = document_.find(checkpoint, workspace::kMigrationImportKey);
    // An input without a migration import record stops the reconciliation, since its original
    // archive could not be carried over.
    require(import.has_value(), "Reconciliation original archive missing");
    AnnotationObject record = objects_.read(*import);
    require(record.children.size() == 2, "Invalid reconciliation original archive");
    retained.retain(record.children[0]);
    // References are gathered first, so that no archive is read or put while the scan is still
    // running.
    std::vector<AnnotationObjectRef> recoveries;
    workspace::forEachTreeEntry(tree, document_.find(checkpoint, workspace::kLegacyRecoveryKey),
                                [&](const AnnotationTreeEntry& entry) { recoveries.push_back(entry.ref); });
    for (const AnnotationObjectRef& recovery : recoveries) retained.retain(recovery);
  }
  if (!legacyArchive.empty()) retained.retain(workspace::blob(objects_, legacyArchive));
  // This must precede `capturePrepared`, which takes the transaction over and prepares it.
  if (retained.root()) transaction.put({workspace::kLegacyRecoveryKey, *retained.root()});

  AnnotationTransaction prepared = capturePrepared(merged, base, std::move(transaction));
  // `capturePrepared` has prepared the transaction once for its own cache but returns only the
  // transaction, so the checkpoint is obtained here.
  return prepared.prepare();
}

}  // namespace tolvo_pdf::drawing
