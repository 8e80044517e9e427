/*
 * Joins the viewport, the drawing store, the tile pipeline and the input collaborators into one
 * widget, which passes itself to them as the services they call back. Showing a document checks
 * the new marks first, then drops what is in progress, swaps store and document, and schedules
 * tiles for the new layout. Worker results are tied to generation tokens and the document number,
 * so whatever replaces the document must advance them. Changes to marks end in publishDrawing,
 * which refreshes the selection before the host and the status line hear of it. Cancelling comes
 * in several widths, from the strokes and gestures alone up to a whole operation with its text
 * edit.
 */
#include "platform/canvas/PDFCanvas.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/base/Error.h"
#include "core/pdf/Document.h"
#include "platform/canvas/GuardedHandler.h"
#include "platform/canvas/actions/CanvasMenu.h"
#include "platform/canvas/render/OutlineCache.h"
#include "platform/canvas/status/Diagnostics.h"
#include "platform/canvas/status/StatusLine.h"
#include "platform/canvas/viewport/CanvasCursors.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::Tool;

// The constructor gives this size to both the widget and the viewport, so that they agree before a
// resize event arrives.
constexpr int kInitialWidth = 900;
constexpr int kInitialHeight = 650;

}  // namespace

// Members are built in the order the class declares them, and the collaborators receive references
// to one another and to the canvas while it is still under construction. The callbacks passed here
// therefore capture `this` and read members when they are called, not when they are made.
PDFCanvas::PDFCanvas(std::shared_ptr<SerialQueue> worker, QWidget* parent)
    : QWidget(parent),
      worker_(std::move(worker)),
      contentWorker_(SerialQueue::create("canvas.content")),
      tiles_(std::make_shared<TilePipeline>(worker_, tokens_.tiles, tileEvents())),
      input_(drawing_, viewport_, switches_, *this),
      drawingSelection_(drawing_, selection_, gesture_, viewport_, *this),
      editGesture_(drawing_, selection_, gesture_, drawingSelection_, viewport_, *this),
      selectionCommands_(drawing_, selection_, drawingSelection_, *this),
      holds_(drawing_, input_, viewport_, *this),
      laser_(viewport_, *this),
      zoomTarget_(viewport_, *this, tokens_.zoomRender, worker_,
                  {[this] { return document_; },
                   [this](const std::string& error) {
                     // A failed Zoom View render is kept as the tile pipeline's render error,
                     // because the status line is built from the pipeline's state.
                     tiles_->setRenderError(error);
                     notifyStatus();
                   },
                   [this](const viewer::Box& rect) { revealRect(rect); }}),
      images_({drawing_, selection_, gesture_, viewport_, *this, *this}, drawingSelection_, switches_),
      clipboard_({drawing_, selection_, gesture_, viewport_, *this, *this}, drawingSelection_, selectionCommands_,
                 images_),
      sticky_({drawing_, selection_, gesture_, viewport_, *this, *this}),
      actionBar_({drawing_, selection_, gesture_, viewport_, *this, *this}, drawingSelection_,
                 {selectionCommands_, clipboard_, images_, sticky_}),
      search_(*this),
      sourceText_(*this, *this),
      reveal_(*this, *this, sourceText_),
      notes_(*this, *this),
      layout_(viewport_, *tiles_, richText_, actionBar_, hand_, tokens_.sourceNavigation, *this,
              {[this] { syncSize(); }, [this] { schedule(); }, [this](Point origin) { scrollTo(origin); },
               [this] {
                 // Put off to the main queue instead of running inside the layout's own call. The
                 // canvas may be deleted before the task runs, which the guarded pointer detects.
                 QPointer<PDFCanvas> self(this);
                 dispatchMain([self] {
                   if (!self) return;
                   self->schedule();
                   self->setNeedsDisplay();
                 });
               },
               [this] { return documentId_; },
               [this] {
                 reveal_.clearReviewTape();
                 laser_.clear();
               }}),
      tools_(drawing_, selection_, hand_, richText_, reveal_, tokens_, *this,
             {[this] { resetCursorRects(); },
              [this] {
                if (textLinks_.dropSelection) textLinks_.dropSelection();
              },
              [this](Tool tool) {
                if (callbacks_.drawingToolActivated) callbacks_.drawingToolActivated(tool);
              }}) {
  // Ink loses samples when Qt merges pointer moves.
  QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  // Qt no longer erases the background before a paint, so painting has to cover the whole exposed
  // area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends mouse moves only while a button is held.
  setMouseTracking(false);
  setAccessibleName("PDF pages");
  marks_.reportIssue = [this](const std::string& tag) { reportPresentationIssue(tag); };
  // The receivers are members of the canvas, so the slots own just a wrapper around them. Being in
  // a slot is what makes a receiver take part in cancelling and in hasActiveDrawing, which walk
  // the array.
  setPointerReceiver(PointerRole::editGesture, std::make_unique<BorrowedReceiver>(editGesture_));
  setPointerReceiver(PointerRole::zoomTarget, std::make_unique<BorrowedReceiver>(zoomTarget_));
  setPointerReceiver(PointerRole::textSelection, std::make_unique<BorrowedReceiver>(sourceText_));
  setPointerReceiver(PointerRole::note, std::make_unique<BorrowedReceiver>(notes_));
  // The PDF text features and the object commands lend each other what they need to see.
  sourceText_.imageCropping = [this] { return images_.imageCropping(); };
  reveal_.imageCropping = [this] { return images_.imageCropping(); };
  reveal_.clipboardImageLoading = [this] { return clipboard_.importingClipboardImage(); };
  PdfTextLinks links;
  links.selectedText = [this]() -> std::optional<std::string> {
    const QString text = sourceText_.selectedText();
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
  };
  links.hasSelection = [this] { return !sourceText_.selectedText().isEmpty(); };
  links.dropSelection = [this] { sourceText_.clearSourceTextSelection(); };
  links.reviewTapeActive = [this] { return reveal_.reviewTapeActive(); };
  // Highlighting is the one action these links can approve, so validateMenuItem answers false for
  // opening or copying an idle link while they are in place.
  links.validate = [this](EditMenuAction action) {
    return action == EditMenuAction::highlightSelection && sourceText_.canHighlightSelection();
  };
  setPdfTextLinks(std::move(links));
  setPointerReceiver(PointerRole::richTextGesture, std::make_unique<BorrowedReceiver>(richTextGesture_));
  resize(kInitialWidth, kInitialHeight);
  viewport_.resize(kInitialWidth, kInitialHeight);
}

