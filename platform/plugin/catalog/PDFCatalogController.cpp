/*
 * Connects a canvas to a page catalog and carries each edit from admission to the worker and back
 * to the main thread. Construction puts the catalog's page text on the canvas and installs hooks
 * that lead back here. The page, drawing and owned-document edits all end in `performStateEdit`,
 * which first adopts pending canvas drawings, then copies the state into a request and sends it to
 * the queue. `recordedRevision_` tells which canvas drawings the state already holds,
 * `stateEpoch_` marks changes of the state, and `busy_` keeps a second edit out.
 */
#include "platform/plugin/catalog/PDFCatalogController.h"

#include <exception>
#include <utility>

#include "core/base/Error.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"

namespace tolvo_pdf::macos {

using drawing::PageCatalog;

namespace {

constexpr const char* kRefusal = "Document owner is unavailable or busy";

/// True when `presentation` was built from exactly the page objects of `catalog`.
bool presentsPages(const TolvoPDFPageTextPresentation& presentation, const PageCatalog& catalog) {
  // Compares page handles, not page contents: an equal page held as another object counts as
  // different, which costs `create` a new presentation.
  const drawing::CatalogPageList& shown = presentation.pages();
  const drawing::CatalogPageList& pages = catalog.pages();
  if (shown.size() != pages.size()) return false;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (shown[i] != pages[i]) return false;
  }
  return true;
}

/// Sets a flag for the life of a scope, and clears it on every way out.
class FlagScope {
 public:
  // The destructor writes false rather than the earlier value, so scopes on one flag must not
  // nest; `recordCanvasChange` returns early while `adopting_` is set for that reason.
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// ---- Construction -----------------------------------------------------------------------------------------------

PDFCatalogController::PDFCatalogController(Key, PDFCanvas* canvas, std::shared_ptr<EditorState> state,
                                           std::shared_ptr<SerialQueue> queue)
    : canvas_(canvas), state_(std::move(state)), queue_(std::move(queue)), valid_(true) {}

std::shared_ptr<PDFCatalogController> PDFCatalogController::create(PDFCanvas* canvas,
                                                                   std::shared_ptr<EditorState> state,
                                                                   std::shared_ptr<SerialQueue> queue) {
  // The pointer tests come first, so the canvas is asked about its interaction only when there is
  // one.
  require(canvas && state && queue && !canvas->hasActiveDrawing() && !canvas->richTextEditor(),
          "Catalog controller requires an idle canvas and queue");
  const PageCatalog& catalog = state->catalog();
  std::shared_ptr<const TolvoPDFPageTextPresentation> presentation = canvas->pageTextPresentation();
  if (!presentation || !presentsPages(*presentation, catalog)) {
    presentation = std::make_shared<const TolvoPDFPageTextPresentation>(catalog);
  }
  // The constructor is public for `make_shared`, but `Key` is private, so creation stays with the
  // class. The object must be in a `shared_ptr` before `installHooks`, which needs a working
  // `weak_from_this`.
  auto controller = std::make_shared<PDFCatalogController>(Key{}, canvas, std::move(state), std::move(queue));
  // The canvas refuses a presentation of other pages; nothing is installed then.
  canvas->adoptPageTextPresentation(std::move(presentation));
  // Read after the presentation is installed, so whatever revision the canvas has by then is the
  // baseline and does not count as a new drawing.
  controller->recordedRevision_ = canvas->drawingRevision();
  controller->installHooks();
  return controller;
}

std::shared_ptr<PDFCatalogController> PDFCatalogController::create(PDFCanvas* canvas, const PageCatalog& catalog,
                                                                   std::shared_ptr<const Bytes> ownedPDF,
                                                                   std::string password,
                                                                   std::shared_ptr<SerialQueue> queue) {
  auto state = std::make_shared<EditorState>(EditorState{catalog});
  state->trimHistory();
  auto controller = create(canvas, std::move(state), std::move(queue));
  controller->source_ = std::move(ownedPDF);
  controller->password_ = std::move(password);
  return controller;
}

std::shared_ptr<PDFCatalogController> PDFCatalogController::create(PDFCanvas* canvas,
                                                                   const drawing::OwnedPageDocument& document,
                                                                   drawing::AssetPassword password,
                                                                   std::shared_ptr<SerialQueue> queue) {
  auto state = std::make_shared<EditorState>(EditorState{document});
  state->trimHistory();
  auto controller = create(canvas, std::move(state), std::move(queue));
  controller->assetPassword_ = std::move(password);
  return controller;
}

void PDFCatalogController::installHooks() {
  // The canvas keeps these closures, so a strong capture would let it keep its controller alive.
  const std::weak_ptr<PDFCatalogController> weak = weak_from_this();
  canvas_->setCommitPageText([weak](const std::optional<drawing::MarkId>& story, const text::RichText& text,
                                    const std::vector<drawing::PageTextRegion>& regions) {
    const auto self = weak.lock();
    if (!self) fail("Page text owner is unavailable or busy; retry after the current action");
    self->commitPageTextHook(story, text, regions);
  });
  canvas_->setCommitPageTextContinuation([weak](const std::optional<drawing::MarkId>& story, const text::RichText& text,
                                                std::vector<drawing::PageTextRegion> regions,
                                                std::vector<drawing::PageTextPaper> papers,
                                                const std::optional<drawing::PageId>& before, PageTextCommitDone done) {
    const auto self = weak.lock();
    if (!self) fail("Page text owner is unavailable or busy; retry after the current action");
    self->continuePageTextHook(story, text, std::move(regions), std::move(papers), before, std::move(done));
  });
  // Unlike the commit hooks, which throw when the owner is gone, this pair answers that no history
  // is available and ignores the action.
  canvas_->setExternalHistory(
      ExternalHistory{[weak](bool redo) {
                        const auto self = weak.lock();
                        return self && self->historyAvailable(redo);
                      },
                      [weak](bool redo) {
                        const auto self = weak.lock();
                        if (!self) return;
                        // Undo and redo are ordinary edits: they run on a copy on the worker and,
                        // having no completion, are dropped silently when an edit is in flight.
                        self->performEdit([redo](PageCatalog& catalog) { redo ? catalog.redo() : catalog.undo(); });
                      }});
}

// ---- State ------------------------------------------------------------------------------------------------------

std::shared_ptr<const PageCatalog> PDFCatalogController::catalog() const {
  // The aliasing constructor points at the catalog inside the variant but counts references on
  // `state_`, so nothing is copied.
  return std::shared_ptr<const PageCatalog>(state_, &state_->catalog());
}

void PDFCatalogController::notifyChange() {
  if (changed_) changed_();
}

void PDFCatalogController::invalidate() noexcept {
  // Cleared before the canvas is touched, so a callback from the steps below finds edits refused
  // and adoption switched off.
  valid_ = false;
  // Each step reloads the canvas, which a callback of an earlier one may have destroyed. Removing the history
  // pair always succeeds on this canvas, also in the middle of an interaction, so closing never fails here.
  try {
    if (canvas_) canvas_->setExternalHistory({});
  } catch (const std::exception&) {
    // The controller is already invalid: whatever stays installed answers as for an invalid owner.
  }
  if (canvas_) canvas_->setCommitPageText({});
  if (canvas_) canvas_->setCommitPageTextContinuation({});
  canvas_.clear();
}

// ---- Canvas drawings --------------------------------------------------------------------------------------------

void PDFCatalogController::recordCanvasChange() {
  PDFCanvas* canvas = canvas_.data();
  if (!valid_ || adopting_ || !canvas) return;
  // An interaction returns without recording the revision, so the difference remains and a later
  // call still adopts the drawings. With 7 recorded and 7 on the canvas there is nothing to adopt,
  // and no notice is sent.
  if (canvas->hasActiveDrawing() || canvas->drawingRevision() == recordedRevision_) return;
  {
    const FlagScope adopting(adopting_);
    try {
      // The snapshot is taken before the edit begins and moved into the catalog, which is possible
      // because `EditorState::edit` calls the closure once.
      state_->edit([marks = canvas->drawingSnapshot()](PageCatalog& catalog) mutable {
        catalog.replaceProjectedMarks(std::move(marks));
      });
      // Advanced only after the catalog took the marks. A request in flight still carries the
      // older number, which shows that its copy lacks these drawings.
      ++stateEpoch_;
      canvas->acknowledgeExternalHistory();
      error_.reset();
    } catch (const std::exception& failure) {
      error_ = failure.what();
      // The canvas goes back to exactly what the catalog holds.
      try {
        canvas->replaceDrawings(state_->catalog().project().marks);
        canvas->acknowledgeExternalHistory();
      } catch (const std::exception&) {
        // The state is unchanged; the error already tells the owner.
      }
    }
    // Read after both outcomes, since a revision moved by `replaceDrawings` would otherwise look
    // like a new drawing at the next call. Refused drawings are thereby not offered again.
    recordedRevision_ = canvas->drawingRevision();
    clipboardStatus_.reset();
  }
  // Sent after the scope has ended, so the callback sees `adopting()` as false.
  notifyChange();
}

// ---- Edit requests ----------------------------------------------------------------------------------------------

namespace {

StateEdit stateEditOf(PageEdit edit) {
  return [edit = std::move(edit)](EditorState& state) { state.edit(edit); };
}

}  // namespace

void PDFCatalogController::performEdit(PageEdit edit) {
  // Checked before wrapping: the wrapper is never empty itself, so a missing edit would otherwise
  // surface only on the worker as `std::bad_function_call`.
  require(static_cast<bool>(edit), "Missing page edit");
  performStateEdit(stateEditOf(std::move(edit)));
}

void PDFCatalogController::performEdit(PageEdit edit, CatalogCallback admission) {
  require(edit && admission, "Missing admitted page edit");
  performStateEdit(stateEditOf(std::move(edit)), std::move(admission));
}

void PDFCatalogController::performEditWithCompletion(PageEdit edit, CatalogFinished finished) {
  require(static_cast<bool>(edit), "Missing page edit");
  performStateEdit(stateEditOf(std::move(edit)), {}, {}, nullptr, std::move(finished));
}

void PDFCatalogController::performDrawingEdit(PageEdit edit, CatalogCallback admission, CatalogCallback committed,
                                              CatalogFinished finished) {
  require(edit && admission && finished && committed, "Missing drawing transaction callback");
  // `committed` travels as `committing`, and its mere presence makes the worker's `compose` throw
  // when the edit would need a new background.
  performStateEdit(stateEditOf(std::move(edit)), std::move(admission), {}, nullptr, std::move(finished),
                   std::move(committed));
}

void PDFCatalogController::performStateEdit(StateEdit edit, CatalogCallback publishing, CatalogCallback adopted,
                                            TolvoPDFRichTextEditor* textDraft, CatalogFinished finished,
                                            CatalogCallback committing) {
  PDFCanvas* canvas = canvas_.data();
  if (!valid_ || !canvas || busy_ || (!textDraft && canvas->hasActiveDrawing())) {
    // A refusal leaves `error_` and `busy_` as they are and sends no change notice; `finished` is
    // its only sign.
    if (finished) finished(std::string(kRefusal));
    return;
  }
  std::optional<text::RichText> textSnapshot;
  if (textDraft) textSnapshot = textDraft->snapshot();
  // Must precede `requestOf`, so that the copied state and its counters include the latest
  // strokes. With revision 4 recorded and 5 on the canvas, a successful adoption moves the epoch
  // from 2 to 3, and the request then carries 5 and 3.
  recordCanvasChange();
  // A text draft keeps the canvas in an interaction, so the adoption above skipped drawings finished since the
  // last one (a stroke ended while an earlier edit was in flight). They go into the working state first, or the
  // publication would replace them by the catalog's older marks.
  if (textDraft && canvas->drawingRevision() != recordedRevision_) {
    edit = withMarksFirst(canvas->drawingSnapshot(), std::move(edit));
  }
  CatalogEditRequest request = requestOf(*canvas);
  request.textDraft = textDraft;
  request.textSnapshot = std::move(textSnapshot);
  request.edit = std::move(edit);
  request.finished = std::move(finished);
  request.committing = std::move(committing);
  request.publishing = std::move(publishing);
  request.adopted = std::move(adopted);

  // Set before the notice, so an edit started from that callback is refused instead of joining
  // this one on the queue.
  busy_ = true;
  error_.reset();
  notifyChange();
  dispatchToWorker(std::move(request));
}

StateEdit PDFCatalogController::withMarksFirst(std::vector<drawing::Mark> marks, StateEdit edit) {
  // The marks go in first, so the edit works on a catalog that already holds them. Only the
  // working state is touched; `state_` and `recordedRevision_` keep their values here.
  return [marks = std::move(marks), edit = std::move(edit)](EditorState& state) {
    state.edit([&marks](PageCatalog& held) { held.replaceProjectedMarks(marks); });
    edit(state);
  };
}

CatalogEditRequest PDFCatalogController::requestOf(PDFCanvas& canvas) {
  CatalogEditRequest request;
  request.queue = queue_;
  request.controller = weak_from_this();
  // The worker edits this copy in place while the main thread goes on reading `state_` and may
  // adopt drawings into it.
  request.workingState = std::make_shared<EditorState>(*state_);
  const PageCatalog& catalog = request.workingState->catalog();
  // Pages, revision, primary and assets are noted before the edit overwrites them in the working
  // state; the worker compares against them to decide whether anything changed and whether a
  // background must be composed.
  request.pagesBefore = catalog.pages();
  request.catalogRevision = catalog.revision();
  if (request.workingState->owned()) {
    const drawing::OwnedPageDocument& owned = request.workingState->ownedDocument();
    request.ownedPrimary = owned.primary();
    request.ownedAssets = owned.assets();
  }
  // Both kinds of PDF access are passed along: an owned state composes with `assetPassword`, a
  // catalog state with `source` and `password`.
  request.assetPassword = assetPassword_;
  request.source = source_;
  request.password = password_;
  // These counters date the request. If a stroke is adopted meanwhile, the epoch goes from 3 to 4,
  // and a result stamped 3 is recognisably stale.
  request.documentGeneration = canvas.documentGeneration();
  request.drawingRevision = canvas.drawingRevision();
  request.stateEpoch = stateEpoch_;
  request.textDraftSerial = canvas.richText().editorSerial();
  return request;
}

void PDFCatalogController::dispatchToWorker(CatalogEditRequest request) {
  queue_->async([request = std::make_shared<CatalogEditRequest>(std::move(request))]() mutable {
    // A throwing edit does not escape here: `runCatalogEdit` turns it into a message in the
    // result, so the main thread still gets an answer.
    auto result = std::make_shared<CatalogEditResult>(runCatalogEdit(std::move(*request)));
    request.reset();
    // The result goes to the main thread whole: its callbacks belong there.
    dispatchMain([result = std::move(result)] {
      // Locked only here, on the main thread; the worker holds just the weak pointer and so can
      // never be the one to destroy the controller.
      const auto controller = result->controller.lock();
      CatalogEditResult taken = std::move(*result);
      if (controller) {
        controller->publish(std::move(taken));
      } else if (taken.finished) {
        // With the controller gone there is nothing to publish to, but the caller's completion is
        // still answered.
        taken.finished(std::string("Document owner was closed while preparing text"));
      }
    });
  });
}

}  // namespace tolvo_pdf::macos
