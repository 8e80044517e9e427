#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/store/snapshot/AnnotationSnapshot.h"

namespace tolvo_pdf::drawing {

/// One note that the host reviewed, to be added to a catalog page once.
struct ReviewedNoteCommand {
  MarkId applicationId;   ///< chosen by the host; not zero
  std::string sourceTag;  ///< 64 lowercase hexadecimal characters naming the reviewed source
  PageId page;            ///< the page that receives the note
  TextBox bounds;         ///< normalised page units: inside 0..1, right above left, bottom above top
  std::string text;       ///< UTF-8 note text: 1..16384 bytes, no NUL, at most 4096 UTF-16 code units
};

/// What one legacy augmentation did with each prepared receipt.
struct LegacyAugmentation {
  std::uint64_t added = 0;           ///< recorded with a copy of its mark
  std::uint64_t alreadyApplied = 0;  ///< the target already held the same receipt
  std::uint64_t alreadyPresent = 0;  ///< recorded while its mark was already there
  std::uint64_t unmatched = 0;       ///< no target page for its prepared page; skipped
};

/// Adds the command's note as the last mark of its page, with a receipt whose source tag digests the command, as
/// one undoable catalog change. The same command again returns the first receipt and changes nothing; a changed
/// command under the same application identity is refused. A failure leaves the snapshot as it was.
AppliedAnnotationReceipt applyReviewedNote(AnnotationSnapshot& snapshot, const ReviewedNoteCommand& command);

/// Copies each mark named by a prepared receipt, with its identity, onto the target page that shows the same
/// source page, and records the receipt there; receipts already applied, marks already present and pages without
/// a match are counted, not repeated. The target changed exactly when `added` or `alreadyPresent` is not zero. A
/// failure leaves the target as it was.
LegacyAugmentation augmentLegacyAnnotations(AnnotationSnapshot& target, const AnnotationSnapshot& prepared,
                                            const std::string& source, const std::vector<PageSize>& pageSizes);

}  // namespace tolvo_pdf::drawing