// Called from the constructor's initialiser list, before most collaborators exist. The host's
// callbacks are looked up at the time of each event, so a listener set later is still heard.
TilePipeline::Events PDFCanvas::tileEvents() {
  TilePipeline::Events events;
  events.invalidate = [this](const viewer::Box& rect) { setNeedsDisplayInRect(rect); };
  events.redisplayed = [this] {
    if (callbacks_.displayChanged) callbacks_.displayChanged();
  };
  events.statusChanged = [this] { notifyStatus(); };
  events.diagnosticsOn = [this] { return static_cast<bool>(callbacks_.diagnosticEvent); };
  events.diagnostic = [this](const std::string& kind, std::vector<std::pair<std::string, std::string>> fields) {
    emitDiagnostic(kind, std::move(fields));
  };
  return events;
}

PDFCanvas::~PDFCanvas() {
  // Jobs still queued hold the tokens and the document, and the pipeline only weakly: they deliver nothing.
  tokens_.zoomRender.advance();
  tokens_.tiles.advance();
  tokens_.search.advance();
  tokens_.selection.advance();
}

// The role is the index of the slot. A new receiver destroys the wrapper that was there, and null
// empties the slot, which the loops over the array allow for.
void PDFCanvas::setPointerReceiver(PointerRole role, std::unique_ptr<PointerReceiver> receiver) {
  receivers_[static_cast<std::size_t>(role)] = std::move(receiver);
}

// ---- Documents --------------------------------------------------------------------------------------------------

void PDFCanvas::setDrawingAdmission(std::uint32_t admission) {
  // Admission is 0 or 1 and is fixed when a store is built, so changing it means starting with a
  // new, empty store. That is why no document, page, mark or interaction may be present.
  require(admission < 2, "Invalid drawing admission");
  require(!document_ && viewport_.sizes().empty() && drawing_.store().marks().empty() && !hasActiveDrawing(),
          "Close the document before changing drawing admission");
  drawing_.replaceStore(drawing::Store(static_cast<drawing::DrawingAdmission>(admission)));
}

void PDFCanvas::showDocument(std::shared_ptr<const Document> document, std::vector<PageSize> sizes) {
  showDocument(std::move(document), std::move(sizes), {});
}

