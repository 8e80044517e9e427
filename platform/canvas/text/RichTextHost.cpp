#include "platform/canvas/text/RichTextHost.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/StickyNote.h"
#include "core/drawing/store/Store.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"

namespace tolvo_pdf::macos {

namespace {

constexpr const char* kUnknownPreparation = "Unknown host text preparation exception";
constexpr const char* kUnknownFailure = "Unknown text preparation failure";
constexpr const char* kTransitionFailed = "Text transition callback failed: ";
constexpr const char* kUnknownHostException = "Unknown host exception";
constexpr const char* kUnknownFocus = "Unknown host status or focus exception";
constexpr const char* kUnknownAfterDispatch = "Unknown host status exception after dispatch";

QPointF widgetPoint(Point strip, Point origin) { return {strip.x - origin.x, strip.y - origin.y}; }

// The corners of a region of a page (points of a page of `size`) shown in `box`, in widget coordinates.
void regionCorners(const text::FlowRegion& r, PageSize size, const viewer::Box& box, int rotation, Point origin,
                   QPointF corners[4]) {
  const Point units[4] = {{r.x / size.width, r.y / size.height},
                          {(r.x + r.width) / size.width, r.y / size.height},
                          {(r.x + r.width) / size.width, (r.y + r.height) / size.height},
                          {r.x / size.width, (r.y + r.height) / size.height}};
  for (int k = 0; k < 4; ++k) corners[k] = widgetPoint(viewer::pageUnitToView(box, rotation, units[k]), origin);
}

}  // namespace

/// One commit's completion, run at most once. What it throws is turned into the drawing error, never passed on.
struct RichTextHost::Finisher {
  RichTextCompletion completion;
  std::weak_ptr<RichTextHost*> host;
  bool done = false;

  void finish(bool ok) {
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
    std::vector<std::shared_ptr<Finisher>> calls = std::move(waiting);
    waiting.clear();
    for (const auto& finisher : calls) finisher->finish(outcome());
  }
};

RichTextHost::RichTextHost(PDFCanvas& canvas) : canvas_(canvas), alive_(std::make_shared<RichTextHost*>(this)) {}

RichTextHost::~RichTextHost() {
  *alive_ = nullptr;
  if (overlay_) delete overlay_.data();
}

void RichTextHost::reportFailure(const std::string& message) {
  canvas_.drawing_.setError(message);
  try {
    canvas_.notifyStatus();
  } catch (...) {
    qWarning("TolvoPDF text status callback failed while reporting %s", message.c_str());
  }
}

bool RichTextHost::editorCurrent(TolvoPDFRichTextEditor* editor, std::uint64_t generation, std::uint64_t serial) const {
  return editor != nullptr && richTextEditor() == editor && canvas_.documentGeneration() == generation &&
         editorSerial_ == serial;
}

// ---- Opening ----------------------------------------------------------------------------------------------------

void RichTextHost::installOverlay(TolvoPDFRichTextOverlay& overlay, bool pageText) {
  if (presets_) overlay.setTextStylePresets(*presets_);
  overlay.setShowsToolbar(showsToolbar_);
  overlay.setParent(&canvas_);
  overlay.setGeometry(canvas_.rect());
  overlay.show();
  overlay.raise();
  layoutRichTextEditor();
  std::weak_ptr<RichTextHost*> weak = alive_;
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
    opened = overlay;
    ++editorSerial_;
    richDraft_ = mark;
    richRevision_ = canvas_.drawingRevision();
    richGeneration_ = generation;
    overlay_ = overlay;
    configureTextFavorites(*overlay);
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
    if (opened && overlay_.data() != opened) opened->deleteLater();
    return false;
  }
}

// ---- Placing ----------------------------------------------------------------------------------------------------

std::size_t RichTextHost::pageOfRegion(const drawing::PageTextRegion& region) const {
  require(presentation_ != nullptr, "Page text requires an attached catalog owner");
  return presentation_->indexOfPage(region.page);
}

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
  const QSizeF physical(std::hypot(s.width * (p1.x - p0.x), s.height * (p1.y - p0.y)),
                        std::hypot(s.width * (p3.x - p0.x), s.height * (p3.y - p0.y)));
  overlay_->placeAtCorners(corners, physical, visible);
}

