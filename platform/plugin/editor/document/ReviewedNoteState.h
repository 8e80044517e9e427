#pragma once

#include <cstdint>
#include <vector>

#include "core/store/snapshot/AnnotationSnapshot.h"
#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

/// Reviewed notes applied to the open document, and the last transition that the state publishes.
struct ReviewedNoteState {
  std::vector<drawing::AppliedAnnotationReceipt> receipts;
  /// A reviewed note is being adopted: publishing and every document method wait.
  bool busy = false;
  FlutterValue transition;  ///< absent when none
  std::uint64_t transitionGeneration = 0;
  std::uint64_t transitionPolicy = 0;
  std::uint64_t transitionCatalog = 0;
  std::uint64_t transitionDrawing = 0;

  void reset() { *this = ReviewedNoteState{}; }
};

}  // namespace tolvo_pdf::macos