void PDFCanvas::showDocument(std::shared_ptr<const Document> document, std::vector<PageSize> sizes,
                             const std::vector<drawing::Mark>& marks) {
  std::vector<int> rotations(sizes.size(), 0);
  showDocument(std::move(document), std::move(sizes), marks, std::move(rotations));
}

void PDFCanvas::showDocument(std::shared_ptr<const Document> document, std::vector<PageSize> sizes,
                             const std::vector<drawing::Mark>& marks, std::vector<int> rotations) {
  // The marks go into a separate store, so if it refuses them the shown document is untouched.
  // Marks without pages are still passed to the store instead of being ignored; with neither, as
  // on closing, the new store simply stays empty.
  drawing::Store prepared(drawing_.store().admission());
  if (!sizes.empty() || !marks.empty()) prepared.replace(marks, sizes.size());
  showPreparedDocument(std::move(document), std::move(sizes), std::move(prepared), std::move(rotations));
}

// Cancels the receivers whether or not they are active, and detaches the text editor instead of
// committing it, because the marks being edited are replaced by the caller. Announcing the change
// is the caller's task too.
void PDFCanvas::dropMarkInteractions() {
  for (auto& receiver : receivers_) {
    if (receiver) receiver->cancel();
  }
  input_.dropTapeTap();
  input_.resetStroke();
  gesture_.clear();
  selection_.clearSelection();
  richText_.detachRichTextEditor();
}

// Adds what belongs to the document to what belongs to the marks. replaceDrawings uses the
// narrower method, so the page text presentation and the issues already reported survive a change
// of marks alone.
void PDFCanvas::dropInteractions() {
  notes_.documentShown();
  hand_.release();
  dropMarkInteractions();
  richText_.releasePageTextPresentation();
  presentationIssues_.clear();
  zoomTarget_.documentChanged();
}

void PDFCanvas::showPreparedDocument(std::shared_ptr<const Document> document, std::vector<PageSize> sizes,
                                     drawing::Store prepared, std::vector<int> rotations) {
  syncSize();
  // These checks and the layout come before anything in progress is dropped, so a refused document
  // leaves the previous one on show. With three pages, a mark may name page 0, 1 or 2.
  require(!prepared.activeMark() && prepared.admission() == drawing_.store().admission(),
          "Prepared drawing admission changed");
  for (const drawing::Mark& mark : prepared.marks()) {
    require(mark.page >= 0 && static_cast<std::size_t>(mark.page) < sizes.size(), "Prepared drawing page changed");
  }
  viewer::Layout layout =
      CanvasViewport::makeLayout(sizes, 1, viewport_.visible().width, rotations, true, viewport_.topInset());

  // Loading is not an edit: without this, Undo could step back past the marks the document came
  // with.
  prepared.resetUndoHistory();
  dropInteractions();
  dropObjectOverlays();
  drawing_.replaceStore(std::move(prepared));
  drawing_.setError(std::nullopt);
  drawing_.advanceRevision();
  tokens_.zoomRender.advance();
  document_ = std::move(document);
  // The number is also the generation of the tile plan, and a delayed status refresh compares it
  // to tell whether its document is still shown.
  ++documentId_;
  tokens_.search.advance();
  search_.reset();
  hitPass_.clear();
  reveal_.documentShown();
  tokens_.sourceNavigation.advance();
  sourceText_.forgetAnchorDigest();
  search_.publishSearchStatus();
  tokens_.advanceSelection();
  sourceText_.documentShown();
  tiles_->reset();
  // The pipeline stays suppressed while the viewport changes pages; the call to schedule() below
  // then plans from the new document and layout together.
  tiles_->setSuppressed(true);
  viewport_.showPages(std::move(sizes), std::move(rotations), std::move(layout));
  tiles_->setSuppressed(false);
  schedule();
  setNeedsDisplay();
  if (callbacks_.drawingChanged) callbacks_.drawingChanged();
}

// The size is brought up to date first, so that the forecast is made for the widget's present
// geometry even if it has never been shown.
std::shared_ptr<TileForecast> PDFCanvas::tileForecast() {
  syncSize();
  return std::make_shared<TileForecast>(viewport_, backingScale(), tiles_->budget(), contentWorker_);
}

void PDFCanvas::primeTiles(std::shared_ptr<const Document> document, std::vector<PrimedTile> tiles) {
  tiles_->prime(std::move(document), std::move(tiles));
}

