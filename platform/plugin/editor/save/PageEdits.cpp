// Page-list edits handed to the catalog controller. Each is answered by its own completion, once it has run.
#include <QKeyEvent>  // the editor header names event types it does not declare

#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/save/EditorMoment.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {

void TPDesktopEditor::edit(std::function<void(drawing::PageCatalog&)> edit, FlutterResult result,
                           std::int64_t insertedPage) {
  std::shared_ptr<PDFCatalogController> owner = document_.owner;
  require(owner != nullptr && !owner->busy() && !edit_.result && !canvas_->hasActiveDrawing(),
          "Finish the active document edit before changing pages");
  // A stroke finished on the canvas but not yet recorded goes into the catalog first, so that the edit runs on
  // it; its change notification comes before the reply below is stored and cannot answer it.
  owner->recordCanvasChange();
  require(!owner->busy(), "Finish the active document edit before changing pages");
  edit_.result = result;
  // Recorded only for an admitted edit; every completion clears it.
  edit_.insertedPage = insertedPage;
  owner->performEditWithCompletion(std::move(edit), [weak = weak(), controller = std::weak_ptr(owner),
                                                     result](const std::optional<std::string>& failure) {
    auto editor = weak.lock();
    if (editor == nullptr) {
      result(TPError(kEditorDisposed));
      return;
    }
    // The edit of a closed document no longer owns the pending slot: a later document's edit may hold it.
    std::int64_t inserted = 0;
    if (editor->document().owner != nullptr && editor->document().owner == controller.lock()) {
      PendingEdit& pending = editor->pendingEdit();
      inserted = pending.insertedPage;
      pending.insertedPage = 0;
      pending.result = {};
    }
    if (failure) {
      result(TPError(*failure));
      return;
    }
    if (inserted >= 1) editor->canvas().goToPage(inserted - 1);
    result(editor->state());
  });
}

}  // namespace tolvo_pdf::macos
