/*
 * Joins a page canvas, a method channel and a serial worker queue into one editor widget, and
 * keeps the canvas, the catalog owner and the host in step. A canvas change arrives through the
 * callbacks, is taken into the owner or rolled back on the canvas, and then goes to the host as a
 * state message. Storage is released on the worker queue, and results come back to the main thread
 * through weak references. The observed_ fields hold the revisions already taken in, so a repeated
 * notice does no second work. The destructor and closeSession both answer the pending edit and
 * search with an error and free the archive identity behind the queued jobs.
 */
#include "platform/plugin/editor/TPDesktopEditor.h"

#include <QKeyEvent>
#include <QLoggingCategory>
#include <QResizeEvent>
#include <exception>
#include <utility>

#include "core/base/Utf8.h"
#include "platform/canvas/input/TolvoPDFTrackpadMagnificationRouter.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/chrome/TPDesktopChromeInputLease.h"
#include "platform/plugin/editor/document/AnnotationBudget.h"
#include "platform/plugin/editor/save/EditorCheckpoints.h"
#include "platform/plugin/editor/view/EditorViews.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/plugin/storage/AnnotationSession.h"
#include "platform/system/channel/ChannelError.h"
#include "platform/system/channel/OpenArchives.h"

Q_LOGGING_CATEGORY(lcEditor, "tolvo.editor")