void PDFCanvas::adoptDocumentSnapshot(std::shared_ptr<const Document> document, const std::vector<PageSize>& sizes) {
  // A snapshot replaces the document beneath the same pages, so the layout, the scroll position
  // and the marks stay as they are. That holds only if the page count and sizes match; the sizes
  // are compared exactly, without a tolerance.
  require(document != nullptr && sizes.size() == viewport_.sizes().size(), "Snapshot page count differs");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    require(sizes[i].width == viewport_.sizes()[i].width && sizes[i].height == viewport_.sizes()[i].height,
            "Snapshot page geometry differs");
  }
  notes_.cancelNoteChoice();
  tokens_.sourceNavigation.advance();
  sourceText_.forgetAnchorDigest();
  // The query of a running search is taken before the document changes. The search is started
  // again at the end, since its earlier results came from the former document.
  const std::optional<std::u16string> running = search_.interrupt();
  richText_.detachRichTextEditor();
  dropObjectOverlays();
  document_ = std::move(document);
  ++documentId_;
  tokens_.search.advance();
  tokens_.advanceSelection();
  sourceText_.snapshotAdopted();
  tiles_->reset();
  schedule();
  setNeedsDisplay();
  if (running) {
    search_.startSearch(*running);
  } else {
    search_.publishSearchStatus();
  }
}

// Closing is showing no document and no pages, so it passes through the same cancelling and token
// changes. The empty store keeps the current admission.
void PDFCanvas::closeDocument() { showDocument(nullptr, {}); }

void PDFCanvas::dropObjectOverlays() {
  images_.closeCropView();
  actionBar_.hide();
}

// ---- Viewport ---------------------------------------------------------------------------------------------------

void PDFCanvas::syncSize() {
  // A widget that was never shown defers its resize events; the viewport follows the geometry itself.
  const viewer::Box v = viewport_.visible();
  if (v.width != width() || v.height != height()) viewport_.resize(width(), height());
}

// With the viewport's origin at (0, 500), the widget point (10, 20) is (10, 520) on the strip.
Point PDFCanvas::toStrip(Point widget) const {
  const Point origin = viewport_.origin();
  return {widget.x + origin.x, widget.y + origin.y};
}

void PDFCanvas::magnify(double magnification, Point point, bool began, bool ended, bool cancelled) {
  if (!layout_.canPinch()) return;
  // An open zoom region takes the pinch for itself, and the page zoom does not change.
  if (zoomTarget_.zoomRegion()) {
    zoomTarget_.pinch(magnification, began, cancelled);
    return;
  }
  layout_.pinch(magnification, point, began, ended, cancelled);
}

void PDFCanvas::scrollTo(Point origin) {
  const Point before = viewport_.origin();
  viewport_.scrollTo(origin);
  // The move is measured from the origin the viewport actually holds, not from the one requested,
  // so a request that changes nothing also repaints nothing.
  const Point after = viewport_.origin();
  if (before.x == after.x && before.y == after.y) return;
  // Scrolling moves the pixels already painted and repaints only what comes into view.
  const double dx = before.x - after.x, dy = before.y - after.y;
  // Going from y 100 to y 130 gives dy = -30 and moves the painted pixels up by 30. Widget pixels
  // can only be moved by whole units, so a shift of 0.5 repaints everything. The buffer comes
  // first in the condition so that it follows fractional moves too.
  if (buffer_.scroll(dx, dy) && dx == std::round(dx) && dy == std::round(dy)) {
    scroll(static_cast<int>(dx), static_cast<int>(dy));
  } else {
    update();
  }
  if (callbacks_.displayChanged) callbacks_.displayChanged();
  schedule();
  dropFarOutlines();
  richText_.layoutRichTextEditor();
  actionBar_.update();
}

void PDFCanvas::setNavigationMode(bool on) {
  // Turning navigation on has to commit an open text edit first. If the commit is refused, the
  // method returns and the mode stays as it was, with the edit still open.
  if (on && richText_.editingRichText() && !richText_.commitRichTextEditing()) return;
  cancelPointerInteraction();
  hand_.setNavigationMode(on);
  resetCursorRects();
  setNeedsDisplay();
}

// ---- Cancelling -------------------------------------------------------------------------------------------------

