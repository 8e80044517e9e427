#include "platform/plugin/editor/save/EditorCheckpoints.h"

#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {

void EditorCheckpoints::stopAutosave() noexcept {
  if (autosave) autosave->invalidate();
  autosave.reset();
}

void EditorCheckpoints::retire() noexcept {
  stopAutosave();
  try {
    admission.retire();
  } catch (...) {
    // Only an exhausted epoch can fail here; the document is gone either way and its flight still finishes.
  }
  dropWaiting("Document replaced");
}

void EditorCheckpoints::dropWaiting(const char* message) noexcept {
  if (!waiting) return;
  Completion completion = std::move(waiting->completion);
  waiting.reset();
  try {
    if (completion) completion(TPError(message));
  } catch (...) {
    // A completion answers a channel reply; it has nothing left to report to.
  }
}

}  // namespace tolvo_pdf::macos
