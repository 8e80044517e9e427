/*
 * Renders the current page to a PNG for OCR and later reveals a line found in it. A request
 * captures the page, document and counters, the worker renders from those alone, and the
 * completion compares them with the editor again before it issues a navigation token. A reveal is
 * accepted only with that token and while generation, revision, policy epoch and page are
 * unchanged. `rasterBusy` admits one raster at a time and is cleared on completion, whatever the
 * outcome.
 */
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
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {

namespace {

/// The largest epoch or revision the host can name: 2^53 - 1, exact in a double.
constexpr double kMaxExpectedCounter = 9007199254740991.0;
constexpr char kOcrPageChanged[] = "OCR page changed";
constexpr char kOcrSourceChanged[] = "OCR result source changed";

/// What the request captured: the page and document it rasterises, and what must still hold when the raster
/// comes back for its lines to be revealed later.
struct RasterJob {
  FlutterValue key;
  FlutterResult result;
  // Shared ownership keeps the page alive for the worker even if the catalog moves on meanwhile.
  drawing::CatalogPagePtr page;
  std::shared_ptr<const Document> document;
  std::uint64_t pageIndex = 0;
  // The document generation, policy epoch and catalog revision at the time of the request; a
  // change in one of them makes the raster stale.
  std::uint64_t generation = 0;
  std::uint64_t policyEpoch = 0;
  std::uint64_t revision = 0;
};

// Filled by the worker and read by the completion. A present `png` is the sign of success, and the
// sizes count only with it.
struct RasterOutcome {
  std::optional<Bytes> png;
  int width = 0;
  int height = 0;
};

/// The key by which the host files the raster and the text read from it: the document's scope, revision and page.
FlutterValue sourceKey(const EditorDocument& document, const drawing::CatalogPage& page) {
  // `sourceRevision` is the document's hash, not the catalog revision, so the key does not change
  // when only the catalog revision does.
  return mapOf({{"accountScope", document.member},
                {"documentId", document.ocrDocument},
                {"sourceRevision", document.hash},
                {"pageId", TPAnnotationId(page.id)}});
}

// The copy block taken on entering the selection tool is left out, unlike in `sourceTextBlocked`.
bool policyBlocksOcr(TPDesktopEditor& editor) {
  const TPGuardedCanvas& canvas = editor.canvas();
  return canvas.blocksSourceTextSelection() || canvas.blocksSourceTextCopy();
}

/// Renders the page unrotated and encodes it within budget. Any failure leaves `outcome` without a PNG: the host
/// hears only that the raster could not be made.
void renderRaster(const drawing::CatalogPage& page, const std::shared_ptr<const Document>& document,
                  std::uint64_t index, RasterOutcome& outcome) {
  try {
    // Throws on unusable page geometry, so it has to stand inside the `try`.
    const double scale = ocrRasterScale(page.size);
    require(document != nullptr, "Document access unavailable");
    const Image raster = document->render(static_cast<int>(index), scale, std::nullopt, 0);
    QImage image = rgbaImage(raster);
    require(!image.isNull(), "Cannot allocate OCR raster");
    Bytes png = encodePng(image);
    // `encodePng` reports failure by empty bytes, which are refused here together with a PNG over
    // the budget.
    require(!png.empty() && png.size() <= kOcrPngBudget, "OCR raster exceeds budget");
    outcome.png = std::move(png);
    outcome.width = raster.width;
    outcome.height = raster.height;
  } catch (const std::exception&) {
    outcome.png.reset();
  }
}

// Tests the owner for null before asking it for the catalog. Besides the captured counters, the
// user must still be on the page and the policy must still allow OCR.
bool rasterStale(TPDesktopEditor& editor, const RasterJob& job) {
  const EditorDocument& document = editor.document();
  if (document.generation != job.generation || editor.textPolicy().epoch != job.policyEpoch || document.suspended ||
      document.closing || document.owner == nullptr) {
    return true;
  }
  std::shared_ptr<const drawing::PageCatalog> catalog = document.owner->catalog();
  if (catalog == nullptr || catalog->revision() != job.revision) return true;
  return static_cast<std::uint64_t>(editor.canvas().currentPage()) != job.pageIndex || policyBlocksOcr(editor);
}

void finishRaster(TPDesktopEditor& editor, const RasterJob& job, RasterOutcome& outcome) {
  OcrNavigation& ocr = editor.ocr();
  // Cleared before the early returns, so a failed or stale raster does not block the next request.
  ocr.rasterBusy = false;
  if (!outcome.png.has_value()) {
    job.result(codedError("ocr_raster_failed", "Could not prepare OCR page"));
    return;
  }
  if (rasterStale(editor, job)) {
    job.result(codedError("ocr_stale", kOcrPageChanged));
    return;
  }
  // Issued only for a raster that is delivered. The token and the captured counters are stored
  // together, since `revealOcrLineMethod` checks them as one set.
  ocr.token = newResultToken();
  ocr.generation = job.generation;
  ocr.revision = job.revision;
  ocr.policy = job.policyEpoch;
  ocr.page = job.pageIndex;
  job.result(mapOf({{"key", job.key},
                    {"navigationToken", ocr.token},
                    {"png", FlutterValue::bytes(std::move(*outcome.png))},
                    {"width", outcome.width},
                    {"height", outcome.height}}));
}

}  // namespace

void ocrRasterMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& options = call.options;
  const FlutterValue& page = options["page"];
  require(call.argument().isMap() && TPInteger(page, 1, static_cast<double>(call.pages.size())) &&
              TPInteger(options["expectedEpoch"], 0, kMaxExpectedCounter) &&
              TPInteger(options["expectedRevision"], 0, kMaxExpectedCounter),
          "Invalid OCR page");
  const EditorDocument& document = editor.document();
  // These checks run again when the raster returns, as the policy can change while the worker
  // renders.
  require(!document.preview && !policyBlocksOcr(editor), "OCR is disabled by host text policy");
  OcrNavigation& ocr = editor.ocr();
  require(!document.owner->busy() && !ocr.rasterBusy, "OCR raster is busy");
  // The host counts pages from 1 and the catalog from 0: page 3 becomes index 2. The range check
  // above rules out page 0, which would wrap around in the unsigned index.
  const auto index = static_cast<std::uint64_t>(integerOf(page) - 1);
  const std::uint64_t revision = call.catalog->revision();
  // Only the page the user is looking at, as the host last saw it, is rasterised.
  require(static_cast<std::uint64_t>(integerOf(options["expectedEpoch"])) == document.generation &&
              static_cast<std::uint64_t>(integerOf(options["expectedRevision"])) == revision &&
              static_cast<std::uint64_t>(editor.canvas().currentPage()) == index,
          kOcrPageChanged);

  // Holds copies and shared pointers, so the worker needs nothing from the editor.
  auto job = std::make_shared<const RasterJob>(RasterJob{sourceKey(document, *call.pages[index]), call.result,
                                                         call.pages[index], document.background, index,
                                                         document.generation, editor.textPolicy().epoch, revision});
  auto outcome = std::make_shared<RasterOutcome>();
  // Withdraws the previous raster's token at once, so its lines cannot be revealed while this one
  // is being made, nor afterwards if it fails.
  ocr.token.clear();
  ocr.rasterBusy = true;
  // The first function renders on the worker, the second replies from the outcome they share, and
  // the third answers the host when the editor is disposed of instead.
  editor.onWorker(
      [page = job->page, raster = job->document, index, outcome] { renderRaster(*page, raster, index, *outcome); },
      [job, outcome](TPDesktopEditor& done) { finishRaster(done, *job, *outcome); },
      [result = call.result] { result(TPError(kEditorDisposed)); });
}

void revealOcrLineMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& argument = call.argument();
  const OcrNavigation& ocr = editor.ocr();
  const EditorDocument& document = editor.document();
  TPGuardedCanvas& canvas = editor.canvas();
  const FlutterValue& token = argument["token"];
  // The stored token is empty while no raster is valid, so it is tested for that first; otherwise
  // an empty token from the host would match it.
  require(argument.isMap() && token.isString() && !ocr.token.empty() && token.string() == ocr.token &&
              !document.preview && !document.owner->busy() && !canvas.hasActiveDrawing() && !policyBlocksOcr(editor) &&
              document.generation == ocr.generation && call.catalog->revision() == ocr.revision &&
              editor.textPolicy().epoch == ocr.policy && ocr.page < call.pages.size() &&
              static_cast<std::uint64_t>(canvas.currentPage()) == ocr.page,
          kOcrSourceChanged);

  const FlutterValue& bounds = argument["bounds"];
  TPArrayNumbers(bounds, 4);
  const FlutterValue::List& edges = bounds.list();
  const TextBox box{edges[0].doubleValue(), edges[1].doubleValue(), edges[2].doubleValue(), edges[3].doubleValue()};
  // A box without width or height is refused, and so is one with a NaN edge, because comparisons
  // with NaN are false.
  require(box.right > box.left && box.bottom > box.top, "Invalid OCR result bounds");
  // The token is not used up: further lines of the same raster can be revealed until the state
  // changes or a new raster starts.
  canvas.reveal().revealAnnotationOnPage(static_cast<std::int64_t>(ocr.page), box);
  call.result(editor.state());
}

}  // namespace tolvo_pdf::macos
