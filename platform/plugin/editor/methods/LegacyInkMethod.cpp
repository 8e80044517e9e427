#include "platform/legacy/TPLegacyInkMethod.h"
#include "platform/legacy/TPPrepareLegacyInk.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"

namespace tolvo_pdf::macos {

// Converts a document annotated in the earlier format; needs no document and changes nothing of the editor, but
// waits behind the editor's earlier worker jobs.
void prepareLegacyInkMethod(TPDesktopEditor& editor, EditorCall& call) {
  LegacyInkArguments arguments = legacyInkArguments(call.options);
  answerFromWorker(*editor.worker(), call.result, [arguments = std::move(arguments)] {
    return FlutterValue::bytes(TPPrepareLegacyInk(*arguments.pdf, arguments.strokes));
  });
}

}  // namespace tolvo_pdf::macos
