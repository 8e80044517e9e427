/*
 * Scrolls the canvas to an annotation or to the text a comment is anchored to, rings it for a
 * short time, and keeps a temporary covered or revealed state for one Tape. A comment source may
 * first need a text lookup on the worker, after which the main thread finishes the navigation.
 * Each navigation captures the canvas revisions, the navigation token and the visible box, and
 * gives up with false as soon as one it checks no longer matches. The host's authorization
 * callback may itself change the canvas, so the state is checked both before and after calling it.
 */
#include "platform/canvas/reveal/AnnotationReveal.h"

#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <chrono>
#include <exception>

#include "core/base/Error.h"
#include "core/drawing/PdfTextAnchor.h"
#include "core/pdf/Document.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/canvas/find/DocumentSearch.h"
#include "platform/canvas/pdftext/SourceTextSelection.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::Tool;

// The comparison is exact on purpose: the slightest scroll or resize counts as a changed view and
// stops a pending navigation.
bool same(const viewer::Box& a, const viewer::Box& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

/// Calls a completion at most once, and with NO if it is dropped without an answer, so that every path of a
/// navigation (a dropped worker job included) answers exactly once.
class OnceCompletion {
 public:
  explicit OnceCompletion(AnnotationReveal::Completion completion)
      : state_(std::make_shared<State>(std::move(completion))) {}
  void operator()(bool answer) const { state_->answer(answer); }

 private:
  struct State {
    explicit State(AnnotationReveal::Completion c) : completion(std::move(c)) {}
    // May run on the worker if the last copy is released there, which is why the call is
    // dispatched and not made directly.
    ~State() {
      if (completion) {
        // The last holder let go without answering: the answer is NO, on the main thread.
        dispatchMain([completion = std::move(completion)] { completion(false); });
      }
    }
    void answer(bool value) {
      if (!completion) return;
      AnnotationReveal::Completion once = std::move(completion);
      // A moved-from std::function has an unspecified value, so it is cleared explicitly. This
      // happens before the call, so that a nested answer finds nothing left to call.
      completion = nullptr;
      once(value);
    }
    AnnotationReveal::Completion completion;
  };
  std::shared_ptr<State> state_;
};

}  // namespace

AnnotationReveal::AnnotationReveal(PDFCanvas& canvas, CanvasServices& services, SourceTextSelection& selection)
    : canvas_(canvas), services_(services), selection_(selection) {}

// A snapshot of the counters that tell whether the canvas is still the one a navigation started
// on; guard and sourceGuard compare it with the current values.
AnnotationReveal::Capture AnnotationReveal::capture() const {
  return {canvas_.documentGeneration(), canvas_.viewport().layoutRevision(), canvas_.drawingRevision(),
          canvas_.tokens().sourceNavigation.value()};
}

bool AnnotationReveal::guard(const Capture& at, const viewer::Box& expected) const {
  return at.generation == canvas_.documentGeneration() && at.layoutRevision == canvas_.viewport().layoutRevision() &&
         at.drawingRevision == canvas_.drawingRevision() && at.token == canvas_.tokens().sourceNavigation.value() &&
         same(canvas_.viewport().visible(), expected);
}

// The cropping hook is optional; when it is not set, no cropping is assumed.
bool AnnotationReveal::busy() const {
  return services_.hasActiveDrawing() || services_.editingRichText() || (imageCropping && imageCropping());
}

// Unlike guard, takes the token separately and ignores both at.token and the layout revision,
// because a navigation advances the token itself and passes the newest value. It also fails while
// the user is drawing, editing text or cropping.
bool AnnotationReveal::sourceGuard(const Capture& at, std::uint64_t token, const viewer::Box& expected) const {
  return canvas_.hasDocument() && at.generation == canvas_.documentGeneration() &&
         at.drawingRevision == canvas_.drawingRevision() && token == canvas_.tokens().sourceNavigation.value() &&
         !busy() && same(canvas_.viewport().visible(), expected);
}

