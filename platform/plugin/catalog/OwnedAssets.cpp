// The PDF assets that a controller may own: adopting them, editing the owned document, and snapshots of its pages.

#include <utility>

#include "core/base/Error.h"
#include "platform/plugin/catalog/PDFCatalogController.h"

namespace tolvo_pdf::macos {

bool PDFCatalogController::hasOwnedDocument() const { return state_ && state_->owned(); }

drawing::OwnedPageSnapshot PDFCatalogController::ownedSnapshot() const {
  return drawing::captureOwnedPageSnapshot(state_->ownedDocument());
}

void PDFCatalogController::setOwnedPDF(std::shared_ptr<const Bytes> pdf) {
  require(!hasOwnedDocument(), "Use an owned page edit to update PDF assets");
  source_ = std::move(pdf);
}

void PDFCatalogController::adoptAssets(drawing::PDFAssets assets, std::optional<std::string> primary,
                                       drawing::AssetPassword password) {
  require(valid_ && !busy_ && !hasOwnedDocument(), "Cannot change page ownership during this action");
  // The catalog is copied whole, its undo history included; the document's constructor checks every page that
  // the history can bring back against the assets.
  auto next = std::make_shared<EditorState>(
      EditorState{drawing::OwnedPageDocument(state_->catalog(), std::move(assets), std::move(primary))});
  next->trimHistory();
  state_ = std::move(next);
  assetPassword_ = std::move(password);
  source_.reset();
  password_.clear();
  ++stateEpoch_;
}

void PDFCatalogController::performOwnedEdit(OwnedPageEdit edit) {
  require(hasOwnedDocument() && edit, "Owned page edit requires an owned controller and action");
  performStateEdit([edit = std::move(edit)](EditorState& state) {
    edit(state.ownedDocument());
    // The edit may have installed a catalog of its own, with its own setting.
    state.trimHistory();
  });
}

}  // namespace tolvo_pdf::macos
