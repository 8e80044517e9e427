#pragma once

#include <QMenu>
#include <QNativeGestureEvent>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"
#include "core/drawing/store/Store.h"
#include "core/drawing/viewer/PageLayout.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/CanvasTypes.h"
#include "platform/canvas/actions/SelectionActionBar.h"
#include "platform/canvas/clipboard/CanvasClipboard.h"
#include "platform/canvas/find/DocumentSearch.h"
#include "platform/canvas/gestures/CanvasSelection.h"
#include "platform/canvas/gestures/EditGesture.h"
#include "platform/canvas/gestures/SelectionCommands.h"
#include "platform/canvas/gestures/ZoomTarget.h"
#include "platform/canvas/images/CanvasImages.h"
#include "platform/canvas/input/ClickCounter.h"
#include "platform/canvas/input/DrawingInput.h"
#include "platform/canvas/input/HandNavigation.h"
#include "platform/canvas/input/HoldRecognisers.h"
#include "platform/canvas/input/LaserPointer.h"
#include "platform/canvas/input/PointerReceiver.h"
#include "platform/canvas/input/ToolSwitch.h"
#include "platform/canvas/notes/CanvasNotes.h"
#include "platform/canvas/objects/ObjectHost.h"
#include "platform/canvas/paint/ContentCache.h"
#include "platform/canvas/paint/HitPass.h"
#include "platform/canvas/paint/MarkPass.h"
#include "platform/canvas/paint/ViewportBuffer.h"
#include "platform/canvas/pdftext/SourceTextSelection.h"
#include "platform/canvas/reveal/AnnotationReveal.h"
#include "platform/canvas/state/DrawingState.h"
#include "platform/canvas/state/GestureState.h"
#include "platform/canvas/sticky/CanvasStickyNotes.h"
#include "platform/canvas/text/RichTextGesture.h"
#include "platform/canvas/text/RichTextHost.h"
#include "platform/canvas/text/TextLinks.h"
#include "platform/canvas/tiles/TileForecast.h"
#include "platform/canvas/tiles/TilePipeline.h"
#include "platform/canvas/viewport/CanvasLayout.h"
#include "platform/canvas/viewport/CanvasViewport.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf {
class Document;
}

namespace tolvo_pdf::macos {

class TolvoPDFPageTextPresentation;

/// The page canvas: one document shown as a vertical strip of pages, rendered in tiles off the main thread, with
/// every mark drawn over them, and every pointer and key interaction of the editor view.
///
/// A facade. The state lives in collaborators that own it, and the canvas sequences them:
/// - `CanvasViewport`: page sizes and rotations, layout, zoom, insets, the viewport and its scroll origin;
/// - `CanvasLayout`: every layout applied to the viewport (zoom, pinch, fit, rotation, insets, resizing) and the
///   jumps, keeping the user's place also over continuation papers;
/// - `HandNavigation` and `ToolSwitch`: navigation mode, the space bar, pan and pinch; changing the drawing tool
///   and its input settings;
/// - `TilePipeline`: the wanted tiles, one render at a time on the worker queue, the tile cache;
/// - `DrawingState`: the store of marks with its history, tool, style, input settings, revision, error, and the
///   external history owner;
/// - `DrawingInput`: one stroke of a drawing tool from press to release;
/// - `SelectionState` and `EditGestureState`: the drawing selection and the edit gesture's originals and previews,
///   which the drawing pass shows and every cancel drops;
/// - `MarkPass`: the marks of the dirty rectangle, indexed by page and culled before any work;
/// - `ContentCache` and `ViewportBuffer`: the page content and the last frame kept as pixels; cells of strokes and
///   shapes are painted on the canvas's own content queue and kept only while they are current;
/// - `CanvasClipboard`, `CanvasImages`, `CanvasStickyNotes` and `SelectionActionBar`: copy and paste, pictures
///   and their crop view, sticky notes, and the buttons over the selection;
/// - `DocumentSearch`, `SourceTextSelection`, `AnnotationReveal` and `CanvasNotes`: find in document, the PDF text
///   selection with its highlights and comments, reveals with the review Tape, and notes with their panel and the
///   menu of coincident notes;
/// - `PointerReceiver`s: the collaborators that take presses of the other tools (edit gestures, text selection,
///   notes, text boxes, the Zoom View target), installed with `setPointerReceiver`.
///
/// The widget is always the size of the viewport: "view" (strip) coordinates are widget coordinates plus the
/// scroll origin. Main thread only. Nothing thrown by a mark, key, timer or paint handler leaves it: in input
/// handlers its message becomes the drawing error and the gesture is dropped. Operations the host calls throw
/// `tolvo_pdf::Error` with a fixed message before changing anything.
class PDFCanvas : public QWidget, private CanvasServices, private ObjectHost {
 public:
  /// `worker` is the editor's serial queue: tile renders and the canvas's other worker jobs run on it. Page content
  /// is painted on a queue of the canvas's own, so that it never holds up the editor's work, and find in document
  /// searches pages on another (see `DocumentSearch`).
  explicit PDFCanvas(std::shared_ptr<SerialQueue> worker, QWidget* parent = nullptr);
  ~PDFCanvas() override;
  PDFCanvas(const PDFCanvas&) = delete;
  PDFCanvas& operator=(const PDFCanvas&) = delete;

