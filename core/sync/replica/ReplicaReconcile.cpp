// Reconciliation of stored roots into an unpublished candidate checkpoint.

#include "core/base/Error.h"
#include "core/sync/AnnotationReplica.h"
#include "core/sync/reconcile/ReconcileAnnotations.h"
#include "core/sync/workspace/WorkspaceRecords.h"

namespace tolvo_pdf::drawing {

AnnotationObjectRef AnnotationReplica::reconcile(const std::optional<AnnotationObjectRef>& local,
                                                 const AnnotationObjectRef& remote,
                                                 const std::optional<AnnotationObjectRef>& ancestor, ByteSpan archive) {
  // Staged objects of the candidate must be readable before they are flushed.
  std::optional<AnnotationObjects::OpeningBatch> batch;
  if (!objects_.batchActive()) batch.emplace(objects_);

  AnnotationSnapshot remoteSnapshot = inspect(remote);
  AnnotationSnapshot localSnapshot = local ? inspect(*local) : !archive.empty() ? decode(archive) : remoteSnapshot;
  std::optional<AnnotationSnapshot> ancestorSnapshot;
  if (ancestor) ancestorSnapshot = inspect(*ancestor);
  // An ancestor is a base only for a local root: a legacy archive shares no history with it.
  const AnnotationSnapshot* base = local && ancestorSnapshot ? &*ancestorSnapshot : nullptr;
  AnnotationSnapshot merged = reconcileAnnotations(base, remoteSnapshot, localSnapshot,
                                                   reconciliationNamespaceKey(objects_.annotationNamespace()));

  std::vector<AnnotationObjectRef> inputs{remote};
  if (local) inputs.push_back(*local);
  if (ancestor) inputs.push_back(*ancestor);
  AnnotationCheckpoint candidate = workspace_.prepareReconciliation(merged, remote, inputs, archive);
  require(candidate.root.has_value(), "Invalid reconciliation candidate");
  workspace_.restore(candidate);
  objects_.flush(*candidate.root);
  return *candidate.root;
}

}  // namespace tolvo_pdf::drawing
