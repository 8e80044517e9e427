/*
 * Opens a rich-text overlay on the canvas, keeps it aligned with the pages, and takes it down
 * again. Opening checks the requested mark, stores the draft with the current revision and
 * generation, then shows the overlay and connects its callbacks. Placement turns page positions
 * into widget corners from the viewport's boxes, rotation and scroll origin, and has to run again
 * when one of these changes. Callbacks reach the host through a weak guard, so one that fires
 * after the host is gone does nothing. Cancelling and failed opens both end in
 * detachRichTextEditor, which resets the edit's state.
 */
#include "platform/canvas/text/RichTextHost.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/StickyNote.h"
#include "core/drawing/store/Store.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"

namespace tolvo_pdf::macos {

namespace {

// Subtracts the scroll origin: a strip point (120, 900) with the origin at (0, 850) lands at (120,
// 50) in the widget.
QPointF widgetPoint(Point strip, Point origin) { return {strip.x - origin.x, strip.y - origin.y}; }

// The corners of a region of a page (points of a page of `size`) shown in `box`, in widget coordinates.
void regionCorners(const text::FlowRegion& r, PageSize size, const viewer::Box& box, int rotation, Point origin,
                   QPointF corners[4]) {
  // Page points become fractions of the page first, so x = 61.2 on a page 612 wide gives 0.1. The
  // corners run around the region in page order and rotation is applied afterwards, so corners[0]
  // need not be the top left on screen.
  const Point units[4] = {{r.x / size.width, r.y / size.height},
                          {(r.x + r.width) / size.width, r.y / size.height},
                          {(r.x + r.width) / size.width, (r.y + r.height) / size.height},
                          {r.x / size.width, (r.y + r.height) / size.height}};
  for (int k = 0; k < 4; ++k) corners[k] = widgetPoint(viewer::pageUnitToView(box, rotation, units[k]), origin);
}

}  // namespace

RichTextHost::RichTextHost(PDFCanvas& canvas) : canvas_(canvas), alive_(std::make_shared<RichTextHost*>(this)) {}

// The guard is emptied before the overlay is deleted, so a callback fired during deletion finds no
// host. The QPointer is already null if the overlay was destroyed elsewhere, which prevents a
// second delete.
RichTextHost::~RichTextHost() {
  *alive_ = nullptr;
  if (overlay_) delete overlay_.data();
}

// The serial is compared as well as the pointer because a later editor can be allocated at the
// address of a deleted one.
bool RichTextHost::editorCurrent(TolvoPDFRichTextEditor* editor, std::uint64_t generation, std::uint64_t serial) const {
  return editor != nullptr && richTextEditor() == editor && canvas_.documentGeneration() == generation &&
         editorSerial_ == serial;
}

// ---- Opening ----------------------------------------------------------------------------------------------------

void RichTextHost::installOverlay(TolvoPDFRichTextOverlay& overlay, bool pageText) {
  // Settings, parent and geometry come before the callbacks, so nothing the overlay reports while
  // it is being set up and laid out reaches the host through them.
  if (presets_) overlay.setTextStylePresets(*presets_);
  overlay.setShowsToolbar(showsToolbar_);
  overlay.setParent(&canvas_);
  overlay.setGeometry(canvas_.rect());
  overlay.show();
  overlay.raise();
  layoutRichTextEditor();
  std::weak_ptr<RichTextHost*> weak = alive_;
  // Wraps a host action as a callback of any signature. Locking keeps only the pointer cell alive,
  // not the host, so the pointer inside is tested too.
  const auto with = [weak](auto&& action) {
    return [weak, action](auto&&... args) {
      if (const auto alive = weak.lock(); alive && *alive) action(**alive, args...);
    };
  };
  overlay.changed = with([pageText](RichTextHost& host) {
    if (pageText) host.queuePageTextLayout();
    host.canvas_.notifyStatus();
  });
  overlay.accepted = with([](RichTextHost& host) { host.commitRichTextEditing(); });
  overlay.cancelled = with([](RichTextHost& host) { host.cancelRichTextEditing(); });
  overlay.failed = with([](RichTextHost& host, const QString& message) {
    host.canvas_.drawing_.setError(message.toStdString());
    host.canvas_.notifyStatus();
  });
}

// Reports a failed open only while the overlay it created is still the current one and the
// document is unchanged; otherwise the error would land on a different edit or document. A null
// `opened` means the failure came before an overlay existed.
void RichTextHost::failOpen(TolvoPDFRichTextOverlay* opened, std::uint64_t generation, const std::string& message) {
  if (overlay_.data() != opened || canvas_.documentGeneration() != generation) return;
  detachRichTextEditor();
  canvas_.drawing_.setError(message);
  canvas_.notifyStatus();
}

bool RichTextHost::refusedWhileBusy(const char* message) {
  if (!canvas_.hasActiveDrawing()) return false;
  canvas_.drawing_.setError(message);
  canvas_.notifyStatus();
  return true;
}

void RichTextHost::checkPresentationFits(const TolvoPDFPageTextPresentation& presentation,
                                         const std::vector<PageSize>& sizes) {
  // The count is checked first because the loop indexes both lists. Sizes must match exactly, with
  // no tolerance: 612 against 612.1 is refused.
  require(presentation.pages().size() == sizes.size(), "Text catalog page count differs from canvas");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const PageSize s = presentation.pages()[i]->size;
    require(s.width == sizes[i].width && s.height == sizes[i].height, "Text catalog geometry differs from canvas");
  }
}