  // ---- Host wiring ------------------------------------------------------------------------------------------
  CanvasCallbacks& callbacks() { return callbacks_; }
  FeatureSwitches& switches() { return switches_; }
  const FeatureSwitches& switches() const { return switches_; }
  /// Installs the collaborator that receives presses of `role` (none: such presses do nothing).
  void setPointerReceiver(PointerRole role, std::unique_ptr<PointerReceiver> receiver);

  // ---- Documents --------------------------------------------------------------------------------------------
  /// Advances by one with every document shown, replaced or closed.
  std::uint64_t documentGeneration() const { return documentId_; }
  bool hasDocument() const { return document_ != nullptr; }
  const std::shared_ptr<const Document>& document() const { return document_; }
  drawing::DrawingAdmission drawingAdmission() const { return drawing_.store().admission(); }
  /// "Invalid drawing admission", "Close the document before changing drawing admission".
  void setDrawingAdmission(std::uint32_t admission);
  void showDocument(std::shared_ptr<const Document> document, std::vector<PageSize> sizes);
  void showDocument(std::shared_ptr<const Document> document, std::vector<PageSize> sizes,
                    const std::vector<drawing::Mark>& marks);
  void showDocument(std::shared_ptr<const Document> document, std::vector<PageSize> sizes,
                    const std::vector<drawing::Mark>& marks, std::vector<int> rotations);
  /// Shows a document whose marks were loaded into `prepared` (with the canvas's admission) on the worker queue.
  void showPreparedDocument(std::shared_ptr<const Document> document, std::vector<PageSize> sizes,
                            drawing::Store prepared, std::vector<int> rotations);
  /// What the first view of a document shown next depends on, to render it ahead (see `TileForecast`).
  std::shared_ptr<TileForecast> tileForecast();
  /// Tiles of `document` rendered ahead: the next show of it takes those its first view wants instead of rendering
  /// them.
  void primeTiles(std::shared_ptr<const Document> document, std::vector<PrimedTile> tiles);
  /// The same pages as another `Document`: marks, history, layout and viewport stay.
  void adoptDocumentSnapshot(std::shared_ptr<const Document> document, const std::vector<PageSize>& sizes);
  /// Succeeds whatever the viewport's size.
  void closeDocument();

