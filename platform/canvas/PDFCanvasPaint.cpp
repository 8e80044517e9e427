#include "platform/canvas/PDFCanvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <exception>

#include "platform/canvas/CanvasNumbers.h"
#include "platform/canvas/GuardedHandler.h"
#include "platform/canvas/paint/PagePass.h"
#include "platform/canvas/paint/UnderlayKey.h"
#include "platform/canvas/pdftext/TextOverlays.h"
#include "platform/canvas/status/Diagnostics.h"

// The canvas's painting: what a repaint marks, a frame composed from the kept page content, the search hits over
// it and the live overlays, and the cells of page content handed out to the content queue between frames and
// taken back.

namespace tolvo_pdf::macos {

namespace {

QRectF toRect(const viewer::Box& b) { return {b.x, b.y, b.width, b.height}; }

}  // namespace

void PDFCanvas::setNeedsDisplayInRect(const viewer::Box& rect) {
  const Point origin = viewport_.origin();
  const QRectF widget(rect.x - origin.x, rect.y - origin.y, rect.width, rect.height);
  const QRect marked = widget.toAlignedRect().adjusted(-1, -1, 1, 1);
  buffer_.invalidate(marked);
  update(marked);
  if (callbacks_.displayChanged) callbacks_.displayChanged();
}

void PDFCanvas::setNeedsDisplay() {
  buffer_.invalidateAll();
  update();
  if (callbacks_.displayChanged) callbacks_.displayChanged();
}

void PDFCanvas::drawZoomDrawingOverlayInRect(QPainter& painter, const QRectF& target) {
  zoomTarget_.drawRegionOnto(painter, target, [this](QPainter& onto, const QRectF& region) {
    MarkPassInputs in = markInputs();
    in.liveInk = LiveInkTarget::zoomView;
    marks_.draw(onto, region, in);
  });
}

void PDFCanvas::drawRect(QPainter& painter, const QRectF& dirty) {
  const QRectF visible = toRect(viewport_.visible());
  painter.save();
  painter.setClipRect(dirty, Qt::IntersectClip);
  if (viewport_.layout().pages.empty()) {
    drawPages(painter, dirty, visible, viewport_, *tiles_);
  } else {
    MarkPassInputs in = markInputs();
    if (paintingViewport_) in.liveInk = LiveInkTarget::viewport;
    const bool measuring = static_cast<bool>(callbacks_.diagnosticEvent);
    const double started = measuring ? Clock::shared().now() : 0;
    const double ratio = painter.device()->devicePixelRatio();
    const ContentCache::Frame frame = contentFrame(in, ratio);
    bool tilesDrawn = content_.draw(painter, dirty, frame);
    if (content_.enabled())
      tilesDrawn = hitPass_.draw(painter, dirty, contentFrame(in, ratio, true), search_, content_) && tilesDrawn;
    marks_.drawOverlay(painter, dirty, in);
    reveal_.drawAnnotationFocus(painter);
    richTextGesture_.draw(painter, dirty);
    laser_.draw(painter, dirty);
    zoomTarget_.drawZoomTarget(painter, dirty);
    if (content_.hasWork()) scheduleContentBuild();
    if (measuring) {
      emitDiagnostic(
          "draw", {{"draw_ms", decimal((Clock::shared().now() - started) * 1000)}, {"draw_ok", flagText(tilesDrawn)}});
    }
    if (tiles_->awaitingSharpDraw() && tilesDrawn && dirty.contains(visible) && tiles_->sharpTilesReady()) {
      tiles_->clearAwaitingSharpDraw();
      emitDiagnostic("sharp_draw", {});
    }
  }
  painter.restore();
}

MarkPassInputs PDFCanvas::markInputs() {
  MarkPassInputs in{drawing_, selection_, gesture_, viewport_, {}, nullptr, &drawingSelection_};
  if (const auto& box = richText_.editedTextBox()) in.hiddenId = box->id;
  // A presentation without text paints nothing, and leaves page content free to be painted off the main thread.
  const auto& presentation = richText_.pageTextPresentation();
  if ((presentation && presentation->drawsAnything()) || !richText_.addedPapers().empty() ||
      richText_.editingPageText()) {
    in.underlay = [this](QPainter& painter, const QRectF& dirty) {
      richText_.drawPageTextPaper(painter, dirty);
      richText_.drawPageText(painter, dirty);
    };
    // While page text is edited its story is left out and its papers come and go with the text.
    in.liveUnderlay = richText_.editingPageText();
  }
  if (reveal_.reviewTapeActive()) in.reviewTape = &reveal_.reviewTape();
  if (notes_.noteGroupsVisible()) in.noteGroups = &notes_.noteGroupCounts();
  return in;
}

ContentCache::Frame PDFCanvas::contentFrame(const MarkPassInputs& in, double pixelRatio, bool hits) {
  const bool noteBadges = notes_.noteGroupsVisible() && !notes_.currentCoincidentNotes().empty();
  // The kept pixels hold no search hits, which are drawn over them where they lie; a base drawn live throughout
  // draws its hits with it.
  std::function<void(QPainter&, const QRectF&)> underlay;
  if (hits || !content_.enabled()) {
    underlay = [this](QPainter& onto, const QRectF& rect) {
      drawTextOverlays(onto, rect, viewport_, search_, sourceText_);
    };
  } else {
    underlay = [this](QPainter& onto, const QRectF&) { drawSelectedText(onto, viewport_, sourceText_); };
  }
  return {viewport_,
          *tiles_,
          marks_,
          in,
          toRect(viewport_.visible()),
          pixelRatio,
          std::move(underlay),
          underlayKey(sourceText_, noteBadges, drawing_.revision())};
}

void PDFCanvas::scheduleContentBuild() {
  if (contentBuildQueued_) return;
  contentBuildQueued_ = true;
  // Between frames, and never while ink is being laid down: the next event comes first.
  QPointer<PDFCanvas> self(this);
  dispatchMain([self] {
    if (!self) return;
    self->contentBuildQueued_ = false;
    try {
      if (self->hasActiveDrawing()) {
        self->content_.dropPending();
        return;
      }
      const MarkPassInputs in = self->markInputs();
      const ContentCache::Frame frame = self->contentFrame(in, self->devicePixelRatioF());
      for (ContentCellJob& job : self->content_.takeJobs(frame, kContentCellsInFlight)) self->buildContentCell(job);
      // What only this thread may paint, one cell a turn.
      if (self->content_.buildOne(frame)) self->scheduleContentBuild();
    } catch (const std::exception&) {
      self->content_.clear();
    }
  });
}

void PDFCanvas::buildContentCell(ContentCellJob& job) {
  // Page content has a queue of its own: the editor's worker answers saves, which must not wait for pixels.
  QPointer<PDFCanvas> self(this);
  contentWorker_->async([self, job = std::move(job), epoch = content_.epoch()] {
    ContentCellResult result;
    try {
      result = paintContentCell(job, *epoch);
    } catch (const std::exception&) {
      // Delivered without pixels: the cell is drawn live until a later frame builds it.
      result = {job.index, job.epoch, job.revision, {}, {}, true, {}};
    }
    if (result.image.isNull() && epoch->load() != job.epoch) return;  // stale: nothing waits for it
    dispatchMain([self, result = std::move(result)]() mutable {
      if (!self) return;
      try {
        const MarkPassInputs in = self->markInputs();
        self->content_.install(std::move(result), self->contentFrame(in, self->devicePixelRatioF()));
        if (self->content_.hasWork()) self->scheduleContentBuild();
      } catch (const std::exception&) {
        self->content_.clear();
      }
    });
  });
}

void PDFCanvas::paintEvent(QPaintEvent* event) {
  try {
    QPainter painter(this);
    const Point origin = viewport_.origin();
    paintingViewport_ = true;
    const auto painted = qScopeGuard([this] { paintingViewport_ = false; });
    buffer_.present(painter, event->region(), size(), devicePixelRatioF(), [&](QPainter& onBuffer, const QRectF& rect) {
      onBuffer.translate(-origin.x, -origin.y);
      drawRect(onBuffer, rect.translated(origin.x, origin.y));
    });
  } catch (const std::exception& error) {
    // A paint handler must not throw into Qt: what failed is shown as a render error.
    tiles_->setRenderError(std::string(error.what()));
  }
}

void PDFCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  guarded([&] {
    viewport_.resize(width(), height());
    layout_.viewportChanged();
    richText_.layoutRichTextEditor();
    actionBar_.update();
  });
}

}  // namespace tolvo_pdf::macos
