/*
 * Copies the document's generation and flags, the text policy epoch and the admission's access
 * epoch into one value, which does not follow later changes, so each judgement needs a fresh call.
 */
#include "platform/plugin/editor/save/EditorMoment.h"

#include <QKeyEvent>  // the editor header names event types it does not declare

#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/save/EditorCheckpoints.h"

namespace tolvo_pdf::macos {

EditorMoment editorMoment(TPDesktopEditor& editor) {
  const EditorDocument& document = editor.document();
  return {.alive = true,
          .generation = document.generation,
          .textPolicyEpoch = editor.textPolicy().epoch,
          .accessEpoch = editor.checkpoints().admission.access(),
          .suspended = document.suspended,
          .closing = document.closing};
}

}  // namespace tolvo_pdf::macos