  // ---- Viewport, layout and zoom ----------------------------------------------------------------------------
  const CanvasViewport& viewport() const { return viewport_; }
  double zoom() const { return viewport_.zoom(); }
  void setZoomValue(double zoom) { layout_.setZoomValue(zoom); }
  /// Zooms keeping the page point under `point` (strip coordinates) where it is.
  void setZoomValue(double zoom, Point point) { layout_.setZoomValue(zoom, point); }
  void zoomTo(double zoom, std::optional<viewer::ZoomAnchor> anchor) { layout_.zoomTo(zoom, anchor); }
  void fitWidth() { layout_.fitWidth(); }
  /// A pinch step: `magnification` as the gesture reports it; `began` and `ended` its phase. While a Zoom View
  /// region is set the pinch resizes the region instead.
  void magnify(double magnification, Point point, bool began, bool ended, bool cancelled);
  /// A trackpad pinch event (begin, zoom or end), widget coordinates; what the magnification router hands on.
  void magnifyWithEvent(const QNativeGestureEvent& event);
  int displayRotation() const { return viewport_.displayRotation(); }
  std::vector<int> pageRotations() const { return viewport_.pageRotations(); }
  int rotationForPage(std::int64_t page) const { return viewport_.rotationForPage(page); }
  void rotateClockwise() { layout_.rotateClockwise(); }
  double topOverlayInset() const { return viewport_.topInset(); }
  double bottomOverlayInset() const { return viewport_.bottomInset(); }
  /// "Invalid overlay inset" outside 0..4096.
  void setTopOverlayInset(double inset) { layout_.setTopOverlayInset(inset); }
  void setBottomOverlayInset(double inset) { layout_.setBottomOverlayInset(inset); }
  std::int64_t pageCount() const { return viewport_.pageCount(); }
  std::int64_t currentPage() { return viewport_.currentPage(); }
  void goToPage(std::int64_t page) { layout_.goToPage(page); }
  /// "Outline page out of range", "Invalid outline point", "Invalid outline zoom".
  void goToOutlineDestination(const OutlineDestination& destination) { layout_.goToOutlineDestination(destination); }
  /// Scrolls the viewport to `origin` (strip coordinates), clamped to the content.
  void scrollTo(Point origin);
  /// A scroll the user asked for (the wheel, a scroll bar, a key): as `scrollTo`, after ending what a scroll ends
  /// (the laser trail, a gesture in progress, a comment source on its way); nothing during a pinch.
  void userScrollTo(Point origin);
  /// Runs `change` (which may resize the widget) and keeps the page point under the probe line in place.
  void preserveViewportDuringLayout(const std::function<void()>& change) {
    layout_.preserveViewportDuringLayout(change);
  }
  bool navigationMode() const override { return hand_.navigationMode(); }
  void setNavigationMode(bool on);
  /// The pointer's shape for the current mode: open hand while navigating (by mode, space bar or a review Tape),
  /// closed hand while panning, the eraser's ring with the eraser, else the ordinary arrow.
  void resetCursorRects();

  // ---- Cancelling -------------------------------------------------------------------------------------------
  void cancelPointerInteraction() override;
  /// Cancels like `cancelPointerInteraction` but keeps a completed PDF text selection.
  void yieldPointerInteractionToChrome();
  void cancelPointerInteractionPreservingCompletedSource(bool keepCompleted);
  /// Escape: abandons every pointer interaction.
  void cancelOperation();
  /// The window lost focus (a popup is not focus loss). The editor overrides it.
  virtual void windowLostFocus();

  // ---- Tiles and status -------------------------------------------------------------------------------------
  void schedule();
  /// Drops from the shared outline cache the outlines of this view's pages that lie more than a screen above or
  /// below what it shows; only a paint there again would use them, and the kept page content spares it meanwhile.
  void dropFarOutlines();
  bool sharpTilesReady() const { return tiles_->sharpTilesReady(); }
  void notifyStatus() override;
  /// The status text as `notifyStatus` would publish it.
  std::string statusText() const;
  std::uint64_t renderCacheBudgetBytes() const { return tiles_->budget(); }
  /// "Invalid render cache budget" outside 16 MiB..128 MiB.
  void setRenderCacheBudgetBytes(std::uint64_t bytes);
  const TilePipeline& tiles() const { return *tiles_; }
  /// The state diagnostics report with every event: document, queue revision, page, pages, zoom, rotation, cache
  /// bytes and entries, visible, ready, pending and failed tiles, busy, error and the viewport's origin.
  std::vector<std::pair<std::string, std::string>> diagnosticSnapshot();
  /// Sends `kind` with the snapshot, `fields` (which replace entries of the same key), "kind" and "time_s" to
  /// the diagnostic callback; nothing when none is installed.
  void emitDiagnostic(const std::string& kind, std::vector<std::pair<std::string, std::string>> fields);
  /// The backing scale tiles are rendered at: the screen's device pixel ratio, 2 without a window.
  double backingScale() const;