namespace tolvo_pdf::macos {

namespace {

constexpr char kEditorChannelPrefix[] = "tolvo_pdf/editor/";
constexpr char kDisposed[] = "Editor disposed";
// Goes to a pending edit and a waiting checkpoint when closeSession ends their document while the
// editor itself lives on.
constexpr char kReplaced[] = "Document replaced";
constexpr char kSearchCancelled[] = "Search cancelled";
constexpr char kSearchTargetChanged[] = "Search target changed";
/// Trackpad events of an editor that are traced in the log.
constexpr std::uint64_t kTracedTrackpadSamples = 12;
/// Overlays of other plug-ins that a pinch looks through.
constexpr char kDropTargetClass[] = "desktop_drop.DropTarget";

/// Runs one step of a teardown: a failure is logged and the teardown goes on.
template <typename Step>
void bestEffort(const char* what, Step&& step) noexcept {
  // An exception that left this noexcept function would end the process. A throw skips the rest of
  // its own step only, so steps that must not depend on each other need separate calls.
  try {
    step();
  } catch (const std::exception& error) {
    qCWarning(lcEditor, "%s failed: %s", what, error.what());
  } catch (...) {
    qCWarning(lcEditor, "%s failed", what);
  }
}

/// Answers `result` (when it holds a call) with `message`, leaving it empty.
void answerAndClear(FlutterResult& result, const char* message) noexcept {
  // The call is taken out of the field before it is answered, so code that runs during the answer
  // finds the field empty and cannot answer a second time.
  FlutterResult taken = std::exchange(result, FlutterResult());
  if (taken) bestEffort("Reply", [&] { taken(TPError(message)); });
}

}  // namespace

// Identifier 7 gives "tolvo_pdf/editor/7"; both ends of the channel must use the same name.
std::string editorChannelName(std::int64_t identifier) { return kEditorChannelPrefix + std::to_string(identifier); }

// ---- Construction and destruction ----------------------------------------------------------------------------

std::shared_ptr<TPDesktopEditor> TPDesktopEditor::create(std::int64_t identifier,
                                                         std::shared_ptr<FlutterBinaryMessenger> messenger) {
  // The last reference may go on a worker thread; the widgets must die on the main thread.
  std::shared_ptr<TPDesktopEditor> editor(new TPDesktopEditor(identifier, std::move(messenger)),
                                          [](TPDesktopEditor* dying) {
                                            if (isMainThread()) {
                                              delete dying;
                                            } else {
                                              // The raw pointer is enough here: the last strong
                                              // reference is gone, so no weak reference can lock
                                              // the editor before the delete runs.
                                              dispatchMain([dying] { delete dying; });
                                            }
                                          });
  // Must come before the three calls below, which copy self_ into their callbacks. The constructor
  // cannot do their work, because no shared pointer exists yet; callbacks made from an empty self_
  // would find no editor.
  editor->self_ = editor;
  editor->build();
  editor->installChannel();
  editor->installCanvasCallbacks();
  return editor;
}

TPDesktopEditor::TPDesktopEditor(std::int64_t identifier, std::shared_ptr<FlutterBinaryMessenger> messenger)
    : identifier_(identifier),
      channel_(editorChannelName(identifier), std::move(messenger)),
      worker_(SerialQueue::create(kWorkerLabel)),
      checkpoints_(std::make_unique<EditorCheckpoints>()) {
  resize(kInitialWidth, kInitialHeight);
}

void TPDesktopEditor::build() {
  scroll_ = new TPDesktopScrollView(this);
  scroll_->setGeometry(rect());
  canvas_ = new TPGuardedCanvas(worker_);
  scroll_->setDocumentView(canvas_);
  // A host that gives the view the focus gives it to the page.
  setFocusProxy(canvas_);
  canvas_->switches().showsSelectionActions = false;
  canvas_->switches().showsImageCropActions = false;

  watermark_ = new TPWatermarkView(this);
  watermark_->setGeometry(rect());
  watermark_->hide();
  watermark_->raise();

  // The canvas and the helpers belong to the editor, so a strong reference in their callbacks
  // would form a cycle and keep the editor alive.
  std::weak_ptr<TPDesktopEditor> weak = self_;
  canvas_->setWorkspaceShortcut([weak](const QKeyEvent& event) {
    auto editor = weak.lock();
    return editor != nullptr && editor->workspaceShortcut(event);
  });
  canvas_->setChromeHoldsInput([weak] {
    auto editor = weak.lock();
    return editor != nullptr && TPDesktopChromeInputLease::isBlockedInWindow(editor->window());
  });
  chromeInput_ = std::make_unique<TPDesktopChromeInputLease>(this, [weak] {
    if (auto editor = weak.lock()) {
      editor->magnificationRouter_->cancel();
      editor->canvas_->yieldPointerInteractionToChrome();
    }
  });
  magnificationRouter_ = std::make_unique<TolvoPDFTrackpadMagnificationRouter>(
      scroll_,
      [weak] {
        auto editor = weak.lock();
        if (editor == nullptr) return false;
        const EditorDocument& document = editor->document_;
        // A pinch is admitted only while a document is open and is not opening, closing or
        // suspended, and while the chrome does not block the window. The preview flag is not among
        // the conditions.
        return document.owner != nullptr && !document.opening && !document.closing && !document.suspended &&
               !TPDesktopChromeInputLease::isBlockedInWindow(editor->window());
      },
      [weak] {
        if (auto editor = weak.lock()) editor->canvas_->cancelPointerInteraction();
      },
      [weak](const QNativeGestureEvent& event) {
        if (auto editor = weak.lock()) editor->trackpadMagnify(event);
      });
  magnificationRouter_->setTransparentOverlayClassNames({kDropTargetClass});
}

void TPDesktopEditor::installChannel() {
  std::weak_ptr<TPDesktopEditor> weak = self_;
  // The handler stays with the messenger after the editor has gone, and answers for it.
  channel_.setMethodCallHandler([weak](const FlutterMethodCall& call, FlutterResult result) {
    if (auto editor = weak.lock()) {
      editor->handle(call, std::move(result));
    } else {
      result(TPError(kDisposed));
    }
  });
}

void TPDesktopEditor::installCanvasCallbacks() {
  std::weak_ptr<TPDesktopEditor> weak = self_;
  CanvasCallbacks& callbacks = canvas_->callbacks();
  callbacks.drawingChanged = [weak] {
    auto editor = weak.lock();
    // Putting the old drawings back can itself be reported as a change; the reverting flag keeps
    // that report from being taken for a new edit.
    if (editor != nullptr && !editor->document_.reverting) editor->acceptCanvasChange();
  };
  // The canvas publishes the refusal at once, with the stroke taken off the page.
  callbacks.strokeRefused = [weak](const std::string& reason) {
    if (auto editor = weak.lock(); editor != nullptr && editor->document_.owner != nullptr)
      editor->refuseChange(reason);
  };
  callbacks.statusChanged = [weak](std::int64_t, std::int64_t, const std::string&, double) {
    if (auto editor = weak.lock()) {
      // The status notice also serves as the signal for text edits: its arguments are ignored, and
      // the text editor's revision decides whether a save is due.
      editor->textStatusChanged();
      editor->publish();
    }
  };
  callbacks.searchChanged = [weak](const std::string&) {
    if (auto editor = weak.lock()) editor->searchChanged();
  };
  canvas_->setFocusLost([weak] {
    auto editor = weak.lock();
    if (editor == nullptr) return;
    const EditorDocument& document = editor->document_;
    // Losing the focus triggers a checkpoint, except for a preview, a busy owner or a document
    // that is already closing.
    if (document.owner != nullptr && !document.preview && !document.owner->busy() && !document.closing) {
      editor->checkpoint({});
    }
  });
}

// By now self_ no longer locks, so late callbacks and onWorker completions find no editor, and
// what must still happen is done here directly. The save comes before the owner is invalidated and
// before the session is moved into the release job.
TPDesktopEditor::~TPDesktopEditor() {
  disposeReplies();
  // What the autosave had yet to save is written now: a view that goes keeps its changes, as a close does.
  bestEffort("Saving the annotations", [&] { saveBeforeDisposal(); });
  bestEffort("Stopping the autosave", [&] { checkpoints_->stopAutosave(); });
  if (document_.owner != nullptr) document_.owner->invalidate();
  // The storage session and the documents belong to the worker queue: they are released there, behind every job
  // that may still use them, the last save among them. Only then is the identity free again, as after a close.
  std::string key = std::exchange(document_.archiveKey, std::string());
  // Becomes true only once async has returned, so a throw leaves it false and the identity is
  // freed below instead. The job holds a copy of the key, because that fallback still needs it.
  bool queued = false;
  bestEffort("Releasing the document", [&] {
    worker_->async([session = std::move(document_.objectsSession), background = std::move(document_.background),
                    source = std::move(document_.source), key]() mutable {
      if (session != nullptr) bestEffort("Retiring the storage session", [&] { session->retire(); });
      session.reset();
      background.reset();
      source.reset();
      if (!key.empty()) dispatchMain([key = std::move(key)] { TPOpenArchives().erase(key); });
    });
    queued = true;
  });
  if (!queued && !key.empty()) TPOpenArchives().erase(key);
  // The collaborators that watch widgets go before the widgets.
  magnificationRouter_.reset();
  chromeInput_.reset();
}

// Each reply is sent in its own guarded step, so a failure in one does not leave the next
// unanswered. insertedPage belongs to the pending edit and is zeroed with it.
void TPDesktopEditor::disposeReplies() noexcept {
  answerAndClear(edit_.result, kDisposed);
  edit_.insertedPage = 0;
  answerAndClear(search_.result, kDisposed);
  answerAndClear(jobs_.imageChoice, kDisposed);
  bestEffort("Answering the waiting checkpoint", [&] { checkpoints_->dropWaiting(kDisposed); });
}

// ---- State publication ---------------------------------------------------------------------------------------

void TPDesktopEditor::publish() {
  // A publish that is held back is not remembered: the state goes out with the next call that
  // passes both tests.
  if (reviewed_.busy || !landed()) return;
  channel_.invokeMethod("state", state());
}

// Tells whether the catalog has caught up with the canvas. With no active drawing, a canvas at
// revision 8 and an observed revision of 7 give false, until acceptCanvasChange raises the
// observed one to 8. Without an owner there is nothing to compare, so a closed editor can still
// report its state.
bool TPDesktopEditor::landed() const {
  const PDFCatalogController* owner = document_.owner.get();
  if (owner == nullptr) return true;
  // The canvas reports (and its status changes) while the controller gives it an undo, a redo or a page edit,
  // before the catalog holds the step; the controller's change notice follows once it does.
  if (owner->adopting()) return false;
  // A drawing that the canvas has finished but the catalog has yet to take, as an inserted note between its
  // insertion and its adoption: `acceptCanvasChange` publishes once it is taken, or reverted.
  return canvas_->hasActiveDrawing() || canvas_->drawingRevision() == observed_.drawingRevision;
}

// ---- Closing ---------------------------------------------------------------------------------------------------

void TPDesktopEditor::closeSession() noexcept {
  // Closing has two halves. This call drops the editor's hold on the document at once; the queued
  // job then retires the storage. Between them document_.closing stays true, which turns away
  // pinches, workspace shortcuts and focus checkpoints.
  bestEffort("Releasing the chrome input", [&] { chromeInput_->setActive(false); });
  ++textPolicy_.epoch;
  notes_.forget();
  bestEffort("Cancelling the magnification", [&] { magnificationRouter_->cancel(); });
  bestEffort("Cancelling the search", [&] { cancelSearch(); });
  observed_.selectedMarks.clear();
  observed_.selectedIds.clear();
  observed_.selectedRevision = kNoSelectionRevision;

  // Marks this close. If it is number 5 and another close makes it 6 before the first job reports
  // back, the first job frees its own identity but leaves closing set for the second.
  const std::uint64_t generation = ++document_.generation;
  bestEffort("Retiring the checkpoints", [&] { checkpoints_->admission.retire(); });
  bestEffort("Stopping the autosave", [&] { checkpoints_->stopAutosave(); });

  std::shared_ptr<AnnotationSession> session = std::move(document_.objectsSession);
  document_.objectsSession.reset();
  document_.objectMode = false;
  document_.closing = true;
  jobs_.imageHandoffPending = false;

  if (document_.owner != nullptr) {
    document_.owner->invalidate();
    document_.owner.reset();
  }
  document_.preservedDraft.reset();
  reviewed_.reset();
  bestEffort("Closing the canvas's document", [&] { canvas_->closeDocument(); });
  std::shared_ptr<Document> background = std::move(document_.background);
  std::shared_ptr<const std::vector<unsigned char>> source = std::move(document_.source);
  document_.background.reset();
  document_.source.reset();
  observed_.textEditor.reset();
  observed_.textRevision = 0;
  observed_.catalogRevision = 0;
  observed_.drawingRevision = 0;
  std::string key = std::exchange(document_.archiveKey, std::string());

  // The session retires behind every storage job already queued; only then is the identity free again.
  std::weak_ptr<TPDesktopEditor> weak = self_;
  bool queued = false;
  bestEffort("Retiring the storage session", [&] {
    worker_->async([session = std::move(session), background = std::move(background), source = std::move(source), key,
                    weak, generation]() mutable {
      if (session != nullptr) bestEffort("Retiring the storage session", [&] { session->retire(); });
      session.reset();
      background.reset();
      dispatchMain([key = std::move(key), weak, generation] {
        // The identity is freed before the editor is looked up, so it becomes free even if the
        // editor has died meanwhile.
        if (!key.empty()) TPOpenArchives().erase(key);
        auto editor = weak.lock();
        if (editor != nullptr && editor->document_.generation == generation) editor->document_.closing = false;
      });
    });
    queued = true;
  });
  if (!queued) {
    // Nothing can run behind the storage any more: the identity is released at once.
    if (!key.empty()) TPOpenArchives().erase(key);
    document_.closing = false;
  }

  // These replies go out after the document's fields have been emptied, so a caller that acts on
  // the error at once does not meet the old document.
  answerAndClear(edit_.result, kReplaced);
  edit_.insertedPage = 0;
  bestEffort("Answering the waiting checkpoint", [&] { checkpoints_->dropWaiting(kReplaced); });
  setOpeningPagePreview(nullptr);
  document_.opening = false;
  watermark_->hide();
}

// Replaces the current preview; null only removes it. The old widget is hidden at once because
// deleteLater keeps it alive until the event loop runs. setParent hands ownership to the widget
// tree and also hides the widget, so the visibility is set after it. The preview is stacked under
// the watermark, which therefore still covers it.
void TPDesktopEditor::setOpeningPagePreview(std::unique_ptr<TPDesktopOpeningPreview> preview) {
  if (openingPagePreview_ != nullptr) {
    openingPagePreview_->hide();
    openingPagePreview_->deleteLater();
    openingPagePreview_ = nullptr;
  }
  if (preview == nullptr) return;
  openingPagePreview_ = preview.release();
  openingPagePreview_->setParent(this);
  openingPagePreview_->setGeometry(rect());
  openingPagePreview_->stackUnder(watermark_);
  openingPagePreview_->setVisible(!document_.suspended);
}

// One of the four conditions is enough to block input. The result is computed afresh from the
// fields, so this must be called again after one of them changes.
void TPDesktopEditor::updateInteractionBlock() {
  canvas_->setInteractionBlocked(document_.opening || document_.preview || document_.suspended ||
                                 document_.preservedDraft.has_value());
}

// Suspension hides the pages, the preview and the watermark together. Otherwise the watermark
// shows exactly when capture is not allowed, and it is raised again so that it lies above the
// other children.
void TPDesktopEditor::updatePresentation() {
  scroll_->setVisible(!document_.suspended);
  if (openingPagePreview_ != nullptr) openingPagePreview_->setVisible(!document_.suspended);
  watermark_->setVisible(!document_.suspended && !document_.captureAllowed);
  watermark_->raise();
  watermark_->update();
}

// ---- Canvas observation ----------------------------------------------------------------------------------------

void TPDesktopEditor::acceptCanvasChange() {
  PDFCatalogController* owner = document_.owner.get();
  // Returning early while the owner is busy or a stroke is active loses nothing: the observed
  // revision stays behind, so a later call still sees the difference.
  if (owner == nullptr || owner->adopting() || owner->busy() || canvas_->hasActiveDrawing() ||
      canvas_->drawingRevision() == observed_.drawingRevision) {
    return;
  }
  try {
    std::vector<drawing::Mark> snapshot = canvas_->drawingSnapshot();
    // Checked before the owner records anything, so a drawing over the budget reaches the catch
    // with the catalog unchanged. Object mode skips this check.
    if (!document_.objectMode) TPValidateAnnotationBudget(snapshot);
    owner->recordCanvasChange();
    document_.refusal.clear();
    scheduleSave();
    // Follows the recording, so a failure there does not mark the change as taken, and precedes
    // publish, which would otherwise be held back by landed().
    observed_.drawingRevision = canvas_->drawingRevision();
    publish();
  } catch (const std::exception& error) {
    // The refused change disappears from the canvas, and the state says why.
    document_.reverting = true;
    bestEffort("Reverting the drawings", [&] {
      std::shared_ptr<const drawing::PageCatalog> catalog = owner->catalog();
      // The owner's catalog holds the last accepted marks, and these go back onto the canvas.
      // Without a catalog the canvas is left with no marks.
      canvas_->replaceDrawings(catalog != nullptr ? catalog->project().marks : std::vector<drawing::Mark>{});
    });
    document_.reverting = false;
    // Read after the replacement, which may itself move the canvas's revision. With the old value
    // landed() would hold back the publish below, and the host would not learn of the refusal.
    observed_.drawingRevision = canvas_->drawingRevision();
    refuseChange(error.what());
    publish();
  }
}

void TPDesktopEditor::refuseChange(const std::string& reason) {
  // The refusal stands until acceptCanvasChange next takes a change. Publishing is left to the
  // caller.
  document_.refusal = reason;
  document_.error = reason;
}

void TPDesktopEditor::textStatusChanged() {
  if (document_.opening || document_.owner == nullptr) return;
  std::weak_ptr<const TolvoPDFRichTextEditor> reference = canvas_->richText().richTextEditorReference();
  const std::shared_ptr<const TolvoPDFRichTextEditor> current = reference.lock();
  // For an editor already seen, only a new content revision counts: 4 after 4 returns, 5 after 4
  // schedules a save. A different editor, or the end of the last one, schedules a save whatever
  // its revision.
  if (observed_.sawTextEditor(reference)) {
    if (current == nullptr || current->contentRevision() == observed_.textRevision) return;
  }
  observed_.textEditor = std::move(reference);
  observed_.textRevision = current != nullptr ? current->contentRevision() : 0;
  scheduleSave();
}

void TPDesktopEditor::cancelSearch() {
  // The reply is answered and cleared before the canvas search is restarted, so a notice from that
  // restart finds no waiting call in searchChanged and is ignored.
  answerAndClear(search_.result, kSearchCancelled);
  search_.identity.clear();
  search_.query.clear();
  ++search_.epoch;
  canvas_->search().startSearch(u"");
}

void TPDesktopEditor::searchChanged() {
  // Notices that come while the search still runs are passed over. The first one after it has
  // stopped takes the reply out of its field, so the call is answered once.
  if (!search_.result || canvas_->search().searching()) return;
  FlutterResult result = std::exchange(search_.result, FlutterResult());
  const std::optional<std::string>& failure = canvas_->search().searchFailure();
  if (failure && !failure->empty()) {
    result(TPError(*failure));
    return;
  }
  std::shared_ptr<const drawing::PageCatalog> catalog =
      document_.owner != nullptr ? document_.owner->catalog() : nullptr;
  // A find that the canvas reset, because it was given another document, ends without hits and without its query:
  // that is a changed target, not an empty result.
  const bool findReset = utf8::toUtf16(search_.query) != canvas_->search().query();
  // Page positions hold only for the catalog that was searched, so hits found at one revision are
  // refused once the catalog stands at another.
  if (document_.suspended || document_.closing || catalog == nullptr || catalog->revision() != search_.revision ||
      findReset) {
    result(TPError(kSearchTargetChanged));
    return;
  }
  FlutterValue::List matches;
  for (std::int64_t page : canvas_->search().searchResultPages()) {
    // Page positions from the canvas are raised by one for the host, so 0 goes out as 1. The
    // excerpt is the query itself, not text from around the hit.
    matches.push_back(mapOf({{"page", page + 1}, {"excerpt", search_.query}}));
  }
  result(mapOf({{"token", search_.identity},
                {"matches", FlutterValue(std::move(matches))},
                {"truncated", canvas_->search().searchResultLimitReached()}}));
}

// ---- Workspace shortcut and trackpad ---------------------------------------------------------------------------

bool TPDesktopEditor::workspaceShortcut(const QKeyEvent& event) {
  // The shortcut works only after a workspace token has been set; that token is sent back with the
  // message. False means that the key was not handled here.
  if (!chrome_.workspaceKeyboardToken || document_.owner == nullptr || document_.opening || document_.closing ||
      document_.suspended) {
    return false;
  }
  QWidget* window = this->window();
  if (TPDesktopChromeInputLease::isBlockedInWindow(window) || !TPIsWorkspaceSwitchEvent(&event)) return false;
  QWidget* focus = window != nullptr ? window->focusWidget() : nullptr;
  // The focus must be on the canvas or on a widget inside it; keys meant for another part of the
  // window are left alone.
  if (focus == nullptr || (focus != canvas_ && !canvas_->isAncestorOf(focus))) return false;
  canvas_->cancelPointerInteraction();
  channel_.invokeMethod("workspaceSwitch", FlutterValue(*chrome_.workspaceKeyboardToken));
  return true;
}

void TPDesktopEditor::trackpadMagnify(const QNativeGestureEvent& event) {
  const double before = canvas_->zoom();
  canvas_->magnifyWithEvent(event);
  // The counter is compared before it is raised, so the values 0 to 11 are logged, which makes
  // twelve events, and later ones are only counted.
  if (chrome_.trackpadSamples++ < kTracedTrackpadSamples) {
    qCInfo(lcEditor, "TolvoPDF trackpad canvas before=%f after=%f pages=%ld zoomRegion=%d", before, canvas_->zoom(),
           static_cast<long>(canvas_->pageCount()), canvas_->zoomView().zoomRegion().has_value() ? 1 : 0);
  }
}

// ---- Frame and window ------------------------------------------------------------------------------------------

void TPDesktopEditor::changeViewportFrame(const std::function<void()>& change) {
  // A change can set off another layout while the first still runs. The inner call then applies
  // its change directly, so only the outermost one preserves the viewport.
  if (canvas_ == nullptr || chrome_.preservingViewport) {
    change();
    return;
  }
  chrome_.preservingViewport = true;
  try {
    canvas_->preserveViewportDuringLayout(change);
  } catch (...) {
    // The flag is cleared on failure too; if it stayed set, later changes would bypass the
    // viewport preservation.
    chrome_.preservingViewport = false;
    throw;
  }
  chrome_.preservingViewport = false;
}

void TPDesktopEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QRect bounds = rect();
  auto place = [this, bounds] {
    scroll_->setGeometry(bounds);
    watermark_->setGeometry(bounds);
    if (openingPagePreview_ != nullptr) openingPagePreview_->setGeometry(bounds);
  };
  // An exception must not pass through Qt's event delivery, so a failed layout is logged here.
  bestEffort("Laying out the editor", [&] { changeViewportFrame(place); });
}

