/*
 * Builds the callback that answers a text commit, which may finish after the editor is gone.
 */
#include "platform/plugin/editor/text/TextCommit.h"

#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {

std::function<void(bool accepted)> textCommitCompletion(TPDesktopEditor& editor, FlutterResult result) {
  // Only a weak reference is captured, so a pending commit does not keep the editor alive.
  return [weak = editor.weak(), result](bool accepted) {
    auto alive = weak.lock();
    if (alive == nullptr) {
      result(TPError("Editor disposed"));
    } else if (!accepted) {
      result(TPError("Text commit rejected"));
    } else {
      alive->scheduleSave();
      result(alive->state());
    }
  };
}

}  // namespace tolvo_pdf::macos