  // ---- Drawing state, tools and history ---------------------------------------------------------------------
  const DrawingState& drawing() const { return drawing_; }
  std::size_t drawingCount() const { return drawing_.store().marks().size(); }
  bool hasSessionDrawings() const { return drawingCount() > 0 || drawing_.store().activeMark().has_value(); }
  std::uint64_t drawingRevision() const { return drawing_.revision(); }
  std::vector<drawing::Mark> drawingSnapshot() const { return drawing_.store().marks(); }
  std::vector<PageSize> pageSizes() const { return viewport_.sizes(); }
  bool usesExternalHistory() const { return drawing_.usesExternalHistory(); }
  /// The user is in the middle of something: a receiver's gesture, a Tape tap, a stroke, an edit, a lasso, an
  /// erase.
  bool hasActiveDrawing() const override;
  bool canUndoDrawing() const { return drawing_.canStep(false); }
  bool canRedoDrawing() const { return drawing_.canStep(true); }
  void undoDrawing() { stepHistory(false); }
  void redoDrawing() { stepHistory(true); }
  void setDrawingTool(drawing::Tool tool) { tools_.setDrawingTool(tool); }
  void setDrawingStyle(const StrokeStyle& style) { drawing_.setStyle(style); }
  void setPolygonSides(std::uint64_t sides) { drawing_.setPolygonSides(sides); }
  void setShapeFill(const std::optional<ShapeFill>& fill) { drawing_.setShapeFill(fill); }
  void setPenInputSettings(const PenInputSettings& settings) { tools_.setPenInputSettings(settings); }
  void setPencilInputSettings(const PencilStrokeSettings& settings) { tools_.setPencilInputSettings(settings); }
  void setEraserSettings(const EraserSettings& settings) { tools_.setEraserSettings(settings); }
  /// "Supply both external history callbacks", "Finish the current interaction before changing history
  /// ownership". Removing the pair (both empty) always succeeds, also during an interaction: closing depends on it.
  void setExternalHistory(ExternalHistory history);
  /// "Canvas has no external history owner", "Finish the current interaction before acknowledging history".
  void acknowledgeExternalHistory();
  /// Replaces every mark (the external owner's result); every transient interaction is dropped.
  void replaceDrawings(const std::vector<drawing::Mark>& marks);
  /// The history owner's transaction: every mark and the page-text presentation replaced at once while the
  /// canvas is idle, then `committing` runs before the canvas redisplays and publishes. Checked before anything
  /// changes: "Idle drawing transaction requires an attached owner" (busy, no presentation, no owner, no
  /// `committing`), "Text catalog page count differs from canvas", "Text catalog geometry differs from canvas",
  /// and the store's messages.
  void replaceIdleDrawings(const std::vector<drawing::Mark>& marks,
                           std::shared_ptr<const TolvoPDFPageTextPresentation> presentation,
                           const std::function<void()>& committing);
  /// The page-text presentation the owner's last idle transaction installed.
  const std::shared_ptr<const TolvoPDFPageTextPresentation>& adoptedPageTextPresentation() const {
    return richText_.pageTextPresentation();
  }
  void publishDrawing() override;
  void cancelDrawing() override;
  void cancelNonTextDrawing() override;
  void strokeRefused(const std::string& reason) override;

  // ---- Drawing input ----------------------------------------------------------------------------------------
  /// "Invalid drawing input scale". Timestamps are seconds of `Clock::shared()` for a whole stroke.
  void beginDrawingAt(Point point, double inputScale, double timestamp, std::optional<double> pressure);
  void extendDrawingAt(Point point, double timestamp, std::optional<double> pressure);
  void endDrawing();
  std::uint8_t tapePattern() const { return input_.tapePattern(); }
  /// "Invalid Tape pattern".
  void setTapePattern(std::uint8_t pattern) { input_.setTapePattern(pattern); }
  DrawingInput& drawingInput() { return input_; }