bool RichTextHost::beginRichTextEditing(const drawing::Mark& requested) {
  if (refusedWhileBusy("Finish the current interaction before editing text")) return false;
  const std::uint64_t generation = canvas_.documentGeneration();
  TolvoPDFRichTextOverlay* opened = nullptr;
  try {
    require(canvas_.hasDocument(), "Open a document before adding text");
    const drawing::Store& store = canvas_.drawing_.store();
    drawing::Mark mark = requested;
    // For a stored box the store's own mark replaces the caller's copy, which may be out of date.
    // A zero id keeps the mark as passed in.
    if (!mark.id.isZero()) {
      const std::optional<std::uint64_t> index = store.indexOf(mark.id);
      require(index.has_value(), "Text object no longer exists");
      mark = store.marks()[*index];
    }
    require(mark.tool == drawing::Tool::textBox && mark.richText && !drawing::stickyContentLocked(store.marks(), mark),
            "Select an unlocked text object");
    {
      // The box must be one the store would take, on its own or on its sticky paper.
      drawing::Store scratch(store.admission());
      // The trial runs in a scratch store, so a refused insert throws before any overlay exists
      // and leaves the real store untouched. The sticky paper goes in ahead of the box that refers
      // to it.
      std::vector<drawing::Mark> inserted;
      if (!mark.stickyParent.isZero()) {
        const std::optional<std::uint64_t> paper = store.indexOf(mark.stickyParent);
        require(paper.has_value(), "Sticky paper no longer exists");
        inserted.push_back(store.marks()[*paper]);
      }
      inserted.push_back(mark);
      scratch.insert(inserted, static_cast<std::size_t>(canvas_.pageCount()));
    }
    auto* overlay = new TolvoPDFRichTextOverlay(*mark.richText);
    // Recorded at once so that the catch block can still dispose of the overlay if a later step
    // throws.
    opened = overlay;
    ++editorSerial_;
    richDraft_ = mark;
    // commitRichTextEditing compares these two values with the canvas and refuses when either has
    // moved on.
    richRevision_ = canvas_.drawingRevision();
    richGeneration_ = generation;
    overlay_ = overlay;
    configureTextFavorites(*overlay);
    // If the edit or the document was replaced while favourites were configured, opening stops
    // before it touches the selection or the drawing error.
    if (overlay_.data() != overlay || canvas_.documentGeneration() != generation) return false;
    installOverlay(*overlay, false);
    canvas_.selection_.selection = {};
    canvas_.actionBar_.hide();
    canvas_.drawing_.setError(std::nullopt);
    TextSurface* view = overlay->editor().view();
    view->setFocus(Qt::OtherFocusReason);
    view->makeFirstResponder(overlay->editor().textView());
    canvas_.setNeedsDisplay();
    canvas_.notifyStatus();
    return true;
  } catch (const std::exception& error) {
    failOpen(opened, generation, error.what());
    // Covers an overlay that never became current or has since been replaced. One already released
    // by failOpen may get here too; a repeated deleteLater still deletes it once.
    if (opened && overlay_.data() != opened) opened->deleteLater();
    return false;
  }
}

// ---- Placing ----------------------------------------------------------------------------------------------------

std::size_t RichTextHost::pageOfRegion(const drawing::PageTextRegion& region) const {
  require(presentation_ != nullptr, "Page text requires an attached catalog owner");
  return presentation_->indexOfPage(region.page);
}

// Overlay pages are numbered with the story's regions first and the papers after them: with two
// regions and one paper, the paper is page 2. Throws std::out_of_range when a region's page has no
// size or box in the viewport.
void RichTextHost::placePageEdit(const QRectF& visible) {
  const CanvasViewport& viewport = canvas_.viewport();
  const Point origin = viewport.origin();
  const auto& regions = flowDraft_->regions;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const std::size_t page = pageOfRegion(regions[i]);
    if (page >= viewport.sizes().size() || page >= viewport.layout().pages.size()) {
      throw std::out_of_range("Text region page lies outside the canvas");
    }
    QPointF corners[4];
    regionCorners(regions[i].bounds, viewport.sizes()[page], viewport.layout().pages[page],
                  viewport.rotationForPage(static_cast<std::int64_t>(page)), origin, corners);
    overlay_->placePage(i, corners);
  }
  // Bounded by both lists, so a paper that has no view box yet is skipped. Papers have no page
  // index in the viewport, hence the display rotation instead of a per-page one.
  for (std::size_t j = 0; j < flowAdded_.size() && j < flowPaperRects_.size(); ++j) {
    QPointF corners[4];
    regionCorners(flowAdded_[j].bounds, flowAdded_[j].size, flowPaperRects_[j], viewport.displayRotation(), origin,
                  corners);
    overlay_->placePage(regions.size() + j, corners);
  }
  overlay_->placeToolbarInVisibleRect(visible);
}

