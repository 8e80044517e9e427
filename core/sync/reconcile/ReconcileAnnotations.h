#pragma once

// The three-way merge of annotation snapshots.

#include <string>

#include "core/store/AnnotationObject.h"
#include "core/store/snapshot/AnnotationSnapshot.h"

namespace tolvo_pdf::drawing {

/// The text that scopes every identity a reconciliation derives: document ":" source ":" legacy.
std::string reconciliationNamespaceKey(const AnnotationNamespace& space);

/// Merges `remote` and `local` against their common ancestor `base` (null when there is none) into one snapshot.
///
/// Deterministic: every identity the merge invents is derived from the inputs and `namespaceKey`, and every choice
/// is ordered by identities and positions, so replicas that merge the same inputs get byte-identical results,
/// receipts included. Each derivation that gives an object a new identity is recorded as a receipt of the result.
/// The result has no undo history and no text draft (a pending draft of an input is folded into its catalog first).
///
/// The inputs are never changed. Throws `Error` when the inputs conflict in a way the merge cannot settle
/// ("Unprepared page family conflict", "Reconciliation flowing text requires family preservation", ...) or when
/// their receipts disagree; no partial result is returned. Pure: runs on any thread.
AnnotationSnapshot reconcileAnnotations(const AnnotationSnapshot* base, const AnnotationSnapshot& remote,
                                        const AnnotationSnapshot& local, const std::string& namespaceKey);

}  // namespace tolvo_pdf::drawing
