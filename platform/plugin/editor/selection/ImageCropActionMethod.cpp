// Finishing the open image crop: apply its draft, cancel it, or reset it to the whole picture.

#include <string>

#include "core/base/Error.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"

namespace tolvo_pdf::macos {

void imageCropActionMethod(TPDesktopEditor& editor, EditorCall& call) {
  CanvasImages& images = editor.canvas().images();
  require(images.imageCropping(), "No active image crop");
  const std::string word = call.argument().isString() ? call.argument().string() : std::string();
  if (word == "apply") {
    images.applyImageCropDraft();
  } else if (word == "cancel") {
    images.cancelImageCropDraft();
  } else if (word == "reset") {
    images.resetImageCropDraft();
  } else {
    throw Error("Invalid image crop action");
  }
  call.result(editor.state());
  editor.publish();
}

}  // namespace tolvo_pdf::macos
