/*
 * Opens, reflows and paints text that runs across document pages, with one editor container for
 * each page region. beginPageTextEditingOnPage makes the clicked page's story, or a new one, into
 * flowDraft_ and puts an editor over it. queuePageTextLayout schedules updatePageTextLayout, which
 * adds containers while the text overflows and lists the extra papers in flowAdded_.
 * projectPageTextDraft turns that list into flowPaperRects_ and flowExpandedLayout_, which paper
 * drawing and interactionLayout read. Draft regions are resolved to pages through presentation_,
 * so the editor is detached before the presentation is swapped.
 */
#include <QScrollArea>
#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/Identity.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/canvas/text/PageTextGeometry.h"
#include "platform/canvas/text/RichTextHost.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

namespace {

// Corrections smaller than this are dropped at the end of revealPageTextCaret, so rounding in the
// caret arithmetic does not scroll the canvas.
constexpr double kCaretScrollEpsilon = 0.1;
constexpr double kToolbarCaretGap = 8;
constexpr double kMinToolbarReserve = 80;
constexpr double kCaretBottomGap = 16;
constexpr double kCaretTopGap = 8;

}  // namespace

void RichTextHost::adoptPageTextPresentation(std::shared_ptr<const TolvoPDFPageTextPresentation> presentation) {
  // The fit is checked before anything changes: if it throws, the open editor and the old
  // presentation both stay. A null presentation skips the check and is adopted; drawPageText then
  // paints nothing and beginPageTextEditingOnPage refuses.
  if (presentation) checkPresentationFits(*presentation, canvas_.viewport().sizes());
  detachRichTextEditor();
  presentation_ = std::move(presentation);
  // Committed page text is a change of what the canvas shows: the catalog owner records the canvas once it sees a
  // new revision, and the kept pixels of the page base are dropped.
  canvas_.drawing_.advanceRevision();
  canvas_.setNeedsDisplay();
}

