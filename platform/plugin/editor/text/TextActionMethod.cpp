// Finishing the open rich-text edit: cancel it, or commit it and answer from the commit's completion.

#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/text/TextCommit.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"

namespace tolvo_pdf::macos {

void textActionMethod(TPDesktopEditor& editor, EditorCall& call) {
  TPGuardedCanvas& canvas = editor.canvas();
  if (call.argument().string() == "cancel") {
    canvas.cancelRichTextEditing();
    editor.scheduleSave();
    call.result(editor.state());
    editor.publish();
    return;
  }
  // Page text may finish on the worker queue: the completion is this call's only answer.
  canvas.commitRichTextEditing(textCommitCompletion(editor, call.result));
}

}  // namespace tolvo_pdf::macos
