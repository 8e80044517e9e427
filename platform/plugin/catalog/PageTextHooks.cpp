// The hooks through which the canvas commits page text into the catalog and reaches the catalog's undo history.

#include <utility>

#include "core/base/Error.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"

namespace tolvo_pdf::macos {

using drawing::PageCatalog;

namespace {

constexpr const char* kOwnerBusy = "Page text owner is unavailable or busy; retry after the current action";

}  // namespace

void PDFCatalogController::commitPageTextHook(const std::optional<drawing::MarkId>& story, const text::RichText& text,
                                              const std::vector<drawing::PageTextRegion>& regions) {
  PDFCanvas* canvas = canvas_.data();
  require(valid_ && !busy_ && canvas, kOwnerBusy);
  // The commit works on a copy and installs it in one step, so a refusal anywhere leaves nothing behind.
  auto next = std::make_shared<EditorState>(*state_);
  next->edit([&](PageCatalog& catalog) { catalog.commitPageText(story, text, regions, {}, std::nullopt); });
  auto presentation =
      std::make_shared<const TolvoPDFPageTextPresentation>(next->catalog(), canvas->pageTextPresentation().get());
  canvas->adoptPageTextPresentation(std::move(presentation));
  state_ = std::move(next);
  ++stateEpoch_;
  error_.reset();
}

void PDFCatalogController::continuePageTextHook(const std::optional<drawing::MarkId>& story, const text::RichText& text,
                                                std::vector<drawing::PageTextRegion> regions,
                                                std::vector<drawing::PageTextPaper> papers,
                                                const std::optional<drawing::PageId>& before, PageTextCommitDone done) {
  PDFCanvas* canvas = canvas_.data();
  require(valid_ && !busy_ && canvas, kOwnerBusy);
  TolvoPDFRichTextEditor* draft = canvas->richTextEditor();
  require(static_cast<bool>(draft), "No page text draft is active");
  // Each run takes fresh copies, so the edit may run again with its own values intact.
  StateEdit edit = [story, text, regions = std::move(regions), papers = std::move(papers), before](EditorState& state) {
    state.edit([&](PageCatalog& catalog) { catalog.commitPageText(story, text, regions, papers, before); });
  };
  CatalogFinished finished;
  if (done) finished = [done = std::move(done)](const std::optional<std::string>& message) { done(message); };
  performStateEdit(std::move(edit), {}, {}, draft, std::move(finished));
}

bool PDFCatalogController::historyAvailable(bool redo) const {
  if (!valid_ || busy_) return false;
  const PageCatalog& catalog = state_->catalog();
  return redo ? catalog.canRedo() : catalog.canUndo();
}

}  // namespace tolvo_pdf::macos
