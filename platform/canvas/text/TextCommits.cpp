// Committing the open rich-text edit: text boxes into the canvas's store, page text through the catalog owner's
// hooks, and the completions that wait for a commit in flight.

#include <QtGlobal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Error.h"
#include "core/drawing/store/Store.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/canvas/text/RichTextHost.h"

namespace tolvo_pdf::macos {

namespace {

// Fallback texts for thrown objects that are not std::exception, or whose message is empty;
// kTransitionFailed is a prefix for the actual reason.
constexpr const char* kUnknownPreparation = "Unknown host text preparation exception";
constexpr const char* kUnknownFailure = "Unknown text preparation failure";
constexpr const char* kTransitionFailed = "Text transition callback failed: ";
constexpr const char* kUnknownHostException = "Unknown host exception";
constexpr const char* kUnknownFocus = "Unknown host status or focus exception";
constexpr const char* kUnknownAfterDispatch = "Unknown host status exception after dispatch";

}  // namespace

/// One commit's completion, run at most once. What it throws is turned into the drawing error, never passed on.
struct RichTextHost::Finisher {
  RichTextCompletion completion;
  std::weak_ptr<RichTextHost*> host;
  bool done = false;

  void finish(bool ok) {
    // The flag is set before the completion runs, so a completion that leads back here is not run
    // twice. Moving it to a local also releases its captures when this call ends.
    if (done) return;
    done = true;
    if (!completion) return;
    RichTextCompletion run = std::move(completion);
    std::string failure;
    try {
      run(ok);
      return;
    } catch (const std::exception& error) {
      failure = std::string(kTransitionFailed) + error.what();
    } catch (...) {
      failure = std::string(kTransitionFailed) + kUnknownHostException;
    }
    // Locked only after the completion has run, because the completion may have destroyed the
    // host. The failure then goes to the log instead of the canvas.
    const std::shared_ptr<RichTextHost*> alive = host.lock();
    if (alive && *alive) {
      (*alive)->reportFailure(failure);
    } else {
      qWarning("%s", failure.c_str());
    }
  }
};

/// The completions that wait for one page-text commit in flight.
struct RichTextHost::Batch {
  std::vector<std::shared_ptr<Finisher>> waiting;