  // ---- Selection and gestures (driven by the edit gestures) -------------------------------------------------
  SelectionState& selectionState() { return selection_; }
  EditGestureState& gestureState() { return gesture_; }
  /// The selection's queries, changes and geometry.
  CanvasSelection& drawingSelection() { return drawingSelection_; }
  const CanvasSelection& drawingSelection() const { return drawingSelection_; }
  /// Select and eraser gestures (the canvas's edit-gesture receiver).
  EditGesture& editGesture() { return editGesture_; }
  SelectionCommands& selectionCommands() { return selectionCommands_; }

  // ---- Rich text and page text (state and logic in `RichTextHost`) -----------------------------------------
  RichTextHost& richText() { return richText_; }
  const RichTextHost& richText() const { return richText_; }
  bool editingRichText() const override { return richText_.editingRichText(); }
  TolvoPDFRichTextEditor* richTextEditor() const { return richText_.richTextEditor(); }
  bool beginRichTextEditing(const drawing::Mark& mark) { return richText_.beginRichTextEditing(mark); }
  bool beginPageTextEditingOnPage(std::int64_t page, Point point) {
    return richText_.beginPageTextEditingOnPage(page, point);
  }
  bool commitRichTextEditing(RichTextCompletion completion = {}) {
    return richText_.commitRichTextEditing(std::move(completion));
  }
  void cancelRichTextEditing() { richText_.cancelRichTextEditing(); }
  bool committingPageText() const { return richText_.committingPageText(); }
  /// The catalog owner's hooks.
  void setCommitPageText(CommitPageText hook) { richText_.setCommitPageText(std::move(hook)); }
  void setCommitPageTextContinuation(CommitPageTextContinuation hook) {
    richText_.setCommitPageTextContinuation(std::move(hook));
  }
  const std::shared_ptr<const TolvoPDFPageTextPresentation>& pageTextPresentation() const {
    return richText_.pageTextPresentation();
  }
  void adoptPageTextPresentation(std::shared_ptr<const TolvoPDFPageTextPresentation> presentation) {
    richText_.adoptPageTextPresentation(std::move(presentation));
  }
  std::optional<drawing::TextDraft> captureTextDraft(const std::string& catalogDigest) const {
    return richText_.captureTextDraft(catalogDigest);
  }
  bool restoreTextDraft(const drawing::TextDraft& draft, const drawing::PageCatalog& catalog) {
    return richText_.restoreTextDraft(draft, catalog);
  }
  /// Shows `message` as the drawing error in the status line.
  void reportDrawingError(const std::string& message);
  /// After a draft could not be restored: drops any edit, clears the error, enters navigation mode and reports
  /// the "draft_overlay" presentation issue.
  void retainUnavailableDraftPresentation();
  /// Links under the pointer and the link menu.
  const TextLinks& textLinkMenu() const { return linkMenu_; }
  std::optional<std::string> textLinkAtPoint(Point point) const { return linkMenu_.textLinkAtPoint(point); }
  std::optional<TextLinkAction> textLinkActionAt(Point point) const { return linkMenu_.textLinkActionAt(point); }
  bool validTextLinkAction(const std::optional<TextLinkAction>& action) const {
    return linkMenu_.validTextLinkAction(action);
  }
  // ---- Clipboard, images, sticky notes and the selection action bar ---------------------------------------
  CanvasClipboard& clipboard() { return clipboard_; }
  CanvasImages& images() { return images_; }
  CanvasStickyNotes& stickyNotes() { return sticky_; }
  SelectionActionBar& selectionActions() { return actionBar_; }
  /// Installed by the PDF text features; see `PdfTextLinks`.
  void setPdfTextLinks(PdfTextLinks links) { textLinks_ = std::move(links); }
  /// The edit menu's commands on the system clipboard. Overridable: a host may bar them.
  virtual void copy() { clipboard_.copy(Pasteboard::general()); }
  virtual void cut() { clipboard_.cut(Pasteboard::general()); }
  virtual void paste() { clipboard_.pasteFromPasteboard(Pasteboard::general()); }
  void duplicateSelectedDrawings() { clipboard_.duplicateSelectedDrawings(); }
  bool importingClipboardImage() const { return clipboard_.importingClipboardImage(); }
  bool imageCropping() const { return images_.imageCropping(); }
  /// Whether an edit-menu item may run now.
  virtual bool validateMenuItem(EditMenuAction action);
  /// The command "Highlight Selection" (the canvas's menu and Ctrl+Shift+H): highlights the selected PDF text
  /// with the default style, when the menu item is enabled.
  void highlightSelection();
  /// The canvas's own menu, shown where no link menu is: "Highlight Selection", enabled as `validateMenuItem`
  /// answers.
  std::unique_ptr<QMenu> canvasMenu(QWidget* parent);
  void setShowsSelectionActions(bool shows);
  void setShowsImageCropActions(bool shows) { switches_.showsImageCropActions = shows; }