void RichTextHost::placeBoxEdit(const QRectF& visible) {
  const CanvasViewport& viewport = canvas_.viewport();
  const drawing::Mark& mark = *richDraft_;
  // The sign is tested before the cast, since a negative page would wrap to a huge index. Four
  // points are needed because corners 0 to 3 are read below.
  if (mark.page < 0 || static_cast<std::size_t>(mark.page) >= viewport.sizes().size() ||
      static_cast<std::size_t>(mark.page) >= viewport.layout().pages.size() || mark.points.size() < 4) {
    throw std::out_of_range("Text box page lies outside the canvas");
  }
  const PageSize s = viewport.sizes()[static_cast<std::size_t>(mark.page)];
  const viewer::Box& box = viewport.layout().pages[static_cast<std::size_t>(mark.page)];
  const int rotation = viewport.rotationForPage(mark.page);
  const Point origin = viewport.origin();
  QPointF corners[4];
  for (int k = 0; k < 4; ++k) corners[k] = widgetPoint(viewer::pageUnitToView(box, rotation, mark.points[k]), origin);
  const Point p0 = mark.points[0], p1 = mark.points[1], p3 = mark.points[3];
  // Edge lengths in page points, independent of zoom. On a 612 by 792 page, p0 (0.1, 0.1), p1
  // (0.6, 0.1) and p3 (0.1, 0.35) give 306 by 198. Using hypot keeps the lengths right for a
  // tilted box.
  const QSizeF physical(std::hypot(s.width * (p1.x - p0.x), s.height * (p1.y - p0.y)),
                        std::hypot(s.width * (p3.x - p0.x), s.height * (p3.y - p0.y)));
  overlay_->placeAtCorners(corners, physical, visible);
}

void RichTextHost::layoutRichTextEditor() {
  if (!overlay_) return;
  const double width = canvas_.width(), height = canvas_.height();
  // Leaves at least one unit of height below the top inset when the canvas has any: an inset of 52
  // in a height of 40 is cut to 39. With a height of 0 the cut is 0.
  const double cut = std::min(canvas_.topOverlayInset(), std::max(height - 1, 0.0));
  const QRectF visible(0, cut, width, height - cut);
  overlay_->setGeometry(canvas_.rect());
  if (flowDraft_) {
    placePageEdit(visible);
  } else if (richDraft_) {
    placeBoxEdit(visible);
  }
}

void RichTextHost::setShowsRichTextToolbar(bool shows) {
  showsToolbar_ = shows;
  if (overlay_) overlay_->setShowsToolbar(shows);
}

// ---- Closing ----------------------------------------------------------------------------------------------------

void RichTextHost::cancelRichTextEditing() {
  // The draft is separate from the store, so dropping it is enough to discard the changes. Focus
  // then goes back to the canvas.
  if (!overlay_) return;
  detachRichTextEditor();
  canvas_.setFocus(Qt::OtherFocusReason);
  canvas_.setNeedsDisplay();
  canvas_.notifyStatus();
}

// Clears the callbacks first and the edit state next, and only then hides the overlay and restores
// the layout, so code triggered by those last steps already sees no open edit. Calling it with
// nothing open is allowed.
void RichTextHost::detachRichTextEditor() {
  TolvoPDFRichTextOverlay* overlay = overlay_.data();
  if (overlay) {
    overlay->changed = nullptr;
    overlay->accepted = nullptr;
    overlay->cancelled = nullptr;
    overlay->failed = nullptr;
    overlay->textFavoritesChanged = nullptr;
    overlay->openTextLink = nullptr;
  }
  // Must be worked out before the move and the clearing below: a moved-from optional still reports
  // a value, and flowAdded_ is about to be emptied.
  const bool hadPapers = !flowAdded_.empty() && flowBaseLayout_.has_value();
  std::optional<viewer::Layout> base = std::move(flowBaseLayout_);
  const bool wasEditing = overlay != nullptr;
  overlay_ = nullptr;
  richDraft_.reset();
  flowDraft_.reset();
  flowExisting_ = false;
  flowCommitPending_ = false;
  flowLayoutQueued_ = false;
  flowCommitCompletions_.reset();
  flowAdded_.clear();
  flowPaperRects_.clear();
  flowBaseLayout_.reset();
  flowExpandedLayout_.reset();
  if (overlay) {
    // The overlay may be the one whose button asked for this: it goes once its handler has returned.
    overlay->hide();
    // Without a parent the overlay no longer depends on the canvas's lifetime while it waits for
    // its deferred deletion.
    overlay->setParent(nullptr);
    overlay->deleteLater();
  }
  if (hadPapers) canvas_.layout_.restoreBaseLayout(std::move(*base));
  if (wasEditing) canvas_.setNeedsDisplay();
}

}  // namespace tolvo_pdf::macos