bool RichTextHost::beginPageTextEditingOnPage(std::int64_t page, Point point) {
  if (refusedWhileBusy("Finish the current interaction before editing page text")) return false;
  // Remembered so that a document change during the opening steps can be noticed further down.
  const std::uint64_t generation = canvas_.documentGeneration();
  TolvoPDFRichTextOverlay* opened = nullptr;
  try {
    // The checks and allocations down to the overlay come before the first member is written, so a
    // refusal here reaches the catch block with flowDraft_ and its companions still as they were.
    require(canvas_.switches().pageTextEditingEnabled, "Create an autosaved document before using page text");
    require(canvas_.hasDocument() && presentation_ && commitPageText_ && page >= 0 && page < canvas_.pageCount() &&
                static_cast<std::size_t>(page) < presentation_->pages().size(),
            "Page text requires an attached catalog owner");
    const std::size_t index = static_cast<std::size_t>(page);
    const PageSize size = presentation_->pages()[index]->size;
    require(std::isfinite(point.x) && std::isfinite(point.y) && point.x >= 0 && point.y >= 0 && point.x <= size.width &&
                point.y <= size.height,
            "Text position is outside the page");

    std::shared_ptr<const drawing::PageTextStory> story = presentation_->storyOnPage(index);
    const bool existing = story != nullptr;
    if (!story) {
      // Passing nullopt counts the regions of every story, since the new one is not on any page
      // yet.
      std::vector<drawing::PageTextRegion> regions = newStoryRegions(
          presentation_->pages(), index, point, regionsOfOtherStories(presentation_->pages(), std::nullopt));
      story = drawing::PageTextStory::make(drawing::newMarkId(), text::RichText::fromParagraphs({text::Paragraph()}),
                                           std::move(regions));
    }
    // Containers follow the order of the story's regions. The caret loop below relies on this when
    // it pairs views[i] with regions[i].
    std::vector<PageSize> containers;
    containers.reserve(story->regions.size());
    for (const drawing::PageTextRegion& region : story->regions) {
      containers.push_back({region.bounds.width, region.bounds.height});
    }
    auto editor = std::make_shared<TolvoPDFRichTextEditor>(story->text, containers);
    auto* overlay = new TolvoPDFRichTextOverlay(editor, false);
    opened = overlay;

    ++editorSerial_;
    flowDraft_ = story;
    flowExisting_ = existing;
    richRevision_ = canvas_.drawingRevision();
    richGeneration_ = generation;
    overlay_ = overlay;
    flowBaseLayout_ = canvas_.viewport().layout();
    configureTextFavorites(*overlay);
    // Overlay and document are compared again in case the call above replaced them. Only the
    // address of the local overlay is compared, so this test is valid even if the object is gone.
    if (overlay_.data() != overlay || canvas_.documentGeneration() != generation) return false;
    installOverlay(*overlay, true);
    canvas_.selection_.selection = {};
    canvas_.actionBar_.hide();
    canvas_.drawing_.setError(std::nullopt);

    // The caret goes where the page was clicked, in the first region of that page.
    const std::vector<TolvoPDFEditingTextView*> views = editor->pageTextViews();
    // Regions on other pages are skipped and the loop stops after the first match. Subtracting the
    // region's origin gives container coordinates: a click at (100, 60) in a region that starts at
    // (24, 24) is looked up at (76, 36). The index is capped at the text length, so a caret can
    // stand at the end but not past it.
    for (std::size_t i = 0; i < story->regions.size() && i < views.size(); ++i) {
      if (presentation_->indexOfPage(story->regions[i].page) != index) continue;
      TolvoPDFEditingTextView* view = views[i];
      FlowLayout& layout = view->layout();
      layout.ensureLayout();
      const text::FlowRegion& r = story->regions[i].bounds;
      const qsizetype at = layout.indexAt(view->container(), QPointF(point.x - r.x, point.y - r.y));
      const qsizetype length = view->textStorage().string().length();
      editor->view()->setFocus(Qt::OtherFocusReason);
      editor->view()->makeFirstResponder(view);
      view->editing().setSelection({std::min(at, length), 0});
      break;
    }
    canvas_.setNeedsDisplay();
    canvas_.notifyStatus();
    return true;
  } catch (const std::exception& error) {
    failOpen(opened, generation, error.what());
    // The overlay is released here only if overlay_ no longer points at it. opened is still null
    // when the failure came before the overlay was created.
    if (opened && overlay_.data() != opened) opened->deleteLater();
    return false;
  }
}

drawing::PageTextPaper RichTextHost::continuationPaper() const {
  require(flowDraft_ && presentation_, "No page text draft is active");
  return continuationPaperAfter(*presentation_->pages().at(pageOfRegion(flowDraft_->regions.back())));
}

// Requests made before the queued block runs collapse into one reflow, and those made by the
// reflow itself are ignored through flowUpdating_.
void RichTextHost::queuePageTextLayout() {
  if (!flowDraft_ || flowLayoutQueued_ || flowUpdating_) return;
  flowLayoutQueued_ = true;
  // The block may outlive the host, so it holds only a weak reference to alive_ and gives up when
  // that has expired or holds null. The editor pointer is compared but not dereferenced, which
  // keeps a block queued for one editor from reflowing its successor.
  std::weak_ptr<RichTextHost*> weak = alive_;
  TolvoPDFRichTextEditor* editor = richTextEditor();
  dispatchMain([weak, editor] {
    const auto alive = weak.lock();
    if (!alive || !*alive) return;
    RichTextHost& host = **alive;
    if (host.richTextEditor() != editor) return;
    // Cleared before the update, so that neither an exception nor the early return for marked text
    // leaves the flag set and blocks later requests.
    host.flowLayoutQueued_ = false;
    try {
      host.updatePageTextLayout();
    } catch (const std::exception& error) {
      host.canvas_.drawing_.setError(std::string(error.what()));
      host.canvas_.notifyStatus();
    }
  });
}