  // ---- Holds, laser and Zoom View ---------------------------------------------------------------------------
  HoldRecognisers& holds() { return holds_; }
  const HoldRecognisers& holds() const { return holds_; }
  LaserPointer& laser() { return laser_; }
  const LaserPointer& laser() const { return laser_; }
  /// The Zoom View target (the canvas's zoom-target receiver).
  ZoomTarget& zoomView() { return zoomTarget_; }
  /// Draws the Zoom View region's marks scaled onto `target` (coordinates of `painter`).
  void drawZoomDrawingOverlayInRect(QPainter& painter, const QRectF& target);

  // ---- PDF text, search, navigation and notes ----------------------------------------------------------------
  /// Find in document.
  DocumentSearch& search() { return search_; }
  const DocumentSearch& search() const { return search_; }
  /// PDF text selection, highlights and comments (the canvas's receiver for presses without a tool).
  SourceTextSelection& sourceText() { return sourceText_; }
  const SourceTextSelection& sourceText() const { return sourceText_; }
  /// Revealing annotations and comment sources; the review Tape.
  AnnotationReveal& reveal() { return reveal_; }
  const AnnotationReveal& reveal() const { return reveal_; }
  /// Notes, their panel and the choice menu of coincident notes (the note tool's receiver).
  CanvasNotes& notes() { return notes_; }
  /// The generation tokens and the worker queue, for the collaborators' worker jobs.
  GenerationTokens& tokens() { return tokens_; }
  const GenerationTokens& tokens() const { return tokens_; }
  const std::shared_ptr<SerialQueue>& worker() const { return worker_; }
  /// The marks and their revision, for collaborators that change them and then publish.
  DrawingState& drawingState() { return drawing_; }