  /// Empties the batch, then answers each completion; `outcome` is asked again before each call.
  void settle(const std::function<bool()>& outcome) {
    // The list is taken out first, so a re-entrant settle finds nothing left to answer. Asking for
    // the outcome each time matters when one completion opens a new edit: those after it can then
    // be told false.
    std::vector<std::shared_ptr<Finisher>> calls = std::move(waiting);
    waiting.clear();
    for (const auto& finisher : calls) finisher->finish(outcome());
  }
};

void RichTextHost::reportFailure(const std::string& message) {
  // Set before the status call so that the message stands even if that call throws. The exception
  // is swallowed because this runs inside other error handling.
  canvas_.drawing_.setError(message);
  try {
    canvas_.notifyStatus();
  } catch (...) {
    qWarning("TolvoPDF text status callback failed while reporting %s", message.c_str());
  }
}

// Closes the edit before publishing, so observers see the result with no editor open. The returned
// outcome is false if those notifications opened another edit or changed the document, even though
// the commit itself went through.
bool RichTextHost::finishSynchronously(bool changed, std::uint64_t generation) {
  detachRichTextEditor();
  canvas_.drawing_.setError(std::nullopt);
  canvas_.setFocus(Qt::OtherFocusReason);
  canvas_.setNeedsDisplay();
  if (changed) {
    canvas_.publishDrawing();
  } else {
    canvas_.notifyStatus();
  }
  return canvas_.documentGeneration() == generation && !editingRichText();
}

void RichTextHost::failCommit(const std::shared_ptr<Finisher>& finisher, const std::shared_ptr<Batch>& started,
                              std::uint64_t generation, TolvoPDFRichTextEditor* editor, const std::string& message) {
  // The error is shown only if the document, the editor and any batch are still those of the
  // failed commit. The editor is left open, and clearing the pending flag lets the user try again.
  const bool counts = canvas_.documentGeneration() == generation && richTextEditor() == editor &&
                      (!started || flowCommitCompletions_ == started);
  if (counts) {
    flowCommitPending_ = false;
    reportFailure(message.empty() ? kUnknownFailure : message);
  }
  if (started) {
    if (flowCommitCompletions_ == started) flowCommitCompletions_.reset();
    started->settle([] { return false; });
  }
  // Answers a failure that came before a batch existed. If the finisher was already settled with
  // the batch, its done flag makes this a no-op.
  finisher->finish(false);
}

// Three paths: with no edit it succeeds at once, with a commit in flight it joins the waiting
// batch, and otherwise it commits now or hands over to the catalog owner. False can therefore mean
// "not finished yet" as well as "failed"; the completion tells which.
bool RichTextHost::commitRichTextEditing(RichTextCompletion completion) {
  const std::uint64_t generation = canvas_.documentGeneration();
  TolvoPDFRichTextEditor* editor = richTextEditor();
  const bool given = static_cast<bool>(completion);
  auto finisher = std::make_shared<Finisher>(Finisher{std::move(completion), alive_});
  if (!overlay_) {
    finisher->finish(canvas_.documentGeneration() == generation && !editingRichText());
    return true;
  }
  if (flowCommitPending_) {
    // A caller without a completion has nothing to wait with and gets false. The starting commit
    // occupies one of the 64 places, so 63 more can join.
    if (!given || !flowCommitCompletions_ || flowCommitCompletions_->waiting.size() >= kMaxWaitingTextCompletions) {
      finisher->finish(false);
      return false;
    }
    flowCommitCompletions_->waiting.push_back(finisher);
    return false;
  }
  std::shared_ptr<Batch> started;
  try {
    // An edit opened at revision 7 is refused once the canvas is at 8. The text stays open with
    // the message, so it can still be copied out.
    require(richRevision_ == canvas_.drawingRevision() && richGeneration_ == generation,
            "Document changed while text was being edited; cancel and reopen the text");
    if (flowDraft_) {
      // Reflow is queued after a change and may not have run yet. It is brought up to date here
      // because the number of papers decides the path below, and the edit is checked again in case
      // the reflow ended it.
      updatePageTextLayout();
      if (richTextEditor() != editor || richRevision_ != canvas_.drawingRevision() ||
          canvas_.documentGeneration() != generation) {
        finisher->finish(false);
        return false;
      }
    }
    const text::RichText snapshot = editor ? editor->snapshot() : text::RichText();
    bool changed = false;
    if (flowDraft_) {
      require(!editor->hasPageOverflow(), "Text needs more page space than this host supports");
      if (!flowAdded_.empty()) {
        commitOverPapers(snapshot, finisher, editor, generation, started);
        return false;
      }
      changed = commitPageTextInPlace(snapshot);
    } else {
      changed = commitTextBox(snapshot);
    }
    // The edit is closed before the completion runs, since the argument is evaluated first; the
    // completion may open another edit.
    finisher->finish(finishSynchronously(changed, generation));
    return true;
  } catch (const std::exception& error) {
    failCommit(finisher, started, generation, editor, error.what());
  } catch (...) {
    failCommit(finisher, started, generation, editor, kUnknownPreparation);
  }
  return false;
}

std::optional<drawing::MarkId> RichTextHost::editedStoryId() const {
  return flowExisting_ ? std::optional<drawing::MarkId>(flowDraft_->id) : std::nullopt;
}

bool RichTextHost::commitTextBox(const text::RichText& snapshot) {
  drawing::Mark mark = *richDraft_;
  const bool isNew = mark.id.isZero();
  // A new box with no text never enters the store. A stored box emptied by the user counts as
  // changed and is updated, not removed.
  const bool changed = isNew ? snapshot.plainText().size() != 0 : !(snapshot == *mark.richText);
  if (!changed) return false;
  mark.richText = std::make_shared<const text::RichText>(snapshot);
  drawing::Store& store = canvas_.drawing_.store();
  if (isNew) {
    store.insert({mark}, static_cast<std::size_t>(canvas_.pageCount()));
  } else {
    // Looked up again by id, because the mark's position in the store is not kept with the draft.
    // The revision advances only after the store has taken the mark.
    const std::optional<std::uint64_t> index = store.indexOf(mark.id);
    require(index.has_value(), "Text object no longer exists");
    store.update(*index, mark);
  }
  canvas_.drawing_.advanceRevision();
  return true;
}

bool RichTextHost::commitPageTextInPlace(const text::RichText& snapshot) {
  const bool changed = flowExisting_ ? !(snapshot == flowDraft_->text) : snapshot.plainText().size() != 0;
  if (!changed) return false;
  require(static_cast<bool>(commitPageText_), "No page text document owner is attached");
  // The hook and the regions are copied because adopting the new presentation ends the edit and
  // resets flowDraft_ while the hook is still running.
  const CommitPageText hook = commitPageText_;
  const std::vector<drawing::PageTextRegion> regions = flowDraft_->regions;
  hook(editedStoryId(), snapshot, regions);
  return true;
}

void RichTextHost::commitOverPapers(const text::RichText& snapshot, const std::shared_ptr<Finisher>& finisher,
                                    TolvoPDFRichTextEditor* editor, std::uint64_t generation,
                                    std::shared_ptr<Batch>& started) {
  require(static_cast<bool>(commitPageTextContinuation_), "This host cannot create continuation pages");
  const std::size_t last = pageOfRegion(flowDraft_->regions.back());
  std::optional<drawing::PageId> before;
  // With the story ending on page index 4 of 6, the papers go before page 5; ending on index 5
  // there is no next page, and none means the end.
  if (last + 1 < presentation_->pages().size()) before = presentation_->pages()[last + 1]->id;
  // The place is taken now and zoomed back to once the document with the new papers is shown.
  const double zoom = canvas_.zoom();
  const viewer::Box v = canvas_.viewport().visible();
  // Anchors the middle of the visible area: a box at (0, 400) of 800 by 600 gives (400, 700). The
  // layout with papers as real pages is used, to match the document that will follow.
  const std::optional<viewer::ZoomAnchor> anchor =
      viewer::captureZoomAnchor(interactionLayout(), v, {v.x + v.width / 2, v.y + v.height / 2});
  // The pending state and the batch are in place before the hook runs, so an early answer or a
  // second commit from inside it finds them.
  flowCommitPending_ = true;
  canvas_.drawing_.setError(std::nullopt);
  started = std::make_shared<Batch>();
  started->waiting.push_back(finisher);
  flowCommitCompletions_ = started;
  std::weak_ptr<RichTextHost*> weak = alive_;
  // Holds the batch itself, so the waiting completions are answered even after the edit is
  // detached or the host is gone. The editor pointer is only compared, not dereferenced.
  PageTextCommitDone done = [weak, batch = started, editor, generation, anchor,
                             zoom](const std::optional<std::string>& error) {
    const auto alive = weak.lock();
    if (!alive || !*alive) {
      batch->settle([] { return false; });
      return;
    }
    (*alive)->continuationDone(batch, editor, generation, anchor, zoom, error);
  };
  const CommitPageTextContinuation hook = commitPageTextContinuation_;
  hook(editedStoryId(), snapshot, flowDraft_->regions, flowAdded_, before, std::move(done));
  // The commit is already dispatched, so a throwing status call is reported here. Passed on, it
  // would reach failCommit and answer the batch with false while the owner may still succeed.
  if (richTextEditor() == editor) {
    try {
      canvas_.notifyStatus();
    } catch (const std::exception& error) {
      reportFailure(error.what());
    } catch (...) {
      reportFailure(kUnknownAfterDispatch);
    }
  }
}

void RichTextHost::continuationDone(const std::shared_ptr<Batch>& batch, TolvoPDFRichTextEditor* editor,
                                    std::uint64_t generation, std::optional<viewer::ZoomAnchor> anchor, double zoom,
                                    const std::optional<std::string>& error) {
  // An empty batch has already been answered, so a repeated reply is ignored.
  if (batch->waiting.empty()) return;
  bool ok = false;
  const auto landed = [this, generation] {
    // Exactly one step is expected: a commit started at generation 5 must land at 6. A 7 means yet
    // another document has been shown.
    return !editingRichText() && canvas_.documentGeneration() == generation + 1;
  };
  // The batch is compared too, because a newer editor could reuse the old address; detaching drops
  // the batch, so the pair cannot match by accident.
  if (richTextEditor() == editor && flowCommitCompletions_ == batch) {
    // The host answered while the editor stays open: it refused.
    flowCommitPending_ = false;
    canvas_.drawing_.setError(error);
    canvas_.notifyStatus();
  } else {
    ok = !error && landed();
    if (ok) {
      try {
        // The anchor is used only if its page exists in the new document. Zooming and focusing can
        // run other code, hence the second landed() check after them.
        if (anchor && anchor->page < static_cast<std::uint64_t>(canvas_.pageCount())) canvas_.zoomTo(zoom, anchor);
        canvas_.setFocus(Qt::OtherFocusReason);
        ok = landed();
      } catch (const std::exception& failure) {
        reportFailure(failure.what());
        ok = false;
      } catch (...) {
        reportFailure(kUnknownFocus);
        ok = false;
      }
    }
  }
  // Released before settling, so a completion that starts another commit installs its own batch
  // without this call clearing it.
  if (flowCommitCompletions_ == batch) flowCommitCompletions_.reset();
  batch->settle([&] { return ok && landed(); });
}

}  // namespace tolvo_pdf::macos
