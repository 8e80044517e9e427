/*
 * Turns presses and drags over PDF text into a character range, and that range into a highlight or
 * a comment. A press stores its point and, unless the page's text is already held, has the worker
 * load it; the delivery and later drags then recompute the range from the stored points. A
 * highlight makes a second trip to the worker for its boxes, while a comment goes to the store at
 * once. Both deliveries run on the main thread and compare the document generation and selection
 * request captured at the start with the current ones, so a late result cannot alter a newer
 * selection.
 */
#include "platform/canvas/pdftext/SourceTextSelection.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "core/base/Error.h"
#include "core/drawing/PdfTextAnchor.h"
#include "core/pdf/Document.h"
#include "platform/canvas/CanvasNumbers.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/PDFCanvas.h"

namespace tolvo_pdf::macos {

namespace {

// Callers dereference `box` once this returns true, so the box test has to stay part of it.
bool visible(const TextCharacter& character) { return character.box.has_value() && !character.offPage; }
// Space is 32, so spaces and control characters do not count: a page holding only those is
// reported as having no selectable text.
bool printable(const TextCharacter& character) { return character.unicode > 32; }

// The smallest box around both, with top the smaller value: (10, 20, 30, 40) and (25, 15, 50, 35)
// give (10, 15, 50, 40).
TextBox unite(const TextBox& a, const TextBox& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

/// A page text loaded for one selection request.
struct SourceTextSelection::PageLoad {
  // Generation and request are captured on the main thread when the job is queued and compared
  // again on delivery.
  std::uint64_t generation = 0;
  std::uint64_t request = 0;
  std::int64_t page = -1;
  // When set, text, boundaries and digest are empty.
  std::optional<std::string> error;
  // Empty when anchors were off, or when no visible character has a box with an area.
  std::string digest;
  std::shared_ptr<const PageText> text;
  std::shared_ptr<const SourceTextBoundaries> boundaries;
};

/// The engine's boxes for a highlight request.
struct SourceTextSelection::HighlightResult {
  std::uint64_t generation = 0;
  std::uint64_t request = 0;
  // The drawing revision the highlight was asked for at; if it has moved on by delivery, the
  // highlight is refused.
  std::uint64_t revision = 0;
  std::int32_t page = 0;
  StrokeStyle style;
  std::optional<std::vector<TextBox>> boxes;
  std::optional<std::string> error;
};

SourceTextSelection::SourceTextSelection(PDFCanvas& canvas, CanvasServices& services)
    : canvas_(canvas), services_(services) {}

// ---- Selecting --------------------------------------------------------------------------------------------------

void SourceTextSelection::begin(const Press& press) {
  // One click gives unit 0, two give 1, and three or more give 2, so a fifth quick click still
  // selects lines.
  beginTextSelectionAt(press.point, std::min(press.clickCount, kSourceTextUnitCount) - 1);
}

// The release point is applied first, because extending is ignored once `selecting_` is false.
void SourceTextSelection::end(Point point, bool) {
  extendTextSelectionAt(point);
  endTextSelection();
}

// Leaves the selection page, the stored points and the loaded page text alone, so the next press
// on the same page needs no new load.
void SourceTextSelection::resetSelection() {
  selecting_ = false;
  highlightPending_ = false;
  selectionPending_ = false;
  anchor_ = -1;
  focus_ = -1;
  unitBounds_.reset();
  textStatus_.reset();
  error_.reset();
}

void SourceTextSelection::refresh() {
  canvas_.setNeedsDisplay();
  canvas_.notifyStatus();
}

// An invalid unit throws before the current selection is touched. After that the request number
// moves on, which makes any load or highlight still under way out of date.
void SourceTextSelection::beginTextSelectionAt(Point point, std::int32_t unit) {
  canvas_.tokens().sourceNavigation.advance();
  require(unit >= 0 && unit < kSourceTextUnitCount, "Invalid source selection unit");
  unit_ = static_cast<SourceTextUnit>(unit);
  canvas_.tokens().advanceSelection();
  resetSelection();

  const viewer::Layout& layout = canvas_.viewport().layout();
  const int page = canvas_.hasDocument() ? viewer::pageAt(layout, point.y) : -1;
  const viewer::Box* box = page >= 0 ? &layout.pages[static_cast<std::size_t>(page)] : nullptr;
  // The page is looked up by y alone, so a press beside it or in a gap has to be ruled out here.
  // Such a press clears the selection; the box's edges count as inside.
  if (!box || point.x < box->x || point.x > box->x + box->width || point.y < box->y || point.y > box->y + box->height) {
    selectionPage_ = -1;
    refresh();
    return;
  }
  selecting_ = true;
  selectionPage_ = page;
  // Kept in page units rather than view coordinates, so the points stay on the same text if the
  // layout changes before the page text arrives or the drag goes on.
  start_ = end_ = viewer::viewToPageUnit(*box, canvas_.rotationForPage(page), point);
  if (pageText_ && textPage_ == page) {
    updateTextSelection();
    return;
  }

  selectionPending_ = true;
  // Lets a late delivery tell whether the pending flag is its own or belongs to a newer press.
  pendingRequest_ = canvas_.tokens().selectionRequest;
  textStatus_ = kLoadingSelectableText;
  refresh();
  GenerationToken& token = canvas_.tokens().selection;
  const std::uint64_t request = canvas_.tokens().selectionRequest;
  // The job can outlive this object. The worker part uses captured values alone, and `this` is
  // touched only on the main thread after `alive` has been checked.
  std::weak_ptr<const bool> alive = alive_;
  canvas_.worker()->async([this, alive, document = canvas_.document(), cancel = token.cancellation(request), request,
                           generation = canvas_.documentGeneration(), page, anchors = anchorsEnabled_] {
    PageLoad load{generation, request, page, std::nullopt, {}, nullptr, nullptr};
    try {
      auto text = std::make_shared<const PageText>(document->textSnapshot(page, cancel));
      if (cancel()) return;
      load.boundaries = std::make_shared<const SourceTextBoundaries>(*text);
      if (anchors) {
        // A one-character anchor at the first visible character yields the page text's fingerprint.
        const auto& characters = text->characters;
        // The digest is the whole page's, so the first usable character will do and the loop stops
        // there. If none qualifies the digest stays empty, and with anchors on no comment can be
        // placed.
        for (std::size_t i = 0; i < characters.size(); ++i) {
          const auto& b = characters[i].box;
          if (!visible(characters[i]) || !(b->right > b->left && b->bottom > b->top)) continue;
          load.digest = drawing::makePdfTextAnchor(*text, static_cast<std::uint32_t>(i), 1).pageTextDigest;
          break;
        }
      }
      // Moved last, since the boundaries and the digest are both made from it.
      load.text = std::move(text);
    } catch (const std::exception& error) {
      load.error = error.what();
      load.text.reset();
      load.boundaries.reset();
      load.digest.clear();
    }
    dispatchMain([this, alive, load = std::move(load)]() mutable {
      if (alive.expired()) return;
      deliverPageText(load);
    });
  });
}

void SourceTextSelection::deliverPageText(PageLoad& load) {
  if (canvas_.documentGeneration() != load.generation) return;
  // If press 7 is followed by press 8, load 7 arrives while `pendingRequest_` is 8, so the flag
  // stays up for the load still awaited.
  if (canvas_.tokens().selectionRequest != load.request) {
    // Overtaken by a cancel that left no newer selection behind: nothing is loading any more.
    if (selectionPending_ && pendingRequest_ == load.request) {
      selectionPending_ = false;
      textStatus_.reset();
      canvas_.notifyStatus();
    }
    return;
  }
  selectionPending_ = false;
  if (load.error) {
    error_ = load.error;
    textStatus_ = "Cannot select text: " + *load.error;
    canvas_.notifyStatus();
    return;
  }
  // Digest, text, boundaries and page are replaced together, because the character indexes and the
  // offsets are valid only for the text they came from.
  anchorDigest_ = std::move(load.digest);
  pageText_ = std::move(load.text);
  boundaries_ = std::move(load.boundaries);
  textPage_ = load.page;
  // Scanned once per load, so that drags need not go through the whole page for the status.
  hasVisibleText_ = std::any_of(pageText_->characters.begin(), pageText_->characters.end(),
                                [](const TextCharacter& c) { return visible(c) && printable(c); });
  // Drags made during the load only stored their point; this applies the latest one, even if the
  // button is already up.
  updateTextSelection();
}

// Points are converted against the page the press began on, wherever the pointer is now, so a
// selection stays within one page.
void SourceTextSelection::extendTextSelectionAt(Point point) {
  if (!selecting_ || selectionPage_ < 0) return;
  const viewer::Layout& layout = canvas_.viewport().layout();
  if (static_cast<std::size_t>(selectionPage_) >= layout.pages.size()) return;
  end_ = viewer::viewToPageUnit(layout.pages[static_cast<std::size_t>(selectionPage_)],
                                canvas_.rotationForPage(selectionPage_), point);
  if (!selectionPending_) updateTextSelection();
}

void SourceTextSelection::endTextSelection() { selecting_ = false; }

// Starts again from the stored points each time, since widening overwrites anchor and focus;
// working on from widened values would keep a selection from shrinking when the drag turns back.
void SourceTextSelection::updateTextSelection() {
  if (!pageText_ || selectionPage_ != textPage_) return;
  const viewer::Layout& layout = canvas_.viewport().layout();
  if (selectionPage_ < 0 || static_cast<std::size_t>(selectionPage_) >= layout.pages.size()) return;
  const viewer::Box& box = layout.pages[static_cast<std::size_t>(selectionPage_)];
  const int rotation = canvas_.rotationForPage(selectionPage_);
  const PageText& text = *pageText_;

  anchor_ = viewer::hitCharacter(text, box, rotation, viewer::pageUnitToView(box, rotation, start_),
                                 kSelectionStartTolerance);
  // A press that misses the text leaves the focus unset too, so a drag begun on empty space
  // selects nothing.
  focus_ = anchor_ >= 0 ? viewer::hitCharacter(text, box, rotation, viewer::pageUnitToView(box, rotation, end_),
                                               kSelectionFocusTolerance)
                        : -1;
  if (boundaries_ && anchor_ >= 0 && focus_ >= 0) {
    const auto anchorUnit = boundaries_->range(anchor_, unit_);
    const auto focusUnit = boundaries_->range(focus_, unit_);
    if (anchorUnit && focusUnit) {
      // The anchor takes the far edge of its unit, so both end units are covered in either
      // direction. By words in "one two", dragging from 1 to 5 gives 0 to 6, and from 5 to 1 gives
      // anchor 6, focus 0.
      if (anchor_ <= focus_) {
        anchor_ = anchorUnit->first;
        focus_ = focusUnit->second;
      } else {
        anchor_ = anchorUnit->second;
        focus_ = focusUnit->first;
      }
    }
  }

  unitBounds_.reset();
  if (anchor_ >= 0 && focus_ >= 0) {
    const std::int32_t low = std::min(anchor_, focus_), high = std::max(anchor_, focus_);
    // Bounds the work per drag: from 10 to 9000 the last character looked at is 4105. The
    // selection itself keeps its full length.
    const std::int32_t last = std::min(high, low + kMaxSelectionBoundsCharacters - 1);
    for (std::int32_t i = low; i <= last && static_cast<std::size_t>(i) < text.characters.size(); ++i) {
      const TextCharacter& character = text.characters[static_cast<std::size_t>(i)];
      // If nothing in the range is visible the bounds stay empty, and no comment can be placed.
      if (!visible(character)) continue;
      unitBounds_ = unitBounds_ ? unite(*unitBounds_, *character.box) : *character.box;
    }
  }
  if (!hasVisibleText_) {
    textStatus_ = kNoSelectableText;
  } else {
    textStatus_ = anchor_ >= 0 ? kTextSelectedStatus : kDragOverTextStatus;
  }
  refresh();
}

void SourceTextSelection::clearSourceTextSelection() {
  canvas_.tokens().sourceNavigation.advance();
  canvas_.tokens().advanceSelection();
  resetSelection();
  refresh();
}

// The digest is computed only during a load, so text loaded under the other setting is dropped and
// the next press loads it again. Setting the same value keeps the selection.
void SourceTextSelection::setSourceTextAnchorsEnabled(bool enabled) {
  if (enabled == anchorsEnabled_) return;
  anchorsEnabled_ = enabled;
  anchorDigest_.clear();
  pageText_.reset();
  boundaries_.reset();
  textPage_ = -1;
  clearSourceTextSelection();
}

// ---- Queries ----------------------------------------------------------------------------------------------------

bool SourceTextSelection::loadedForSelection() const {
  // After a press on another page the previous page's text is still held until the new one
  // arrives; comparing the pages keeps it from being read for the new selection.
  return pageText_ && selectionPage_ >= 0 && textPage_ == selectionPage_;
}

QString SourceTextSelection::selectedText() const {
  if (!loadedForSelection() || anchor_ < 0 || focus_ < 0) return {};
  return QString::fromStdString(viewer::selectedText(*pageText_, anchor_, focus_));
}

bool SourceTextSelection::canHighlightSelection() const {
  return !selectionPending_ && !highlightPending_ && anchor_ >= 0 && focus_ >= 0 && loadedForSelection();
}

std::int64_t SourceTextSelection::selectedSourceTextPage() const {
  return canHighlightSelection() ? selectionPage_ : -1;
}

std::int32_t SourceTextSelection::selectedUnits() const {
  if (!boundaries_ || anchor_ < 0 || focus_ < 0) return 0;
  const std::int32_t low = std::min(anchor_, focus_), high = std::max(anchor_, focus_);
  if (static_cast<std::size_t>(high) + 1 >= boundaries_->offsets.size()) return 0;
  // The extra last offset is the total length, so the last character has an end as well. With
  // offsets {0, 1, 3, 4}, characters 0 to 1 give 3 - 0 = 3 units.
  return boundaries_->offsets[static_cast<std::size_t>(high) + 1] - boundaries_->offsets[static_cast<std::size_t>(low)];
}

SourceTextSelectionState SourceTextSelection::sourceTextSelection() const {
  SourceTextSelectionState state;
  // The pending flags are tested first, because the page text is still loaded while a highlight is
  // being made.
  if (selectionPending_) {
    state.phase = "loading";
  } else if (highlightPending_) {
    state.phase = "highlighting";
  } else if (loadedForSelection()) {
    state.phase = !hasVisibleText_ ? "empty" : (anchor_ >= 0 && focus_ >= 0 ? "selected" : "idle");
  } else {
    state.phase = "idle";
  }
  state.token = decimal(canvas_.documentGeneration()) + ":" + decimal(canvas_.tokens().selectionRequest) + ":" +
                decimal(canvas_.drawingRevision()) + ":" + decimal(selectionPage_) + ":" + decimal(anchor_) + ":" +
                decimal(focus_);
  const bool can = canHighlightSelection();
  // Both ends are included, so a difference of 4095 is the 4096 characters allowed. The search and
  // supply limits below count UTF-16 units instead.
  state.canHighlight = can && std::abs(static_cast<std::int64_t>(anchor_) - focus_) < kMaxSelectionBoundsCharacters;
  const std::int32_t units = can && boundaries_ ? selectedUnits() : 0;
  state.canSearch = units >= 1 && units <= kMaxSearchSelectionUnits;
  state.canSupplyText = units >= 1 && units <= kMaxSuppliedSelectionUnits;
  const viewer::Layout& layout = canvas_.viewport().layout();
  // Converted on each call, so the rectangle follows the current layout and rotation.
  if (unitBounds_ && selectionPage_ >= 0 && static_cast<std::size_t>(selectionPage_) < layout.pages.size()) {
    state.rect = viewer::textBoxToView(layout.pages[static_cast<std::size_t>(selectionPage_)],
                                       canvas_.rotationForPage(selectionPage_), *unitBounds_);
  }
  state.error = error_.value_or("");
  return state;
}

std::string SourceTextSelection::sourceTextSelectionIdentity() const {
  return decimal(canvas_.documentGeneration()) + ":" + decimal(canvas_.tokens().selectionRequest) + ":" +
         decimal(selectionPage_) + ":" + decimal(anchor_) + ":" + decimal(focus_);
}

// ---- Highlights -------------------------------------------------------------------------------------------------

void SourceTextSelection::highlightSourceTextWithStyle(const StrokeStyle& style) {
  if (!canHighlightSelection()) return;
  error_.reset();
  highlightPending_ = true;
  pendingRequest_ = canvas_.tokens().selectionRequest;
  textStatus_ = kCreatingHighlight;
  services_.publishDrawing();
  // The range is ordered and inclusive: anchor 9 and focus 5 give first 5, count 5.
  const std::int32_t first = std::min(anchor_, focus_);
  const std::int32_t count = std::abs(anchor_ - focus_) + 1;
  std::weak_ptr<const bool> alive = alive_;
  canvas_.worker()->async(
      [this, alive, document = canvas_.document(),
       result =
           HighlightResult{canvas_.documentGeneration(), canvas_.tokens().selectionRequest, canvas_.drawingRevision(),
                           static_cast<std::int32_t>(selectionPage_), style, std::nullopt, std::nullopt},
       first, count]() mutable {
        try {
          result.boxes = document->textRangeBoxes(result.page, first, count);
        } catch (const std::exception& error) {
          result.error = error.what();
        }
        dispatchMain([this, alive, result = std::move(result)] {
          if (alive.expired()) return;
          deliverHighlight(result);
        });
      });
}

void SourceTextSelection::deliverHighlight(const HighlightResult& result) {
  if (canvas_.documentGeneration() != result.generation) return;
  if (canvas_.tokens().selectionRequest != result.request) {
    // A pointer cancel moved the request on without a newer selection: the highlight is abandoned, and must not
    // hold the canvas busy for ever.
    if (highlightPending_ && pendingRequest_ == result.request) {
      highlightPending_ = false;
      textStatus_.reset();
      services_.publishDrawing();
    }
    return;
  }
  highlightPending_ = false;
  auto fail = [&](const std::string& message) {
    textStatus_ = message;
    error_ = message;
  };
  if (result.error) {
    fail(*result.error);
  } else if (canvas_.drawingRevision() != result.revision) {
    fail(kDrawingsChangedHighlight);
  } else if (result.boxes && !result.boxes->empty()) {
    try {
      // The revision advances and the selection goes only after the store has accepted the marks;
      // if it throws, the selection is kept for another try.
      canvas_.drawingState().store().highlight(result.page, result.style, *result.boxes);
      canvas_.drawingState().advanceRevision();
      anchor_ = -1;
      focus_ = -1;
      unitBounds_.reset();
      textStatus_ = kTextHighlighted;
    } catch (const std::exception& error) {
      fail(error.what());
    }
  } else {
    fail(kNoVisibleTextToHighlight);
  }
  canvas_.setNeedsDisplay();
  services_.publishDrawing();
}

// ---- Comments ---------------------------------------------------------------------------------------------------

std::optional<TextBox> SourceTextSelection::sourceCommentBounds() const {
  if (!canHighlightSelection() || !unitBounds_ || selectionPage_ >= canvas_.pageCount()) return std::nullopt;
  // An empty `std::function` throws when called, so it is tested before the call.
  if (services_.hasActiveDrawing() || services_.editingRichText() || (imageCropping && imageCropping())) {
    return std::nullopt;
  }
  // An anchored comment records its range and the page's digest, so it needs both within limits;
  // without anchors the length does not matter.
  if (anchorsEnabled_ && (anchorDigest_.empty() ||
                          std::abs(static_cast<std::int64_t>(anchor_) - focus_) >= kMaxSelectionBoundsCharacters)) {
    return std::nullopt;
  }
  const std::vector<PageSize>& sizes = canvas_.viewport().sizes();
  if (static_cast<std::size_t>(selectionPage_) >= sizes.size()) return std::nullopt;
  return drawing::sourceCommentBadge(sizes[static_cast<std::size_t>(selectionPage_)], *unitBounds_);
}

bool SourceTextSelection::addCommentAtSourceSelection(const QString& text) {
  const std::optional<TextBox> badge = sourceCommentBounds();
  if (!badge) return false;
  // Length is in UTF-16 units, so a character beyond the first plane counts as two, and exactly
  // 4096 is accepted. Lone surrogates are refused, as they have no UTF-8 form for the store's
  // string.
  if (text.isEmpty() || text.size() > kMaxCommentUnits || !text.isValidUtf16()) return false;
  std::optional<drawing::PdfTextAnchor> anchor;
  if (anchorsEnabled_) {
    anchor = drawing::PdfTextAnchor{static_cast<std::uint32_t>(std::min(anchor_, focus_)),
                                    static_cast<std::uint32_t>(std::abs(anchor_ - focus_) + 1), anchorDigest_};
  }
  drawing::Store& store = canvas_.drawingState().store();
  store.note(static_cast<std::int32_t>(selectionPage_), *badge, text.toStdString(), anchor);
  canvas_.drawingState().advanceRevision();
  canvas_.drawingState().setError(std::nullopt);
  canvas_.setNeedsDisplay();
  services_.publishDrawing();
  if (store.marks().empty() || !store.indexOf(store.marks().back().id)) return false;
  // Comes after the store call, which needs the indexes and bounds this resets.
  clearSourceTextSelection();
  return true;
}

// ---- Document changes -------------------------------------------------------------------------------------------

void SourceTextSelection::documentShown() {
  anchorDigest_.clear();
  pageText_.reset();
  boundaries_.reset();
  selectionPage_ = -1;
  textPage_ = -1;
  resetSelection();
}

// Unlike `documentShown`, the selection page, anchor and focus stay. With no page text loaded they
// yield neither text nor a highlight until a press loads the page again.
void SourceTextSelection::snapshotAdopted() {
  anchorDigest_.clear();
  pageText_.reset();
  boundaries_.reset();
  textPage_ = -1;
  unitBounds_.reset();
  error_.reset();
  // Must come before the flag is cleared, so that only an interrupted highlight leaves the retry
  // message.
  if (highlightPending_) textStatus_ = kSnapshotUpdatedHighlight;
  highlightPending_ = false;
  selectionPending_ = false;
}

}  // namespace tolvo_pdf::macos
