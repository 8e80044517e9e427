#pragma once

#include <cstdint>
#include <functional>

#include "platform/plugin/editor/EditorMessages.h"

namespace tolvo_pdf::macos {

class TPDesktopEditor;

/// What a reply stage needs to know of its editor when a worker job comes back: whether the editor still exists
/// and the epochs and flags against which a reply is judged stale.
struct EditorMoment {
  bool alive = false;  ///< false once the editor is gone; then nothing else here means anything
  std::uint64_t generation = 0;
  std::uint64_t textPolicyEpoch = 0;
  std::uint64_t accessEpoch = 0;  ///< the checkpoint admission's access epoch
  bool suspended = false;
  bool closing = false;
};

/// Reads the editor's moment on the main thread. The probe holds the editor weakly, so a job that outlives its
/// editor learns that it is gone instead of keeping it alive.
using EditorProbe = std::function<EditorMoment()>;

/// The moment of a live editor. Main thread.
EditorMoment editorMoment(TPDesktopEditor& editor);

}  // namespace tolvo_pdf::macos