  // ---- Drawing pass -----------------------------------------------------------------------------------------
  /// Records a presentation-issue tag; the first report of a tag for a document also updates the status.
  void reportPresentationIssue(const std::string& tag);
  std::vector<std::string> presentationIssues() const;
  /// Marks a strip rectangle for repainting (and tells the host the canvas redraws).
  void setNeedsDisplayInRect(const viewer::Box& rect) override;
  void setNeedsDisplay() override;
  /// Paints strip rectangle `dirty` onto `painter`, whose coordinates are the strip's.
  void drawRect(QPainter& painter, const QRectF& dirty);
  /// The pixels kept of the page base; `setEnabled(false)` draws every frame live.
  ContentCache& contentCache() { return content_; }
  const HitPass& hitPass() const { return hitPass_; }
  const MarkPass& markPass() const { return marks_; }
  /// The queue the content cells are painted on; its jobs run one at a time, so a job added here runs before
  /// every cell handed out after it.
  const std::shared_ptr<SerialQueue>& contentWorker() const { return contentWorker_; }
  /// What the viewport shows: the pixels of the last frame, in device pixels.
  const ViewportBuffer& viewportBuffer() const { return buffer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void tabletEvent(QTabletEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class RichTextHost;
  bool documentShown() const override { return document_ != nullptr; }
  // ObjectHost.
  QWidget& canvasWidget() override { return *this; }
  std::uint64_t shownGeneration() const override { return documentId_; }
  std::int64_t shownCurrentPage() override { return viewport_.currentPage(); }
  void activateSelectTool() override { tools_.activateSelectTool(); }
  bool reviewTapeActive() const override { return textLinks_.reviewTapeActive && textLinks_.reviewTapeActive(); }
  std::optional<std::string> selectedPdfText() const override;
  bool hasPdfTextSelection() const override { return textLinks_.hasSelection && textLinks_.hasSelection(); }
  void refreshSelectionActions() override { actionBar_.update(); }
  /// Closes the crop view and hides the action bar (another document, a replacement of the marks).
  void dropObjectOverlays();

  // Drawing pass.
  MarkPassInputs markInputs();
  /// What the kept pixels of the page base read this frame, `in` being the frame's marks; with `hits`, the base as
  /// it is drawn again where search hits lie.
  ContentCache::Frame contentFrame(const MarkPassInputs& in, double pixelRatio, bool hits = false);
  void scheduleContentBuild();
  /// Paints `job` on the content worker and installs it back here if it is still current.
  void buildContentCell(ContentCellJob& job);
  // Documents.
  /// Drops, without publishing, what is in progress on the marks: the receivers' gestures, the Tape tap, the
  /// stroke, the edit gesture, the selection and the open text edit.
  void dropMarkInteractions();
  /// For another document: `dropMarkInteractions`, the pan and pinch, the notes' transient state, the page-text
  /// presentation, the presentation issues and the Zoom View target.
  void dropInteractions();
  /// What the tile pipeline tells the canvas: repaints, redisplays, status and diagnostics.
  TilePipeline::Events tileEvents();
  // History.
  void stepHistory(bool redo);
  // Input dispatch.
  /// A mouse press, of `clicks` clicks, that the canvas took itself or that fell through an open text edit.
  void pressed(QMouseEvent* event, int clicks);
  void pointerPressed(Point widget, int clickCount, Qt::KeyboardModifiers modifiers, std::optional<double> pressure);
  void pointerMoved(Point widget, Qt::KeyboardModifiers modifiers, std::optional<double> pressure);
  void pointerReleased(Point widget, Qt::KeyboardModifiers modifiers, std::optional<double> pressure);
  void panStep(Point widget);
  /// Scrolls the least that brings `rect` (strip coordinates) into view.
  void revealRect(const viewer::Box& rect);
  PointerReceiver* receiverFor(drawing::Tool tool) const;
  Point toStrip(Point widget) const;
  void syncSize();
  template <typename Handler>
  void guarded(Handler&& handler);

  std::shared_ptr<SerialQueue> worker_;
  /// Where page content is painted off the main thread.
  std::shared_ptr<SerialQueue> contentWorker_;
  CanvasCallbacks callbacks_;
  FeatureSwitches switches_;
  GenerationTokens tokens_;
  std::shared_ptr<const Document> document_;
  std::uint64_t documentId_ = 0;
  CanvasViewport viewport_;
  std::shared_ptr<TilePipeline> tiles_;
  DrawingState drawing_;
  SelectionState selection_;
  EditGestureState gesture_;
  DrawingInput input_;
  MarkPass marks_;
  ViewportBuffer buffer_;
  ContentCache content_;
  HitPass hitPass_;
  bool contentBuildQueued_ = false;
  /// A paint event is bringing the viewport's kept frame up to date (the stroke in progress may keep its pixels).
  bool paintingViewport_ = false;
  std::pair<int, int> outlinePages_{-1, -1};  ///< the pages whose outlines `dropFarOutlines` last kept
  std::array<std::unique_ptr<PointerReceiver>, static_cast<std::size_t>(PointerRole::count)> receivers_;
  std::set<std::string> presentationIssues_;
  CanvasSelection drawingSelection_;
  EditGesture editGesture_;
  SelectionCommands selectionCommands_;
  HoldRecognisers holds_;
  LaserPointer laser_;
  ZoomTarget zoomTarget_;
  PdfTextLinks textLinks_;
  CanvasImages images_;
  CanvasClipboard clipboard_;
  CanvasStickyNotes sticky_;
  SelectionActionBar actionBar_;
  DocumentSearch search_;
  SourceTextSelection sourceText_;
  AnnotationReveal reveal_;
  CanvasNotes notes_;

  HandNavigation hand_;
  CanvasLayout layout_;
  ToolSwitch tools_;
  ClickCounter clicks_;
  bool stylusDown_ = false;

  // Rich text last: it goes first, before the state its editors read.
  RichTextGesture richTextGesture_{*this};
  TextLinks linkMenu_{*this};
  RichTextHost richText_{*this};
};

}  // namespace tolvo_pdf::macos