void RichTextHost::layoutRichTextEditor() {
  if (!overlay_) return;
  const double width = canvas_.width(), height = canvas_.height();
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

// ---- Committing -------------------------------------------------------------------------------------------------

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
  finisher->finish(false);
}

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
    if (!given || !flowCommitCompletions_ || flowCommitCompletions_->waiting.size() >= kMaxWaitingTextCompletions) {
      finisher->finish(false);
      return false;
    }
    flowCommitCompletions_->waiting.push_back(finisher);
    return false;
  }
  std::shared_ptr<Batch> started;
  try {
    require(richRevision_ == canvas_.drawingRevision() && richGeneration_ == generation,
            "Document changed while text was being edited; cancel and reopen the text");
    if (flowDraft_) {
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
      const std::optional<drawing::MarkId> existing =
          flowExisting_ ? std::optional<drawing::MarkId>(flowDraft_->id) : std::nullopt;
      if (!flowAdded_.empty()) {
        require(static_cast<bool>(commitPageTextContinuation_), "This host cannot create continuation pages");
        const std::size_t last = pageOfRegion(flowDraft_->regions.back());
        std::optional<drawing::PageId> before;
        if (last + 1 < presentation_->pages().size()) before = presentation_->pages()[last + 1]->id;
        const double zoom = canvas_.zoom();
        const viewer::Box v = canvas_.viewport().visible();
        const std::optional<viewer::ZoomAnchor> anchor =
            viewer::captureZoomAnchor(interactionLayout(), v, {v.x + v.width / 2, v.y + v.height / 2});
        flowCommitPending_ = true;
        canvas_.drawing_.setError(std::nullopt);
        started = std::make_shared<Batch>();
        started->waiting.push_back(finisher);
        flowCommitCompletions_ = started;
        std::weak_ptr<RichTextHost*> weak = alive_;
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
        hook(existing, snapshot, flowDraft_->regions, flowAdded_, before, std::move(done));
        if (richTextEditor() == editor) {
          try {
            canvas_.notifyStatus();
          } catch (const std::exception& error) {
            reportFailure(error.what());
          } catch (...) {
            reportFailure(kUnknownAfterDispatch);
          }
        }
        return false;
      }
      changed = flowExisting_ ? !(snapshot == flowDraft_->text) : snapshot.plainText().size() != 0;
      if (changed) {
        require(static_cast<bool>(commitPageText_), "No page text document owner is attached");
        const CommitPageText hook = commitPageText_;
        const std::vector<drawing::PageTextRegion> regions = flowDraft_->regions;
        hook(existing, snapshot, regions);
      }
    } else {
      drawing::Mark mark = *richDraft_;
      const bool isNew = mark.id.isZero();
      changed = isNew ? snapshot.plainText().size() != 0 : !(snapshot == *mark.richText);
      if (changed) {
        mark.richText = std::make_shared<const text::RichText>(snapshot);
        drawing::Store& store = canvas_.drawing_.store();
        if (isNew) {
          store.insert({mark}, static_cast<std::size_t>(canvas_.pageCount()));
        } else {
          const std::optional<std::uint64_t> index = store.indexOf(mark.id);
          require(index.has_value(), "Text object no longer exists");
          store.update(*index, mark);
        }
        canvas_.drawing_.advanceRevision();
      }
    }
    finisher->finish(finishSynchronously(changed, generation));
    return true;
  } catch (const std::exception& error) {
    failCommit(finisher, started, generation, editor, error.what());
  } catch (...) {
    failCommit(finisher, started, generation, editor, kUnknownPreparation);
  }
  return false;
}

void RichTextHost::continuationDone(const std::shared_ptr<Batch>& batch, TolvoPDFRichTextEditor* editor,
                                    std::uint64_t generation, std::optional<viewer::ZoomAnchor> anchor, double zoom,
                                    const std::optional<std::string>& error) {
  if (batch->waiting.empty()) return;
  bool ok = false;
  const auto landed = [this, generation] {
    return !editingRichText() && canvas_.documentGeneration() == generation + 1;
  };
  if (richTextEditor() == editor && flowCommitCompletions_ == batch) {
    // The host answered while the editor stays open: it refused.
    flowCommitPending_ = false;
    canvas_.drawing_.setError(error);
    canvas_.notifyStatus();
  } else {
    ok = !error && landed();
    if (ok) {
      try {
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
  if (flowCommitCompletions_ == batch) flowCommitCompletions_.reset();
  batch->settle([&] { return ok && landed(); });
}

// ---- Closing ----------------------------------------------------------------------------------------------------

void RichTextHost::cancelRichTextEditing() {
  if (!overlay_) return;
  detachRichTextEditor();
  canvas_.setFocus(Qt::OtherFocusReason);
  canvas_.setNeedsDisplay();
  canvas_.notifyStatus();
}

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
    overlay->setParent(nullptr);
    overlay->deleteLater();
  }
  if (hadPapers) canvas_.layout_.restoreBaseLayout(std::move(*base));
  if (wasEditing) canvas_.setNeedsDisplay();
}

}  // namespace tolvo_pdf::macos
