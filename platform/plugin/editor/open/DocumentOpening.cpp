// "open": the checks and set-up on the main thread, the worker steps around the one synchronous hop that claims
// the document, the opening preview, and the hand-over to the canvas and the catalog controller.
#include <QKeyEvent>  // the editor header names event types it does not declare

#include <QImage>
#include <QLoggingCategory>
#include <chrono>
#include <exception>
#include <future>
#include <memory>

#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/EditorMessages.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/document/AnnotationBudget.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/open/EditorDataDirectory.h"
#include "platform/plugin/editor/open/OpenRequest.h"
#include "platform/plugin/editor/open/OpeningSteps.h"
#include "platform/plugin/editor/save/EditorCheckpoints.h"
#include "platform/plugin/editor/save/EditorMoment.h"
#include "platform/plugin/editor/view/EditorViews.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/plugin/storage/AnnotationSession.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"
#include "platform/system/channel/ChannelError.h"
#include "platform/system/channel/OpenArchives.h"
#include "platform/system/memory/FreedMemory.h"

namespace tolvo_pdf::macos {
namespace {

Q_LOGGING_CATEGORY(openingLog, "tolvopdf.opening")

using WeakEditor = std::weak_ptr<TPDesktopEditor>;

/// How long after the hand-over the memory that the opening freed goes back to the system: by then the first
/// page is drawn, and its scratch memory freed too.
constexpr std::chrono::milliseconds kReleaseAfterOpening{500};

/// What the synchronous hop found.
enum class Claim : std::uint8_t { claimed, cancelled, conflict };

/// Everything the hand-over gives to the main thread.
struct OpenedDocument {
  LoadedAnnotations loaded;
  OpenedSource source;
  OpeningPresentation presentation;
  std::vector<PrimedTile> firstView;  ///< the first view's tiles, rendered while the annotations loaded
};

void setUpOpening(TPDesktopEditor& editor, const OpenRequest& request) {
  EditorDocument& document = editor.document();
  document.objectMode = request.objectMode();
  document.captureAllowed = request.captureAllowed;
  editor.watermark().setLabel(request.watermarkLabel);
  document.member = request.member;
  document.ocrDocument = request.documentId;
  document.preview = request.preview;
  document.suspended = request.requiresReauthorization;
  editor.checkpoints().admission.setReadable(!document.suspended && !document.preview);
  document.opening = true;
  document.saveState = "loading";
  ++document.generation;
}

/// On the main thread, while the worker waits: is the opening still current, and may this editor hold the
/// document? Testing and claiming happen together here, so no two editors of the process ever write one document.
Claim claimDocument(TPDesktopEditor& editor, std::uint64_t generation, const OpenRequest& request,
                    const OpeningIdentity& identity) {
  EditorDocument& document = editor.document();
  if (document.generation != generation) return Claim::cancelled;
  std::set<std::string>& open = TPOpenArchives();
  if (!request.preview && open.contains(identity.archive.identity)) return Claim::conflict;
  document.hash = identity.hash;
  document.context = identity.archive.context;
  document.archiveURL = identity.archivePath;
  document.journalURL = identity.journalPath;
  if (!request.preview) {
    document.archiveKey = identity.archive.identity;
    open.insert(identity.archive.identity);
  }
  return Claim::claimed;
}

/// The one hop from the worker to the main thread. Nothing on the main thread waits for the worker, so it cannot
/// deadlock; a main queue that goes away unrun breaks the promise, and the opening fails.
Claim claimFromWorker(const WeakEditor& weak, std::uint64_t generation, const OpenRequest& request,
                      const OpeningIdentity& identity) {
  auto promise = std::make_shared<std::promise<Claim>>();
  std::future<Claim> claim = promise->get_future();
  dispatchMain([weak, generation, &request, &identity, promise] {
    auto editor = weak.lock();
    promise->set_value(editor ? claimDocument(*editor, generation, request, identity) : Claim::cancelled);
  });
  return claim.get();
}

/// The opening page in front of the canvas while the annotations load. Optional: any failure costs only it.
void showOpeningPage(TPDesktopEditor& editor, std::uint64_t generation, OpeningPage& opening) {
  const EditorDocument& document = editor.document();
  if (document.generation != generation || !document.opening || document.closing) return;
  try {
    QImage bitmap = openingBitmap(std::move(opening.image));
    if (bitmap.isNull()) return;
    std::vector<drawing::CatalogPage> pages{std::move(opening.page)};
    drawing::PageCatalog catalog(std::move(pages), {128, 67108864}, drawing::DrawingAdmission::complete);
    auto preview = std::make_unique<TPDesktopOpeningPreview>();
    preview->setGeometry(editor.rect());
    TPDesktopPreview& content = preview->content();
    content.page = catalog.pages().front();
    content.pageIndex = 0;
    content.pageText = std::make_shared<TolvoPDFPageTextPresentation>(catalog);
    content.setBackground(std::move(bitmap));
    preview->layoutContent();
    editor.setOpeningPagePreview(std::move(preview));
    editor.updatePresentation();
    editor.publish();
  } catch (const std::exception&) {
    qCInfo(openingLog) << "TolvoPDF optional opening preview unavailable";
  }
}

void previewFromWorker(const WeakEditor& weak, std::uint64_t generation, const OpenRequest& request,
                       const OpenedSource& source) {
  std::optional<OpeningPage> page;
  try {
    page = renderOpeningPage(request, source);
  } catch (const Error&) {
    qCInfo(openingLog) << "TolvoPDF opening uses complete admission";
    return;
  }
  if (!page) return;
  dispatchMain([weak, generation, page = std::make_shared<OpeningPage>(std::move(*page))] {
    if (auto editor = weak.lock()) showOpeningPage(*editor, generation, *page);
  });
}

/// The annotations' text draft goes back into the canvas when it can; otherwise it is kept as it came, shown but
/// not editable, and every checkpoint saves it unchanged until it is resolved.
void restoreDraft(TPDesktopEditor& editor, const drawing::AnnotationSnapshot& snapshot) {
  EditorDocument& document = editor.document();
  if (!snapshot.draft || document.preview) return;
  TPGuardedCanvas& canvas = editor.canvas();
  bool restored = false;
  try {
    restored = canvas.restoreTextDraft(*snapshot.draft, snapshot.catalog);
  } catch (const std::exception& failure) {
    // A draft that no longer fits is not a failed opening: the document opens, and the draft waits.
    qCInfo(openingLog) << "TolvoPDF keeps a text draft it cannot restore:" << failure.what();
  }
  if (restored) return;
  document.preservedDraft = snapshot.draft;
  canvas.retainUnavailableDraftPresentation();
}

/// Where a progressive opening jumps to once the document is shown.
struct OpeningJump {
  bool progressive = false;
  std::uint64_t page = 0;
};

void handOver(TPDesktopEditor& editor, std::uint64_t generation, OpeningJump jump, OpenedDocument opened,
              const FlutterResult& result) {
  EditorDocument& document = editor.document();
  if (document.generation != generation) {
    result(TPError("Opening cancelled"));
    return;
  }
  try {
    drawing::AnnotationSnapshot& snapshot = *opened.loaded.snapshot;
    document.source = opened.source.bytes;
    document.sourceSizes = opened.loaded.sourceSizes;
    editor.reviewedNotes().receipts = snapshot.receipts;
    document.background = opened.presentation.background;
    TPGuardedCanvas& canvas = editor.canvas();
    canvas.setDrawingAdmission(static_cast<std::uint32_t>(snapshot.catalog.admission()));
    canvas.primeTiles(opened.presentation.background, std::move(opened.firstView));
    canvas.showPreparedDocument(opened.presentation.background, opened.presentation.sizes,
                                std::move(*opened.presentation.drawings), opened.presentation.rotations);
    document.owner = PDFCatalogController::create(&canvas, snapshot.catalog, opened.source.bytes, "", editor.worker());
    document.owner->setChanged([weak = editor.weak()] {
      if (auto owner = weak.lock()) owner->catalogChanged();
    });
    document.owner->setBackgroundChanged(
        [weak = editor.weak()](std::shared_ptr<const Document> background, const drawing::CatalogProjection&) {
          // The editor only hands the background on to readers; it never changes it.
          if (auto owner = weak.lock()) owner->document().background = std::const_pointer_cast<Document>(background);
        });
    document.restored = opened.loaded.origin;
    document.saveState = "saved";
    document.error.clear();
    document.refusal.clear();
    canvas.setNavigationMode(document.preview);
    // After the mode: a draft that cannot be restored leaves the canvas navigating.
    restoreDraft(editor, snapshot);
    CanvasObservation& observed = editor.observation();
    TolvoPDFRichTextEditor* text = canvas.richTextEditor();
    observed.textEditor = canvas.richText().richTextEditorReference();
    observed.textRevision = text ? text->contentRevision() : 0;
    observed.catalogRevision = document.owner->catalog()->revision();
    observed.drawingRevision = canvas.drawingRevision();
    if (jump.progressive && static_cast<std::int64_t>(jump.page) < canvas.pageCount())
      canvas.goToPage(static_cast<std::int64_t>(jump.page));
    editor.setOpeningPagePreview(nullptr);
    document.opening = false;
    editor.updatePresentation();
    editor.updateInteractionBlock();
    // Annotations adopted from elsewhere, or added from the legacy format, are written back soon.
    if (opened.loaded.origin == "remote" || opened.loaded.additionsApplied) editor.scheduleSave();
    result(editor.state());
    editor.publish();
  } catch (const std::exception& failure) {
    editor.closeSession();
    result(TPError(failure.what()));
  }
}

void failOpening(const WeakEditor& weak, std::uint64_t generation, std::string message, const FlutterResult& result) {
  dispatchMain([weak, generation, message = std::move(message), result] {
    if (auto editor = weak.lock()) {
      if (editor->document().generation == generation) editor->closeSession();
      result(TPError(message));
    } else {
      result(TPError(kEditorDisposed));
    }
  });
}

/// What the opening read, decoded and copied on its way is freed once it is handed over, and for a large document it
/// is far more than the document keeps. While the document is still shown a moment later, the worker hands that
/// memory back to the system; a document closed meanwhile leaves it to what comes next, most often another opening
/// that would only take it back.
void releaseOpeningMemory(const WeakEditor& weak, std::uint64_t generation) {
  dispatchMainAfter(kReleaseAfterOpening, [weak, generation] {
    auto editor = weak.lock();
    if (!editor || editor->document().generation != generation || editor->document().closing) return;
    editor->worker()->async(releaseFreedMemory);
  });
}

/// The worker steps, in order; the first failure ends them.
void runOpening(const WeakEditor& weak, std::uint64_t generation, const OpenRequest& request,
                const std::string& dataDirectory, const std::shared_ptr<TileForecast>& forecast,
                const FlutterResult& result) {
  OpeningIdentity identity = identifyOpening(request, dataDirectory);
  switch (claimFromWorker(weak, generation, request, identity)) {
    case Claim::cancelled: throw Error("Opening cancelled");
    case Claim::conflict: throw Error("Document already open in another editor");
    case Claim::claimed: break;
  }
  OpenedDocument opened;
  opened.source = openSource(request);
  // Most catalogs show the source's own pages unturned: their first view is rendered while the annotations load.
  forecast->start(opened.source.document, opened.source.sizes, std::vector<int>(opened.source.sizes.size(), 0));
  drawing::AnnotationSnapshot fresh = freshSnapshot(identity.hash, opened.source.sizes);
  if (request.progressive && request.objectMode()) previewFromWorker(weak, generation, request, opened.source);
  opened.loaded = loadAnnotations(request, identity, opened.source, std::move(fresh));
  // What reading the annotations decoded and copied on its way is free by now, between what they keep in the
  // allocator's heaps, where the presentation and the first view take back only part of it: handed back before they
  // are built, it stays out of the opening's peak. That takes a few milliseconds of the opening's time.
  releaseFreedMemory();
  if (!request.objectMode() && !request.preview)
    TPValidateAnnotationBudget(opened.loaded.snapshot->catalog.project().marks);
  opened.presentation =
      prepareOpeningPresentation(*opened.loaded.snapshot, opened.source, opened.loaded.sourceSizes, identity.hash);
  opened.firstView =
      forecast->take(opened.presentation.background, opened.presentation.sizes, opened.presentation.rotations);
  auto handed = std::make_shared<OpenedDocument>(std::move(opened));
  // The request, and the storage session it holds, stay with the worker: the session is let go only there.
  OpeningJump jump{request.progressive, request.openingPage};
  dispatchMain([weak, generation, jump, handed, result] {
    if (auto editor = weak.lock()) {
      handOver(*editor, generation, jump, std::move(*handed), result);
      releaseOpeningMemory(weak, generation);
    } else {
      result(TPError(kEditorDisposed));
    }
  });
}

}  // namespace

void TPDesktopEditor::open(const FlutterValue& arguments, FlutterResult result) {
  OpenRequest request = checkOpenRequest(arguments, document_);
  setUpOpening(*this, request);
  std::uint64_t generation = document_.generation;
  worker_->async([weak = weak(), generation, request = std::move(request), dataDirectory = editorDataDirectory(),
                  forecast = canvas().tileForecast(), result = std::move(result)] {
    try {
      runOpening(weak, generation, request, dataDirectory, forecast, result);
    } catch (const std::exception& failure) {
      failOpening(weak, generation, failure.what(), result);
    } catch (...) {
      failOpening(weak, generation, kInvalidEditorCommand, result);
    }
  });
}

void openMethod(TPDesktopEditor& editor, EditorCall& call) { editor.open(call.options, call.result); }

}  // namespace tolvo_pdf::macos
