#pragma once

// Internal to core/store: the checks that bind a snapshot to its source PDF, shared by the transport archive and
// the operations that add to a snapshot.

#include "core/store/snapshot/AnnotationSnapshot.h"

namespace tolvo_pdf::drawing::detail {

/// Checks the source identity and sizes, every PDF-backed page against them under `precision`, the draft against
/// the catalog, and the receipts under the catalog's admission.
void validateBinding(const AnnotationSnapshot& snapshot, const std::string& source,
                     const std::vector<PageSize>& pageSizes, SourceGeometryPrecision precision);

/// Refuses more than 10000 receipts under admission `standard`, and any receipt with a zero identity, a malformed
/// source tag, or an application or output already named by an earlier receipt.
void validateReviewedNotes(const std::vector<AppliedAnnotationReceipt>& receipts, DrawingAdmission admission);

}  // namespace tolvo_pdf::drawing::detail
