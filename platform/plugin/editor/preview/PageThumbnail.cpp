/*
 * Answers a request for a page preview with a PNG. The request captures the page, the document and
 * two catalog counters, the worker turns them into a raster, and the completion draws text and
 * marks over it and encodes the result. The stages share one RenderOutcome, which the worker fills
 * before the completion reads it. The completion drops a raster whose document or catalog has
 * changed meanwhile. A counter in the editor's jobs limits how many previews run together, so a
 * start that raises it must be matched by a completion that lowers it.
 */
#include <QPainter>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/base/Error.h"
#include "core/pdf/Document.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/navigation/NavigationMethods.h"
#include "platform/plugin/editor/preview/PageRaster.h"
#include "platform/plugin/editor/view/EditorViews.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {

namespace {

/// Previews prepared at one time; more are refused at once rather than queued.
constexpr std::uint64_t kMaxThumbnailJobs = 2;

/// What the request captured: the page and document as they were, and the counters that tell whether the
/// catalog still shows them when the raster comes back.
struct PreviewJob {
  // May be null: the worker's copy of the job carries none, and the text check in the request
  // allows for it.
  std::shared_ptr<const TolvoPDFPageTextPresentation> presentation;
  FlutterResult result;
  drawing::CatalogPagePtr page;
  std::shared_ptr<const Document> document;
  // Counts from zero, while the host's argument counts from one.
  std::uint64_t pageIndex = 0;
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;
};

/// The render stage's outcome: the raster, or the renderer's message.
struct RenderOutcome {
  std::shared_ptr<const Image> raster;
  // Read only when `raster` is null; the null raster, not this text, marks the failure.
  std::string failure;
};

void renderPreview(const PreviewJob& job, RenderOutcome& outcome) {
  try {
    require(job.document != nullptr, "Document access unavailable");
    // A page of 612 by 792 points gives 384 / 792, about 0.485; one of 200 by 300 would give 1.28
    // and is held at 1.
    const double scale = thumbnailScale(job.page->size);
    outcome.raster = std::make_shared<const Image>(job.document->render(
        static_cast<int>(job.pageIndex), scale, std::nullopt, static_cast<int>(job.page->rotation % 4)));
  } catch (const std::exception& error) {
    outcome.failure = error.what();
  }
}

// The revision belongs to the whole catalog, so a change to another page that moves it discards
// this preview too. The owner is tested for null before its catalog is asked for.
bool previewStale(TPDesktopEditor& editor, const PreviewJob& job) {
  const EditorDocument& document = editor.document();
  if (document.generation != job.generation || document.suspended || document.closing || document.owner == nullptr) {
    return true;
  }
  std::shared_ptr<const drawing::PageCatalog> catalog = document.owner->catalog();
  return catalog == nullptr || catalog->revision() != job.revision;
}

/// The raster with the page text and the marks drawn over it, at the raster's size, as PNG.
Bytes composePreview(const PreviewJob& job, const Image& raster) {
  QImage background = rgbaImage(raster);
  require(!background.isNull(), "Cannot allocate page preview");
  TPDesktopPreview preview;
  preview.page = job.page;
  preview.pageText = job.presentation;
  preview.pageIndex = job.pageIndex;
  preview.setBackground(std::move(background));
  preview.resize(raster.width, raster.height);

  QImage cached(raster.width, raster.height, QImage::Format_ARGB32_Premultiplied);
  require(!cached.isNull(), "Cannot prepare page preview");
  // A new QImage has undefined pixels, so it is filled before anything is painted over it.
  cached.fill(Qt::white);
  {
    // The inner block ends the painter before the image is read for encoding.
    QPainter painter(&cached);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, raster.width, raster.height);
    preview.draw(painter, bounds, bounds);
  }
  Bytes png = encodePng(cached);
  // An empty result means that encoding failed. Exactly 2,097,152 bytes still pass; one more is
  // refused.
  require(!png.empty() && png.size() <= kThumbnailPngBudget, "Page preview budget exceeded");
  return png;
}

void finishPreview(TPDesktopEditor& editor, const PreviewJob& job, const RenderOutcome& outcome) {
  // Given back before the first exit, so that a failed or stale preview frees its slot as well.
  --editor.jobs().thumbnailJobs;
  if (outcome.raster == nullptr) {
    job.result(TPError(outcome.failure));
    return;
  }
  if (previewStale(editor, job)) {
    job.result(codedError("thumbnail_stale", "Preview changed"));
    return;
  }
  try {
    job.result(FlutterValue::bytes(composePreview(job, *outcome.raster)));
  } catch (const std::exception& error) {
    job.result(TPError(error.what()));
  }
}

}  // namespace

void thumbnailMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& page = call.argument();
  require(TPInteger(page, 1, static_cast<double>(call.pages.size())), "Invalid preview page");
  // Page 3 of the request becomes index 2; the range check above keeps the subtraction from going
  // below zero.
  const auto index = static_cast<std::uint64_t>(integerOf(page) - 1);
  EditorJobs& jobs = editor.jobs();
  if (editor.document().owner->busy() || jobs.thumbnailJobs >= kMaxThumbnailJobs) {
    call.result(codedError("thumbnail_busy", "Preview busy"));
    return;
  }
  std::shared_ptr<const TolvoPDFPageTextPresentation> presentation = editor.canvas().pageTextPresentation();
  if (presentation != nullptr && presentation->failedTextOnPage(index)) {
    call.result(codedError("thumbnail_failed", "Preview unavailable"));
    return;
  }

  auto job = std::make_shared<const PreviewJob>(PreviewJob{std::move(presentation), call.result, call.pages[index],
                                                           editor.document().background, index,
                                                           editor.document().generation, call.catalog->revision()});
  auto outcome = std::make_shared<RenderOutcome>();
  // Raised after the last early return, so the refusals above have nothing to undo; finishPreview
  // lowers it.
  ++jobs.thumbnailJobs;
  // The worker's closure holds only the page, the document and the outcome; the presentation stays with the
  // completion, which runs on the main thread.
  editor.onWorker(
      [page = job->page, document = job->document, index, outcome] {
        // The counters stay 0 in this copy because rendering reads just the page, document and
        // index.
        renderPreview(PreviewJob{nullptr, {}, page, document, index}, *outcome);
      },
      [job, outcome](TPDesktopEditor& done) { finishPreview(done, *job, *outcome); },
      [result = call.result] { result(TPError(kEditorDisposed)); });
}

}  // namespace tolvo_pdf::macos