void PDFCanvas::cancelPointerInteractionPreservingCompletedSource(bool keepCompleted) {
  tokens_.sourceNavigation.advance();
  notes_.cancelNoteChoice();
  hand_.endPinch();
  cancelNonTextDrawing();
  hand_.stopPan();
  // A completed PDF text selection is the text selection's to keep; without one nothing is completed.
  const PointerReceiver* text = receivers_[static_cast<std::size_t>(PointerRole::textSelection)].get();
  if (!keepCompleted || (text && text->active())) tokens_.advanceSelection();
}

void PDFCanvas::cancelPointerInteraction() { cancelPointerInteractionPreservingCompletedSource(false); }

// Used when something else takes over the pointer: gestures end, but the selection request is left
// alone unless the text receiver is still active, so a finished text selection can stay.
void PDFCanvas::yieldPointerInteractionToChrome() { cancelPointerInteractionPreservingCompletedSource(true); }

void PDFCanvas::cancelOperation() {
  cancelPointerInteraction();
  richText_.cancelRichTextEditing();
  hand_.endPinch();
  hand_.setSpaceNavigation(false);
  resetCursorRects();
}

// Keys and buttons released while another window has the focus are not reported here, so a held
// space key or a drag would otherwise seem to go on.
void PDFCanvas::windowLostFocus() { cancelOperation(); }

// ---- Tiles and status -------------------------------------------------------------------------------------------

double PDFCanvas::backingScale() const {
  // A child widget usually has no native window of its own, so the scale comes from the top-level
  // window. Before either window exists, the default scale is used.
  const QWindow* window = windowHandle() ? windowHandle() : (this->window() ? this->window()->windowHandle() : nullptr);
  return window ? window->devicePixelRatio() : kDefaultBackingScale;
}

void PDFCanvas::schedule() {
  syncSize();
  TilePlan plan;
  plan.document = document_;
  // Using the document number as the generation keeps tiles of an earlier document apart from this
  // one's, so the number must be raised before scheduling.
  plan.generation = documentId_;
  plan.layout = &viewport_.layout();
  plan.visible = viewport_.visible();
  plan.backingScale = backingScale();
  plan.rotations = viewport_.effectiveRotations(viewport_.displayRotation());
  tiles_->schedule(plan);
}

void PDFCanvas::dropFarOutlines() {
  const viewer::Layout& layout = viewport_.layout();
  const viewer::Box visible = viewport_.visible();
  // Outlines are kept from one viewport height above the visible part to one below it. With y 1000
  // and height 800, that is the pages from 200 to 2600.
  const std::pair<int, int> near{viewer::pageAt(layout, visible.y - visible.height),
                                 viewer::pageAt(layout, visible.y + 2 * visible.height)};
  // The shared cache is searched only when the range of pages changes, not on each scroll step. A
  // negative page means there is no page to keep outlines for.
  if (near.first < 0 || near == outlinePages_) return;
  outlinePages_ = near;
  const double zoom = viewport_.zoom();
  sharedOutlineCache().dropWhere([&](const OutlineKey& key) {
    if (key.zoom != zoom) return false;
    // Only the outlines drawn into one of this view's own page boxes: other views keep theirs.
    const int page = viewer::pageAt(layout, key.boxY);
    if (page >= near.first && page <= near.second) return false;
    const viewer::Box& box = layout.pages[static_cast<std::size_t>(page)];
    return box.x == key.boxX && box.y == key.boxY && box.width == key.boxWidth && box.height == key.boxHeight;
  });
}

std::vector<std::pair<std::string, std::string>> PDFCanvas::diagnosticSnapshot() {
  return tolvo_pdf::macos::diagnosticSnapshot(documentId_, *tiles_, viewport_);
}

void PDFCanvas::emitDiagnostic(const std::string& kind, std::vector<std::pair<std::string, std::string>> fields) {
  // Returning here also spares the cost of the snapshot when nobody listens.
  if (!callbacks_.diagnosticEvent) return;
  callbacks_.diagnosticEvent(diagnosticEvent(kind, diagnosticSnapshot(), std::move(fields), Clock::shared().now()));
}

void PDFCanvas::setRenderCacheBudgetBytes(std::uint64_t bytes) {
  if (!tiles_->setBudget(bytes)) return;
  schedule();
  setNeedsDisplay();
}

std::string PDFCanvas::statusText() const {
  return statusLine({*tiles_, drawing_, document_ != nullptr, sourceText_.textStatus(),
                     selection_.selection.ids().size(), drawingSelection_.editingPolygonVertices(),
                     clipboard_.importingClipboardImage()});
}

