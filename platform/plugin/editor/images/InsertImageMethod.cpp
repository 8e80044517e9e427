// Placing image bytes from Dart on a page: decoded and budgeted on the worker against a private copy of the
// catalog, placed by the canvas on the main thread only while the document, its catalog and its drawings are
// still the ones the import was checked against.

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Error.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "platform/canvas/objects/ObjectHost.h"
#include "platform/canvas/render/ImageImport.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/document/AnnotationBudget.h"
#include "platform/plugin/editor/images/ImageLimits.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/save/EditorMoment.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {

namespace {

/// What the worker works on: copies taken on the main thread, never the editor's own state.
struct ImageImportJob {
  std::shared_ptr<const Bytes> bytes;
  std::int32_t page = 0;
  std::shared_ptr<drawing::PageCatalog> catalog;  ///< private, without history
  std::vector<PageSize> sourceSizes;
  std::string hash;
  // Outcome.
  std::shared_ptr<const ImageAsset> asset;
  std::optional<std::string> error;
};

/// The mark that stands for the new picture while the budgets are tested; the canvas builds the one it shows.
drawing::Mark trialMark(const ImageImportJob& job) {
  drawing::Mark mark;
  mark.tool = drawing::Tool::image;
  mark.page = job.page;
  mark.style = StrokeStyle{0, 0, 0, 1, 1, 0, 0, 0, 0};
  mark.smoothing = InkSmoothing::straight;
  mark.points = {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}};
  mark.bounds = {0.25, 0.25, 0.75, 0.75};
  mark.id = drawing::newMarkId();
  mark.image = job.asset;
  mark.imageCrop = {0, 0, 1, 1};
  return mark;
}

/// Decodes and proves that the document still holds the picture within every limit. Worker queue.
void importOnWorker(ImageImportJob& job) {
  job.asset = importImageDataWithinBudget(ByteSpan(*job.bytes), kInsertedImageBudget);
  std::vector<drawing::Mark> marks = job.catalog->project().marks;
  marks.push_back(trialMark(job));
  const bool standard = job.catalog->admission() == drawing::DrawingAdmission::standard;
  if (standard) TPValidateImageBudget(marks);
  job.catalog->replaceProjectedMarks(std::move(marks));
  if (standard) {
    drawing::AnnotationSnapshot snapshot{std::move(*job.catalog), std::nullopt, {}};
    // Only success counts: the bytes prove that the document still encodes within its limits.
    (void)drawing::encodeAnnotationSnapshot(snapshot, job.hash, job.sourceSizes, true);
  }
}

/// What the import was checked against.
struct ImportTarget {
  std::uint64_t generation = 0;
  std::uint64_t catalogRevision = 0;
  std::uint64_t drawingRevision = 0;
};

bool targetHolds(TPDesktopEditor& editor, const ImportTarget& target) {
  const EditorDocument& document = editor.document();
  if (document.generation != target.generation || document.suspended || document.closing) return false;
  if (document.owner == nullptr || document.owner->busy()) return false;
  const auto catalog = document.owner->catalog();
  return catalog != nullptr && catalog->revision() == target.catalogRevision &&
         editor.canvas().drawingRevision() == target.drawingRevision;
}

bool canvasHolds(TPGuardedCanvas& canvas, const std::shared_ptr<const ImageAsset>& asset) {
  for (const drawing::Mark& mark : canvas.drawingSnapshot()) {
    if (mark.image == asset) return true;
  }
  return false;
}

/// Places the checked picture and answers the call. Main thread.
void place(TPDesktopEditor& editor, const ImageImportJob& job, const ImportTarget& target, const FlutterResult& reply) {
  if (!targetHolds(editor, target)) {
    reply(TPError("Image target changed"));
    return;
  }
  TPGuardedCanvas& canvas = editor.canvas();
  const std::string earlierError = editor.document().error;
  // In the middle of what shows of the page, so that the person sees it whole; the page's middle when it shows
  // whole or not at all.
  if (!canvas.images().insertImageAsset(job.asset, job.page, insertionCenter(canvas.viewport(), job.page))) {
    reply(TPError("Image insertion rejected"));
    return;
  }
  // The editor takes the new mark into the catalog as the canvas announces it; the legacy budget may refuse it
  // there and revert the canvas, and then the call is answered with that budget's reason.
  if (!canvasHolds(canvas, job.asset)) {
    const std::string& reason = editor.document().error;
    reply(TPError(!reason.empty() && reason != earlierError ? reason : "Image insertion rejected"));
    return;
  }
  editor.scheduleSave();
  reply(editor.state());
}

}  // namespace

void insertImageMethod(TPDesktopEditor& editor, EditorCall& call) {
  EditorJobs& jobs = editor.jobs();
  const FlutterValue& bytes = call.options["bytes"];
  const bool admitted = bytes.isTypedData() && bytes.sharedData() != nullptr && !bytes.sharedData()->empty() &&
                        bytes.sharedData()->size() <= kMaxImageInputBytes;
  // Bytes that are refused still end the hand-off: an empty file must not keep the next choice out.
  if (!admitted) {
    jobs.imageHandoffPending = false;
    throw Error("Invalid image input");
  }
  // The page is range-checked before it is narrowed; a page the catalog lacks, and an absent page, are refused on
  // the worker. A host names the page the person sees by the state's "pageInView".
  const FlutterValue& page = call.options["page"];
  const double number = page.isNumber() ? page.doubleValue() : 0;
  const std::int32_t index =
      number >= 1 && number <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(number) - 1 : -1;

  const EditorDocument& document = editor.document();
  auto job = std::make_shared<ImageImportJob>();
  job->bytes = bytes.sharedData();
  job->page = index;
  job->catalog = std::make_shared<drawing::PageCatalog>(call.catalog->withoutHistory());
  job->sourceSizes = document.sourceSizes;
  job->hash = document.hash;
  const ImportTarget target{document.generation, call.catalog->revision(), editor.canvas().drawingRevision()};

  jobs.imageHandoffPending = false;
  ++jobs.mediaJobs;
  auto reply = std::make_shared<FlutterResult>(std::move(call.result));
  editor.onWorker(
      [job] {
        try {
          importOnWorker(*job);
        } catch (const std::exception& error) {
          job->error = error.what();
        }
      },
      [job, target, reply](TPDesktopEditor& later) {
        --later.jobs().mediaJobs;
        if (job->error) {
          (*reply)(TPError(*job->error));
          return;
        }
        try {
          place(later, *job, target, *reply);
        } catch (const std::exception& error) {
          (*reply)(TPError(error.what()));
        }
      },
      [reply] { (*reply)(TPError(kEditorDisposed)); });
}

}  // namespace tolvo_pdf::macos
