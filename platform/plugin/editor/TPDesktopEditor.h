#pragma once

#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/archive/catalog/PageCatalog.h"
#include "platform/plugin/editor/document/EditorDocument.h"
#include "platform/plugin/editor/document/EditorJobs.h"
#include "platform/plugin/editor/document/ReviewedNoteState.h"
#include "platform/plugin/editor/methods/EditorMethod.h"
#include "platform/plugin/editor/view/CanvasObservation.h"
#include "platform/system/channel/FlutterChannel.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

class TPGuardedCanvas;
class TPDesktopScrollView;
class TPWatermarkView;
class TPDesktopOpeningPreview;
class TPDesktopChromeInputLease;
class TolvoPDFTrackpadMagnificationRouter;
struct EditorCheckpoints;

/// The channel name of the editor with `identifier`: "tolvo_pdf/editor/" and the identifier in decimal, with its
/// sign.
std::string editorChannelName(std::int64_t identifier);

/// The editor of one platform view: it answers the methods of its channel, shows one document through the page
/// canvas, publishes its "state" after every change and saves through the storage session of the document.
///
/// A facade. Its state lives in collaborators that own it, and the editor sequences them:
/// - `EditorDocument`: the open document, its identities, storage locations and lifecycle flags;
/// - `EditorCheckpoints`: checkpoint admission, the waiting checkpoint, the autosave timer, the sync journal flag;
/// - `PendingEdit`, `EditorSearch`, `NotesQuery`, `OcrNavigation`, `EditorJobs`: the single-flight replies and jobs;
/// - `ReviewedNoteState`, `TextPolicy`, `CanvasObservation`, `ChromeState`;
/// - the widgets: scroll view, guarded canvas, watermark, opening preview; the chrome input lease and the trackpad
///   magnification router.
/// Channel methods are rows of a dispatch table (`editorMethods()`), each a free function in methods/.
///
/// Threads: everything here runs on the main thread. The worker queue (`worker()`) is shared with the canvas and
/// the catalog controller, so their jobs run in submission order. A job that comes back holds the editor weakly
/// (`weak()`); finding it gone, it answers "Editor disposed".
///
/// Lifetime: made by `create` and held by shared pointers whose deleter destroys the editor on the main thread;
/// no Qt parent owns it. `closeSession` and the destructor never throw and always run to the end; the destructor
/// answers every reply the editor still holds with "Editor disposed".
class TPDesktopEditor final : public QWidget {
 public:
  /// The frame of a new editor.
  static constexpr int kInitialWidth = 800;
  static constexpr int kInitialHeight = 600;
  /// Label of the editor's worker queue.
  static constexpr char kWorkerLabel[] = "tolvopdf.flutter.desktop";

  /// A new editor listening on `editorChannelName(identifier)` over `messenger`. Main thread.
  static std::shared_ptr<TPDesktopEditor> create(std::int64_t identifier,
                                                 std::shared_ptr<FlutterBinaryMessenger> messenger);
  ~TPDesktopEditor() override;
  TPDesktopEditor(const TPDesktopEditor&) = delete;
  TPDesktopEditor& operator=(const TPDesktopEditor&) = delete;

  std::int64_t identifier() const { return identifier_; }
  const FlutterMethodChannel& channel() const { return channel_; }
  /// The host's Flutter view, held weakly; the factory sets it right after creation.
  QWidget* flutterView() const { return flutterView_.data(); }
  void setFlutterView(QWidget* view) { flutterView_ = view; }
  std::weak_ptr<TPDesktopEditor> weak() { return self_; }

  // ---- Channel -----------------------------------------------------------------------------------------------
  /// The channel's entry: argument prologue, dispatch table, gate, and the conversion of every failure into one
  /// reply. Also the way the annotation-cache channel closes a headless editor.
  void handle(const FlutterMethodCall& call, FlutterResult result);
  /// The state dictionary (the reply of most methods and the argument of the call "state").
  FlutterValue state();
  /// Sends "state" to the host, unless a reviewed note is being adopted or a step is half-way between the canvas and
  /// the catalog (`landed`): every published state is one moment, its counts, revision and history flags agreeing.
  /// The step's end publishes.
  void publish();
  /// Whether the canvas and the catalog show the same moment: the controller is not installing a step on the
  /// canvas, and no finished drawing of the canvas waits to be taken into the catalog.
  bool landed() const;

  // ---- Document lifecycle ------------------------------------------------------------------------------------
  /// Drops the open document and everything derived from it; retires the storage session behind every earlier
  /// worker job, then releases the identity. Never throws.
  void closeSession() noexcept;
  /// Hands a page-list edit to the catalog controller; `result` is answered by the edit's own completion
  /// (`catalogChanged`). Throws "Finish the active document edit before changing pages" while an edit is busy,
  /// another edit's reply waits or a drawing is in progress. `insertedPage` (one more than the index of the page
  /// the edit inserts; 0 for none) is recorded only once the edit is admitted.
  void edit(std::function<void(drawing::PageCatalog&)> edit, FlutterResult result, std::int64_t insertedPage = 0);
  /// Sets the canvas's interaction block from the flags: blocked while opening, previewing, suspended or holding
  /// a preserved draft.
  void updateInteractionBlock();
  /// Shows or hides the scroll view, opening preview and watermark from the suspension and capture flags.
  void updatePresentation();

