#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/store/snapshot/AnnotationSnapshot.h"

namespace tolvo_pdf::macos {

/// The outcome of one reviewed-note application, shared by its page edit (worker queue), its committed callback
/// and its finished block (main thread). The controller's hand-off to the main queue orders every write of the
/// page edit before every read there, so the record needs no lock.
struct TPPreparedReviewedNote {
  /// The document's receipts after the edit; moved into the editor when the canvas commits.
  std::vector<drawing::AppliedAnnotationReceipt> receipts;
  /// The receipt of this application, set by a page edit whose note was applied (or was applied before).
  std::optional<drawing::AppliedAnnotationReceipt> receipt;
  std::uint64_t catalogRevision = 0;  ///< the catalog's revision right after the edit
  bool committed = false;             ///< the canvas has taken the drawings of this application
};

}  // namespace tolvo_pdf::macos