void TPDesktopEditor::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Keeps the window that the view was shown in, so that windowWillChange can tell it from the
  // next one.
  window_ = window();
}

bool TPDesktopEditor::event(QEvent* event) {
  // This event comes before the move, when the new window is not yet known. Passing null makes
  // each change of parent count as leaving the window, even a move within the same one.
  if (event->type() == QEvent::ParentAboutToChange) windowWillChange(nullptr);
  return QWidget::event(event);
}

// A current window equal to the editor itself means that it stood as a top-level widget, so there
// is no surrounding window to leave and no checkpoint is made.
void TPDesktopEditor::windowWillChange(QWidget* newWindow) {
  QWidget* current = window_.data();
  if (newWindow != current) bestEffort("Cancelling the magnification", [&] { magnificationRouter_->cancel(); });
  // The annotations are saved when the view leaves its window.
  if (newWindow == nullptr && current != nullptr && current != this && document_.owner != nullptr &&
      !document_.preview && !document_.owner->busy()) {
    checkpoint({});
  }
}

// ---- Worker jobs -----------------------------------------------------------------------------------------------

void TPDesktopEditor::onWorker(Job job, std::function<void(TPDesktopEditor&)> done, Job gone) {
  // Runs job on the worker, then done on the main thread if the editor still lives, or else gone.
  // A job that throws is logged and done still follows, so the job must leave its outcome where
  // done can read it. gone may be empty; done is called without a test and must not be.
  std::weak_ptr<TPDesktopEditor> weak = self_;
  worker_->async([job = std::move(job), done = std::move(done), gone = std::move(gone), weak]() mutable {
    bestEffort("Editor worker job", [&] { job(); });
    dispatchMain([done = std::move(done), gone = std::move(gone), weak] {
      if (auto editor = weak.lock()) {
        done(*editor);
      } else if (gone) {
        gone();
      }
    });
  });
}

}  // namespace tolvo_pdf::macos
