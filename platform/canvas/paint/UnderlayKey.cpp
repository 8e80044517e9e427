/*
 * Folds the state shown between tiles and marks into one number, so a caller can compare keys to
 * learn whether kept pixels still match.
 */
#include "platform/canvas/paint/UnderlayKey.h"

#include "platform/canvas/pdftext/SourceTextSelection.h"

namespace tolvo_pdf::macos {

std::uint64_t underlayKey(const SourceTextSelection& text, bool noteBadges, std::uint64_t drawingRevision) {
  const bool selection = text.pageText() && text.selectionPage() >= 0 && text.selectionPage() == text.textPage() &&
                         text.anchor() >= 0 && text.focus() >= 0;
  if (!selection && !noteBadges) return 0;
  std::uint64_t key = 1469598103934665603ull;
  auto mix = [&](std::uint64_t value) { key = (key ^ value) * 1099511628211ull; };
  // Adding 1 keeps badges at revision 0 distinct from no badges, which mixes 0.
  mix(noteBadges ? drawingRevision + 1 : 0);
  if (selection) {
    mix(static_cast<std::uint64_t>(text.selectionPage()));
    mix(static_cast<std::uint64_t>(text.anchor()));
    mix(static_cast<std::uint64_t>(text.focus()));
    // The address stands for the text's identity, so the same offsets in another text object
    // change the key.
    mix(reinterpret_cast<std::uintptr_t>(text.pageText().get()));
  }
  return key;
}

}  // namespace tolvo_pdf::macos