void PDFCanvas::notifyStatus() {
  if (!callbacks_.statusChanged) return;
  // The current page honours a jump's record: a short last page reached by a jump is the one reported.
  callbacks_.statusChanged(viewport_.currentPage(), viewport_.pageCount(), statusText(), viewport_.zoom());
}

// ---- Drawing state ----------------------------------------------------------------------------------------------

bool PDFCanvas::hasActiveDrawing() const {
  for (const auto& receiver : receivers_) {
    if (receiver && receiver->active()) return true;
  }
  return richText_.editingRichText() || images_.imageCropping() || input_.tapeTapPending() ||
         drawing_.store().activeMark().has_value() || gesture_.active() || sourceText_.highlightPending() ||
         notes_.editingNote();
}

void PDFCanvas::cancelDrawing() {
  richText_.cancelRichTextEditing();
  cancelNonTextDrawing();
}

void PDFCanvas::retainUnavailableDraftPresentation() {
  // The editor is detached first, so that navigation mode, which commits an open edit before it
  // turns on, finds none to commit.
  richText_.detachRichTextEditor();
  drawing_.setError(std::nullopt);
  setNavigationMode(true);
  reportPresentationIssue("draft_overlay");
}

void PDFCanvas::reportDrawingError(const std::string& message) {
  drawing_.setError(message);
  notifyStatus();
}

void PDFCanvas::cancelNonTextDrawing() {
  holds_.stop();
  laser_.clear();
  input_.resetStroke();
  // A cancelled interaction drops the picture still decoding, and an open crop without applying it.
  clipboard_.cancelImagePaste();
  if (images_.imageCropping()) {
    images_.closeCropView();
    actionBar_.update();
  }
  const bool tap = input_.dropTapeTap();
  // Read before the receivers are cancelled, because cancelling may clear the very state that
  // shows something was drawn. If nothing was, the method ends without publishing.
  const bool drawn = tap || drawing_.store().activeMark() || gesture_.active();
  for (const auto& receiver : receivers_) {
    if (receiver && receiver->active()) receiver->cancel();
  }
  if (!drawn) return;
  gesture_.clear();
  // The rectangle must be worked out while the store still holds the stroke, since the cancel
  // below discards it. A pending tap or a gesture has no such rectangle and repaints the whole
  // viewport.
  if (const auto& active = drawing_.store().activeMark()) {
    // The stroke's own rectangle is all it painted.
    if (active->page >= 0 && active->page < viewport_.pageCount()) {
      const viewer::Box& box = viewport_.layout().pages[static_cast<std::size_t>(active->page)];
      const viewer::Box r = viewer::textBoxToView(box, viewport_.rotationForPage(active->page), active->bounds);
      // Half the stroke's width, plus four widths or at least 8 units, scaled to the view, plus 3.
      // A width of 2 at zoom 1.5 gives 1.5 * (1 + 8) + 3 = 16.5 on each side.
      const double grow = viewport_.zoom() * (active->style.width / 2 + std::max(4 * active->style.width, 8.0)) + 3;
      setNeedsDisplayInRect({r.x - grow, r.y - grow, r.width + 2 * grow, r.height + 2 * grow});
    }
  } else {
    setNeedsDisplay();
  }
  drawing_.store().cancel();
  publishDrawing();
}

void PDFCanvas::strokeRefused(const std::string& reason) {
  if (callbacks_.strokeRefused) callbacks_.strokeRefused(reason);
}

void PDFCanvas::publishDrawing() {
  // Comes first so that the action bar, the host's callback and the status text see the selection
  // as it stands after the change.
  drawingSelection_.refreshForPublish();
  actionBar_.update();
  if (callbacks_.drawingChanged) callbacks_.drawingChanged();
  notifyStatus();
}

void PDFCanvas::stepHistory(bool redo) {
  if (TolvoPDFRichTextEditor* editor = richText_.richTextEditor()) {
    // The open editor's own history takes the step, and nothing else happens.
    UndoManager& history = editor->undoManager();
    if (redo ? history.canRedo() : history.canUndo()) redo ? history.redo() : history.undo();
    return;
  }
  cancelDrawing();
  // The step may remove or change selected marks, so no selection is carried across it.
  selection_.selection = {};
  try {
    if (drawing_.usesExternalHistory()) {
      require(!hasActiveDrawing(),
              redo ? "Finish the pending edit before Redo" : "Finish the pending edit before Undo");
      // An outside owner is merely asked for the step: neither the store nor the revision changes
      // here. The canvas's own history, below, changes the marks at once and advances the revision
      // if there was a step to take.
      if (drawing_.externalHistory().available(redo)) drawing_.externalHistory().request(redo);
    } else if (redo ? drawing_.store().redo() : drawing_.store().undo()) {
      drawing_.advanceRevision();
    }
    drawing_.setError(std::nullopt);
  } catch (const std::exception& error) {
    // A failed step is not passed on to the caller. It becomes the drawing error, and the repaint
    // and publication below still follow.
    drawing_.setError(error.what());
  }
  setNeedsDisplay();
  publishDrawing();
}