void RichTextHost::updatePageTextLayout() {
  TolvoPDFRichTextEditor* editor = richTextEditor();
  if (!flowDraft_ || flowUpdating_ || !editor) return;
  if (editor->hasMarkedText()) return;  // an input method is composing: its next change queues the reflow again
  flowUpdating_ = true;
  try {
    const std::size_t own = flowDraft_->regions.size();
    const drawing::PageTextPaper paper = continuationPaper();
    // The draft's own regions are left out because the editor's views already stand for them in
    // the sum below.
    const std::size_t others = regionsOfOtherStories(presentation_->pages(), flowDraft_->id);
    const std::size_t before = editor->pageTextViews().size();
    // A continuation page's container is the paper's flow region: the text then fits the paper once committed.
    const PageSize container{paper.bounds.width, paper.bounds.height};
    // With 250 regions in other stories and 3 in the draft, the editor can grow to 6 views: 6 +
    // 250 reaches 256 and ends the loop even if text still overflows. Without a continuation
    // callback no view is added.
    while (editor->hasPageOverflow() && commitPageTextContinuation_ &&
           editor->pageTextViews().size() + others < kMaxCanvasPageTextRegions) {
      editor->appendPageWithSize(container);
    }
    editor->trimUnusedPagesKeeping(own);
    const std::size_t pages = editor->pageTextViews().size();
    // Views beyond the draft's own regions become papers: 5 views over 3 regions give 2. The
    // comparison keeps the unsigned subtraction from wrapping. The list is set before the relayout
    // because projectPageTextDraft takes the paper count from it.
    flowAdded_.assign(pages > own ? pages - own : 0, paper);
    if (pages != before) canvas_.layout_.relayout(canvas_.zoom(), canvas_.displayRotation(), canvas_.viewport().fit());
    // The relayout may have ended or replaced the edit, so the editor is compared again before the
    // caret is touched.
    if (richTextEditor() == editor) {
      revealPageTextCaret();
      layoutRichTextEditor();
    }
  } catch (...) {
    // Left set, this flag would turn every later update and queue request into a no-op.
    flowUpdating_ = false;
    throw;
  }
  flowUpdating_ = false;
  // Reported only after the layout is finished and the flag is cleared, so the papers that did fit
  // stay in place. The queued block turns the exception into a drawing error.
  if (richTextEditor() == editor && editor->hasPageOverflow() && commitPageTextContinuation_) {
    throw Error(kPageRegionLimitMessage);
  }
}

// flowPaperRects_ still has the count of the last projection while flowAdded_ has the new one, so
// this has to run before projectPageTextDraft brings them level. Equal counts leave the anchor
// alone and return false.
bool RichTextHost::carryAnchorToAddedPapers(viewer::ZoomAnchor& anchor) const {
  if (!flowDraft_ || flowPaperRects_.size() == flowAdded_.size()) return false;
  carryAnchorAcrossPapers(anchor, pageOfRegion(flowDraft_->regions.back()), flowPaperRects_.size(), flowAdded_.size());
  return true;
}

void RichTextHost::projectPageTextDraft(viewer::Layout& layout) {
  if (!flowDraft_) return;
  // The layout without papers is kept first, and old projections are dropped before the early
  // return, so a draft that lost its last paper falls back to the viewport's layout.
  flowBaseLayout_ = layout;
  flowPaperRects_.clear();
  flowExpandedLayout_.reset();
  if (flowAdded_.empty() || !presentation_) return;
  const CanvasViewport& viewport = canvas_.viewport();
  const std::size_t last = pageOfRegion(flowDraft_->regions.back());
  ProjectedLayout projected = projectContinuationPapers(
      viewport.sizes(), viewport.effectiveRotations(viewport.displayRotation()), last, flowAdded_.size(),
      flowAdded_.front().size, viewport.displayRotation(), layout.zoom, viewport.visible().width, viewport.topInset());
  flowExpandedLayout_ = std::move(projected.expanded);
  flowPaperRects_ = std::move(projected.paperRects);
  // The caller gets the layout without paper entries, so its page indexes still match the
  // document's. Only flowExpandedLayout_ counts papers as pages.
  layout = std::move(projected.shown);
}

const viewer::Layout& RichTextHost::interactionLayout() const {
  return flowExpandedLayout_ ? *flowExpandedLayout_ : canvas_.viewport().layout();
}