bool AnnotationReveal::revealCurrentAnnotationOnPage(std::int64_t page, const TextBox& bounds,
                                                     const Authorization& authorized) {
  const viewer::Layout& layout = canvas_.viewport().layout();
  // The sign is tested before the cast, since a negative page would turn into a huge index. A page
  // outside the layout throws instead of returning false.
  require(page >= 0 && canvas_.hasDocument() && static_cast<std::size_t>(page) < layout.pages.size(),
          "Annotation page changed");
  const viewer::Box pageBox = layout.pages[static_cast<std::size_t>(page)];
  const viewer::Box target = viewer::textBoxToView(pageBox, canvas_.rotationForPage(page), bounds);
  Capture at = capture();
  // If 7 was captured, 8 is expected after the call below. Any further advance means another
  // navigation has begun, and the guard then fails.
  at.token += 1;  // what clearing the selection adds
  const viewer::Box before = canvas_.viewport().visible();
  selection_.clearSourceTextSelection();
  // The second guard catches changes made by authorized() itself. An empty authorization is
  // accepted here.
  const auto holds = [&](const viewer::Box& visible) {
    return guard(at, visible) && (!authorized || authorized()) && guard(at, visible);
  };
  if (!holds(before)) return false;

  const double inset = canvas_.topOverlayInset();
  // Places the target a little inside the view and below the top overlay, whose inset is
  // subtracted. The maxima stop the scroll at the left edge, at the document's top and just above
  // the page, so a target near the page top does not bring the previous page far into view.
  canvas_.scrollTo({std::max(target.x - kHitRevealLeft, 0.0),
                    std::max(std::max(pageBox.y - kPageRevealAbove - inset, 0.0), target.y - kHitRevealAbove - inset)});
  // Read back, not assumed, because the canvas may end up at another position than the one
  // requested.
  const viewer::Box after = canvas_.viewport().visible();
  if (!holds(after)) return false;

  focus_ = AnnotationFocus{page, bounds};
  // Numbers each focus so that its timer can recognise it. If a second reveal raises the count
  // from 1 to 2, the first timer finds 1 and leaves the newer ring alone.
  const std::uint64_t request = ++focusRequest_;
  canvas_.schedule();
  canvas_.setNeedsDisplay();
  canvas_.notifyStatus();
  std::weak_ptr<const bool> alive = alive_;
  dispatchMainAfter(std::chrono::milliseconds(static_cast<int>(kAnnotationFocusSeconds * 1000)),
                    [this, alive, request] {
                      // The lifetime test has to come first: once the object is gone, reading
                      // focusRequest_ through `this` would be invalid.
                      if (alive.expired() || request != focusRequest_) return;
                      focus_.reset();
                      canvas_.setNeedsDisplay();
                    });
  // The calls above may run other code, so the state is checked once more before success is
  // reported.
  return holds(after);
}

void AnnotationReveal::revealCommentSource(drawing::MarkId id, Authorization authorized, Completion completion) {
  if (!authorized || !completion) return;
  const OnceCompletion answer(std::move(completion));
  const Capture at = capture();
  const std::uint64_t t0 = at.token;
  const viewer::Box v0 = canvas_.viewport().visible();
  if (!(sourceGuard(at, t0, v0) && authorized() && sourceGuard(at, t0, v0))) return answer(false);
  const std::optional<std::uint64_t> index = canvas_.drawing().store().indexOf(id);
  if (!index) return answer(false);
  // A copy, because the mark goes on to the worker and must not depend on the store, which can
  // change meanwhile.
  const drawing::Mark mark = canvas_.drawing().store().marks()[*index];

  // Without a text anchor there is nothing to look up, so the mark's own bounds are revealed at
  // once. If that throws, dropping `answer` still delivers false.
  if (mark.tool != Tool::note || !mark.sourceAnchor) {
    if (!revealCurrentAnnotationOnPage(mark.page, mark.bounds, authorized)) return answer(false);
    // The reveal has advanced the token and scrolled, so both are read again; the values captured
    // at the start would fail the check.
    const std::uint64_t t1 = canvas_.tokens().sourceNavigation.value();
    const viewer::Box v1 = canvas_.viewport().visible();
    return answer(authorized() && sourceGuard(at, t1, v1));
  }

  // The anchored text is looked up again on the worker: the page text may have changed since the comment.
  GenerationToken& token = canvas_.tokens().sourceNavigation;
  // Advancing makes every navigation that holds an older token stale, and t1 lets a later one
  // cancel this lookup in the same way.
  const std::uint64_t t1 = token.advance();
  std::weak_ptr<const bool> alive = alive_;
  canvas_.worker()->async([this, alive, document = canvas_.document(), mark, cancel = token.cancellation(t1), t1, at,
                           v0, authorized = std::move(authorized), answer]() mutable {
    std::optional<TextBox> resolved;
    try {
      const PageText text = document->textSnapshot(mark.page, cancel);
      if (!cancel()) resolved = drawing::resolvePdfTextAnchor(text, *mark.sourceAnchor);
    } catch (const std::exception&) {
      // A failed lookup is not a failed navigation: with nothing resolved, the bounds stored in
      // the mark are used instead.
      resolved.reset();
    }
    // The host's blocks travel on to the main thread, and are released there.
    dispatchMain([this, alive, mark = std::move(mark), resolved, t1, at, v0, authorized = std::move(authorized),
                  answer = std::move(answer)] {
      // Tested on the main thread before any member is touched; the worker only carries `this`
      // along and never reads through it.
      if (alive.expired()) return answer(false);
      finishCommentSource(at, t1, v0, mark, resolved, authorized, [answer](bool value) { answer(value); });
    });
  });
}