void PDFCanvas::resetCursorRects() {
  // The order is the priority: a pan in progress shows the closed hand even with the eraser
  // chosen. The eraser's ring is made for the current radius and screen scale, so the cursor has
  // to be set again when either changes.
  if (hand_.panning()) {
    setCursor(Qt::ClosedHandCursor);
  } else if (hand_.navigating() || reviewTapeActive()) {
    setCursor(Qt::OpenHandCursor);
  } else if (drawing_.tool() == Tool::eraser) {
    setCursor(eraserRingCursor(drawing_.eraser().radius, backingScale()));
  } else {
    unsetCursor();
  }
}

std::optional<std::string> PDFCanvas::selectedPdfText() const {
  return textLinks_.selectedText ? textLinks_.selectedText() : std::nullopt;
}

void PDFCanvas::setShowsSelectionActions(bool shows) {
  switches_.showsSelectionActions = shows;
  actionBar_.setShowsSelectionActions(shows);
}

bool PDFCanvas::validateMenuItem(EditMenuAction action) {
  // The object commands need the select tool, at least one selected mark and nothing in progress.
  // Copy is also allowed for selected PDF text.
  const bool selecting = drawing_.tool() == Tool::select && !selection_.selection.ids().empty() && !hasActiveDrawing();
  switch (action) {
    case EditMenuAction::openIdleTextLink:
    case EditMenuAction::copyIdleTextLink:
    case EditMenuAction::highlightSelection: return textLinks_.validate && textLinks_.validate(action);
    case EditMenuAction::undo: return canUndoDrawing();
    case EditMenuAction::redo: return canRedoDrawing();
    case EditMenuAction::copy: return selecting || hasPdfTextSelection();
    case EditMenuAction::cut:
    case EditMenuAction::duplicate:
    case EditMenuAction::bringToFront:
    case EditMenuAction::sendToBack: return selecting;
    case EditMenuAction::group:
    case EditMenuAction::ungroup: {
      if (hasActiveDrawing()) return false;
      drawing::SelectionStyleSummary summary;
      // Summarising the selection can throw. A menu only needs a yes or no, so that counts as no.
      try {
        summary = drawingSelection_.selectedDrawingStyle();
      } catch (const std::exception&) {
        return false;
      }
      return action == EditMenuAction::group ? summary.canGroup : summary.canUngroup;
    }
    case EditMenuAction::paste: return clipboard_.canPaste(Pasteboard::general());
    case EditMenuAction::other: return true;
  }
  return true;
}

void PDFCanvas::highlightSelection() {
  // Checked again when the command runs, because the text selection may have changed since the
  // menu was built.
  if (validateMenuItem(EditMenuAction::highlightSelection)) sourceText_.highlightSelection();
}

std::unique_ptr<QMenu> PDFCanvas::canvasMenu(QWidget* parent) {
  QPointer<PDFCanvas> self(this);
  // The menu may outlive the canvas, hence the weak pointer, and its action is called from Qt, so
  // it runs inside guarded(), which turns an exception into the drawing error.
  return makeCanvasMenu(parent, validateMenuItem(EditMenuAction::highlightSelection), [self] {
    if (self) self->guarded([&] { self->highlightSelection(); });
  });
}

void PDFCanvas::setExternalHistory(ExternalHistory history) {
  DrawingState::validateExternalHistory(history);
  // Detaching must always work: closing the document depends on it. Whatever is in progress stays.
  if (history) require(!hasActiveDrawing(), "Finish the current interaction before changing history ownership");
  // The store's own undo steps are dropped when history changes hands. A stroke can be in progress
  // only when detaching, and then the history is left as it is.
  if (!drawing_.store().activeMark()) drawing_.store().resetUndoHistory();
  drawing_.setExternalHistory(std::move(history));
  publishDrawing();
}