  // ---- Canvas observation ------------------------------------------------------------------------------------
  /// Records a finished drawing change in the catalog, or reverts it when the legacy budget refuses it.
  void acceptCanvasChange();
  /// A change of the marks did not happen (refused by the canvas, or reverted): `error` says why until a change
  /// of the marks or pages is accepted, over clean saves too, so that a host that only asks to save learns of it.
  void refuseChange(const std::string& reason);
  void textStatusChanged();
  /// Answers a pending search "Search cancelled" and stops the canvas's search.
  void cancelSearch();
  void searchChanged();
  /// Runs `change` inside the canvas's viewport preservation (not nested).
  void changeViewportFrame(const std::function<void()>& change);

  // ---- Opening and saving (bodies in open/ and save/) --------------------------------------------------------
  void open(const FlutterValue& arguments, FlutterResult result);
  void prepareAnnotationObjects(const FlutterValue& options, FlutterResult result);
  /// The annotation object methods ("retainLegacyRecovery" ... "validateAnnotationCandidate").
  void annotationObjectIO(std::string_view method, const FlutterValue& options, FlutterResult result);
  /// Receives the outcome of a checkpoint once, on the main thread: a `FlutterError` on failure.
  using CheckpointCompletion = std::function<void(FlutterReply)>;
  /// Saves the annotations as a checkpoint; `completion` may be empty.
  void checkpoint(CheckpointCompletion completion, bool includeSnapshot = false);
  /// Marks unsaved changes and arms the autosave.
  void scheduleSave();
  /// The editor is going away: queues a write of the changes that no finished or running checkpoint holds, with
  /// nobody to answer. Throws when the snapshot cannot be prepared.
  void saveBeforeDisposal();
  /// The catalog controller reported a change: records its error, answers a finished edit, publishes.
  void catalogChanged();

  // ---- Collaborators -----------------------------------------------------------------------------------------
  EditorDocument& document() { return document_; }
  const EditorDocument& document() const { return document_; }
  EditorCheckpoints& checkpoints() { return *checkpoints_; }
  PendingEdit& pendingEdit() { return edit_; }
  EditorSearch& search() { return search_; }
  NotesQuery& notes() { return notes_; }
  OcrNavigation& ocr() { return ocr_; }
  EditorJobs& jobs() { return jobs_; }
  TextPolicy& textPolicy() { return textPolicy_; }
  ReviewedNoteState& reviewedNotes() { return reviewed_; }
  CanvasObservation& observation() { return observed_; }
  ChromeState& chrome() { return chrome_; }

  const std::shared_ptr<SerialQueue>& worker() const { return worker_; }
  TPGuardedCanvas& canvas() { return *canvas_; }
  TPDesktopScrollView& scroll() { return *scroll_; }
  TPWatermarkView& watermark() { return *watermark_; }
  TPDesktopChromeInputLease& chromeInput() { return *chromeInput_; }
  /// The first-page preview shown while a document opens; null when none.
  TPDesktopOpeningPreview* openingPagePreview() { return openingPagePreview_; }
  /// Shows `preview` over the canvas (the editor becomes its Qt parent); null removes the current one.
  void setOpeningPagePreview(std::unique_ptr<TPDesktopOpeningPreview> preview);

  /// Runs `job` on the worker queue, then `done` on the main queue with the editor, while it exists; when the
  /// editor has gone by then, `gone` runs instead (on the main queue). Exceptions of `job` and `done` are the
  /// caller's to catch: wrap them so that each reply is answered once.
  void onWorker(Job job, std::function<void(TPDesktopEditor&)> done, Job gone = {});

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  TPDesktopEditor(std::int64_t identifier, std::shared_ptr<FlutterBinaryMessenger> messenger);
  void build();
  void installChannel();
  void installCanvasCallbacks();
  bool workspaceShortcut(const QKeyEvent& event);
  void trackpadMagnify(const QNativeGestureEvent& event);
  void windowWillChange(QWidget* newWindow);
  void disposeReplies() noexcept;

  std::int64_t identifier_;
  std::weak_ptr<TPDesktopEditor> self_;
  FlutterMethodChannel channel_;
  QPointer<QWidget> flutterView_;
  std::shared_ptr<SerialQueue> worker_;

  EditorDocument document_;
  std::unique_ptr<EditorCheckpoints> checkpoints_;
  PendingEdit edit_;
  EditorSearch search_;
  NotesQuery notes_;
  OcrNavigation ocr_;
  EditorJobs jobs_;
  TextPolicy textPolicy_;
  ReviewedNoteState reviewed_;
  CanvasObservation observed_;
  ChromeState chrome_;

  // Widgets are children of the editor (it owns them through Qt); the pointers are for access only.
  TPDesktopScrollView* scroll_ = nullptr;
  TPGuardedCanvas* canvas_ = nullptr;
  TPWatermarkView* watermark_ = nullptr;
  TPDesktopOpeningPreview* openingPagePreview_ = nullptr;
  std::unique_ptr<TPDesktopChromeInputLease> chromeInput_;
  std::unique_ptr<TolvoPDFTrackpadMagnificationRouter> magnificationRouter_;
  QPointer<QWidget> window_;  ///< the window the editor was last seen in
};

}  // namespace tolvo_pdf::macos