void RichTextHost::revealPageTextCaret() {
  TolvoPDFRichTextEditor* editor = richTextEditor();
  if (!flowDraft_ || !editor) return;
  TextSurface* surface = editor->view();
  TolvoPDFEditingTextView* view = editor->textView();
  // The canvas is not scrolled for a hidden surface, an unfocused view, a running composition or a
  // selected range.
  if (!surface || !view || !surface->isVisible() || !view->isFirstResponder() || editor->hasMarkedText() ||
      view->editing().selection().length != 0) {
    return;
  }
  editor->revealPageCaret();
  layoutRichTextEditor();
  // Fetched again because revealing the caret can move editing to another page's view; the
  // container test below then compares against the right one.
  view = editor->textView();
  FlowLayout& layout = view->layout();
  layout.ensureLayout();
  const qsizetype caret = view->editing().selection().location;
  std::optional<ContainerRect> rect = layout.caretRect(caret);
  if (!rect || rect->container != view->container() || !(rect->rect.height() > 0)) return;
  // The caret in strip coordinates.
  const QRectF shown = view->transform().mapRect(rect->rect);
  const Point origin = canvas_.viewport().origin();
  const double top = shown.top() + origin.y, bottom = shown.bottom() + origin.y;

  const viewer::Box v = canvas_.viewport().visible();
  double bottomLimit = v.y + v.height - kCaretBottomGap, topMargin = kCaretTopGap;
  if (showsToolbar_) {
    // The toolbar claims its height, inset and gap, but at least 80: a height of 44 with an inset
    // of 12 gives 64 and is raised to 80, while 70 with 12 gives 90.
    const double reserve =
        std::max(toolbarConfiguration_.height + toolbarConfiguration_.edgeInset + kToolbarCaretGap, kMinToolbarReserve);
    const bool atBottom = toolbarConfiguration_.placement == text::TextToolbarPlacement::largerY;
    bottomLimit = v.y + v.height - (atBottom ? reserve : kCaretBottomGap);
    topMargin = atBottom ? kCaretTopGap : reserve;
  }
  double y = v.y;
  // With v.y 100, height 600 and no toolbar, the limit is 684, so a caret bottom at 700 scrolls to
  // 116. The bottom edge is tested first and wins if both limits are crossed.
  if (bottom > bottomLimit) {
    y = v.y + (bottom - bottomLimit);
  } else if (top < v.y + canvas_.topOverlayInset() + topMargin) {
    y = v.y - (v.y + canvas_.topOverlayInset() + topMargin - top);
  }
  // The inner max keeps the upper bound at zero when the content is shorter than the viewport.
  y = std::clamp(y, 0.0, std::max(canvas_.viewport().contentHeight() - v.height, 0.0));
  if (std::abs(y - v.y) > kCaretScrollEpsilon) canvas_.scrollTo({v.x, y});
}

void RichTextHost::drawPageText(QPainter& painter, const QRectF& dirty) const {
  if (!presentation_) return;
  const CanvasViewport& viewport = canvas_.viewport();
  if (presentation_->incomplete()) canvas_.reportPresentationIssue("page_text");
  try {
    presentation_->drawInLayout(painter, viewport.layout(), viewport.effectiveRotations(viewport.displayRotation()),
                                dirty, flowDraft_ ? std::optional<drawing::MarkId>(flowDraft_->id) : std::nullopt);
  } catch (const std::exception&) {
    // A drawing failure is reported instead of leaving the paint call as an exception.
    canvas_.reportPresentationIssue("page_text");
  }
}

void RichTextHost::drawPageTextPaper(QPainter& painter, const QRectF& dirty) const {
  // Both sizes bound the loop because flowAdded_ can change before the rectangles are projected
  // again.
  for (std::size_t j = 0; j < flowAdded_.size() && j < flowPaperRects_.size(); ++j) {
    drawContinuationPaper(painter, flowAdded_[j], flowPaperRects_[j], canvas_.displayRotation(), canvas_.zoom(), dirty);
  }
}

}  // namespace tolvo_pdf::macos