void PDFCanvas::acknowledgeExternalHistory() {
  require(drawing_.usesExternalHistory(), "Canvas has no external history owner");
  require(!hasActiveDrawing(), "Finish the current interaction before acknowledging history");
  // Forgets the store's own undo steps; the marks themselves stay.
  drawing_.store().resetUndoHistory();
}

void PDFCanvas::replaceDrawings(const std::vector<drawing::Mark>& marks) {
  // The store goes first: if it refuses the marks, the exception leaves the interactions in
  // progress as they were.
  drawing_.store().replace(marks, viewport_.sizes().size());
  images_.closeCropView();
  holds_.stop();
  laser_.clear();
  dropMarkInteractions();
  drawing_.advanceRevision();
  drawing_.setError(std::nullopt);
  setNeedsDisplay();
  publishDrawing();
}

void PDFCanvas::replaceIdleDrawings(const std::vector<drawing::Mark>& marks,
                                    std::shared_ptr<const TolvoPDFPageTextPresentation> presentation,
                                    const std::function<void()>& committing) {
  require(!hasActiveDrawing() && presentation && drawing_.usesExternalHistory() && committing,
          "Idle drawing transaction requires an attached owner");
  const std::vector<PageSize>& sizes = viewport_.sizes();
  RichTextHost::checkPresentationFits(*presentation, sizes);
  // The marks are loaded into a new store and the presentation is checked against the page sizes
  // before anything is swapped, so a refusal changes nothing.
  drawing::Store fresh(drawing_.store().admission());
  fresh.replace(marks, sizes.size());
  fresh.resetUndoHistory();
  drawing_.replaceStore(std::move(fresh));
  richText_.adoptPageTextPresentation(std::move(presentation));
  selection_.clearSelection();
  drawing_.setError(std::nullopt);
  // Runs when the marks and the presentation are both in place but before the host is told, so
  // whatever it records is ready when drawingChanged is called.
  committing();
  setNeedsDisplay();
  publishDrawing();
}

// ---- Drawing input ----------------------------------------------------------------------------------------------

void PDFCanvas::beginDrawingAt(Point point, double inputScale, double timestamp, std::optional<double> pressure) {
  if (drawing_.tool() == Tool::laser) {
    // The laser bypasses the drawing input, so the scale is checked here although the laser does
    // not use it.
    require(std::isfinite(inputScale) && inputScale >= kMinDrawingInputScale && inputScale <= kMaxDrawingInputScale,
            "Invalid drawing input scale");
    laser_.begin(point, [this] {
      return document_ && !hand_.navigating() && !hand_.pinching() && !QApplication::activeModalWidget();
    });
    return;
  }
  input_.begin(point, inputScale, timestamp, pressure);
  // Armed after the input has taken the sample, so a sample that throws arms no hold. Each further
  // sample arms it again at the new point.
  holds_.armAt(point);
}

void PDFCanvas::extendDrawingAt(Point point, double timestamp, std::optional<double> pressure) {
  if (drawing_.tool() == Tool::laser) {
    laser_.extend(point);
    return;
  }
  input_.extend(point, timestamp, pressure);
  holds_.armAt(point);
}

void PDFCanvas::endDrawing() {
  if (drawing_.tool() == Tool::laser) {
    laser_.finish();
    return;
  }
  // The hold is stopped before the stroke ends, so that it cannot act on a finished stroke.
  holds_.stop();
  input_.end();
}

void PDFCanvas::revealRect(const viewer::Box& rect) {
  if (const std::optional<Point> origin = viewport_.revealingOrigin(rect)) scrollTo(*origin);
}

// ---- Presentation issues ----------------------------------------------------------------------------------------

void PDFCanvas::reportPresentationIssue(const std::string& tag) {
  // A repeated tag is reported once per document: the set is cleared when another document is
  // shown, so painting the same faulty mark many times causes a single refresh.
  if (!presentationIssues_.insert(tag).second) return;
  // The status is refreshed after the pass, and only for the document that met the issue.
  QPointer<PDFCanvas> self(this);
  // Adopting a snapshot raises the document number as well, so a refresh still waiting at that
  // moment is dropped.
  dispatchMain([self, generation = documentId_] {
    if (self && self->documentId_ == generation) self->notifyStatus();
  });
}

std::vector<std::string> PDFCanvas::presentationIssues() const {
  return {presentationIssues_.begin(), presentationIssues_.end()};
}

}  // namespace tolvo_pdf::macos