// Runs on the main thread after the lookup. The visible box must still be the one from the start,
// so a user who has scrolled away in the meantime is not pulled back.
void AnnotationReveal::finishCommentSource(const Capture& at, std::uint64_t token, const viewer::Box& visible,
                                           const drawing::Mark& mark, const std::optional<TextBox>& resolved,
                                           const Authorization& authorized, const Completion& completion) {
  if (!(sourceGuard(at, token, visible) && authorized() && sourceGuard(at, token, visible))) return completion(false);
  bool revealed = false;
  try {
    revealed = revealCurrentAnnotationOnPage(mark.page, resolved.value_or(mark.bounds), authorized);
  } catch (const std::exception&) {
    revealed = false;
  }
  if (!revealed) return completion(false);
  // The reveal moved both the token and the view, so the remaining checks use fresh values.
  const std::uint64_t t2 = canvas_.tokens().sourceNavigation.value();
  const viewer::Box v2 = canvas_.viewport().visible();
  if (!(sourceGuard(at, t2, v2) && authorized() && sourceGuard(at, t2, v2))) return completion(false);
  canvas_.emitDiagnostic("source_anchor_navigation", {{"linked", resolved ? "true" : "false"}});
  // Emitting the diagnostic may run other code, hence one last check before the answer.
  completion(authorized() && sourceGuard(at, t2, v2));
}

// ---- Review Tape ------------------------------------------------------------------------------------------------

bool AnnotationReveal::previewReviewTape(drawing::MarkId id, bool revealed) {
  const drawing::Store& store = canvas_.drawing().store();
  const std::optional<std::uint64_t> index = store.indexOf(id);
  if (!index || store.marks()[*index].tool != Tool::tape) return false;
  if (busy() || (clipboardImageLoading && clipboardImageLoading())) return false;
  canvas_.drawingSelection().clear();
  // The bar stood for the selection just dropped.
  canvas_.selectionActions().update();
  if (!(reviewTape_ && reviewTape_->id == id)) reviewTape_ = store.marks()[*index];
  reviewTapeRevision_ = canvas_.drawingRevision();
  revealed_ = revealed;
  // Only the copy held here is changed; the mark in the store keeps its own state, so a preview is
  // not an edit of the drawing.
  reviewTape_->tapeRevealed = revealed;
  canvas_.setNeedsDisplay();
  canvas_.notifyStatus();
  return true;
}

void AnnotationReveal::clearReviewTape() {
  reviewTape_.reset();
  canvas_.setNeedsDisplay();
}

// Any edit ends the preview by itself: one made at revision 12 is inactive at 13, even though the
// copy is still held.
bool AnnotationReveal::reviewTapeActive() const {
  return reviewTape_.has_value() && reviewTapeRevision_ == canvas_.drawingRevision();
}

// ---- Emphasis ---------------------------------------------------------------------------------------------------

void AnnotationReveal::drawAnnotationFocus(QPainter& painter) const {
  if (!focus_) return;
  const viewer::Layout& layout = canvas_.viewport().layout();
  if (focus_->page < 0 || static_cast<std::size_t>(focus_->page) >= layout.pages.size()) return;
  const viewer::Box view = viewer::textBoxToView(layout.pages[static_cast<std::size_t>(focus_->page)],
                                                 canvas_.rotationForPage(focus_->page), focus_->box);
  QPainterPath ring;
  ring.addRoundedRect(QRectF(view.x, view.y, view.width, view.height)
                          .adjusted(-kFocusRingGrowth, -kFocusRingGrowth, kFocusRingGrowth, kFocusRingGrowth),
                      kFocusRingRadius, kFocusRingRadius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(QColor(0, 122, 255), kFocusRingWidth);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(ring);
  painter.restore();
}

void AnnotationReveal::documentShown() {
  focus_.reset();
  // Makes a pending timer stale, so it cannot clear a ring that is set later in the new document.
  ++focusRequest_;
  reviewTape_.reset();
}

}  // namespace tolvo_pdf::macos
