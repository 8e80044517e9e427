/*
 * Does the worker's share of an opening, as steps that runOpening calls in order. identifyOpening
 * settles the hash, archive identity and recovery paths that the claim needs; openSource then
 * supplies the document and page sizes against which annotations are decoded. loadAnnotations
 * takes them from the prepared session or from the legacy sources, and prepareOpeningPresentation
 * turns the snapshot into a background, page geometry and a store of marks. renderOpeningPage and
 * openingBitmap serve only the optional early preview. Failures leave as exceptions, except where
 * a preview can simply be left out.
 */
#include "platform/plugin/editor/open/OpeningSteps.h"

#include <algorithm>
#include <bit>
#include <span>

#include "core/archive/catalog/CompositionSources.h"
#include "core/store/snapshot/ReviewedNotes.h"
#include "platform/plugin/storage/AnnotationSession.h"
#include "platform/plugin/storage/RecoveryFile.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {
namespace {

using drawing::AnnotationSnapshot;
using drawing::SourceGeometryPrecision;

constexpr drawing::CatalogHistoryLimits kHistoryLimits{128, 67108864};
constexpr int kMaxPageCount = 10000;
constexpr std::size_t kMaxPreviewMarks = 500;
constexpr std::size_t kMaxPreviewPoints = 20000;
constexpr double kPreviewLongSide = 1600;
constexpr double kMaxPreviewScale = 2;

// A view, not a copy: the shared buffer must outlive it. Null and empty buffers give the same
// empty span, so the receiver cannot tell them apart.
std::span<const std::uint8_t> spanOf(const std::shared_ptr<const Bytes>& bytes) {
  if (bytes == nullptr) return {};
  return {bytes->data(), bytes->size()};
}

// Admits only pages that are cheap to draw early: a PDF page without a story, at most 500 marks,
// and at most 20000 points over all of them. Two marks of 12000 points each are already too much.
bool previewable(const drawing::CatalogPage& page) {
  if (page.story != nullptr || page.marks.size() > kMaxPreviewMarks) return false;
  if (!std::holds_alternative<drawing::PDFPageSource>(page.backing)) return false;
  std::size_t points = 0;
  for (const drawing::Mark& mark : page.marks) points += mark.points.size();
  return points <= kMaxPreviewPoints;
}

// Absent buffers reach the session as empty spans. The freshSnapshot that runOpening made is not
// used on this path.
LoadedAnnotations loadFromSession(const OpenRequest& request) {
  drawing::AnnotationOpening opening =
      request.session->open(spanOf(request.initialSnapshot), request.initialObjectRoot, request.requireLocalRecovery,
                            spanOf(request.legacyAdditions), {});
  LoadedAnnotations loaded;
  loaded.snapshot = std::make_shared<AnnotationSnapshot>(std::move(opening.snapshot));
  // A migration of legacy annotations into the store is still local data.
  loaded.origin = opening.origin == drawing::AnnotationOrigin::remote ? "remote" : "local";
  return loaded;
}

// Picks one source by precedence: the local recovery file, then the snapshot sent with the call,
// then the fresh one. A local file therefore wins even when a snapshot was sent.
LoadedAnnotations loadFromLegacy(const OpenRequest& request, const OpeningIdentity& identity,
                                 const OpenedSource& source, AnnotationSnapshot fresh) {
  std::optional<Bytes> local;
  // A preview has no recoveryFolder, since identifyOpening leaves it null, so this dereference
  // must stay inside the test. The file limit adds the sealing allowance because a sealed file is
  // larger than its content, which keeps the plain limit.
  if (!request.preview) {
    RecoveryFile file(identity.recoveryFolder->get(), legacyRecoveryName(identity.archive.identity),
                      kMaxOpenArchiveBytes + RecoveryFile::kSealingAllowance);
    local = readSealedFile(file, request.member, identity.archive.context, kMaxOpenArchiveBytes);
  }
  // Checked before any fallback, so a caller that insists on local recovery never gets the sent
  // snapshot or an empty catalog instead.
  require(local || !request.requireLocalRecovery,
          "Selected local recovery is unavailable; original notes were preserved");
  LoadedAnnotations loaded;
  std::span<const std::uint8_t> archive;
  if (local) {
    archive = {local->data(), local->size()};
    loaded.origin = "local";
  } else if (request.initialSnapshot != nullptr) {
    archive = spanOf(request.initialSnapshot);
    loaded.origin = "remote";
  } else {
    loaded.origin = "new";
  }
  loaded.snapshot = std::make_shared<AnnotationSnapshot>(
      local || request.initialSnapshot != nullptr
          ? drawing::decodeAnnotationSnapshot(archive, identity.hash, source.sizes,
                                              SourceGeometryPrecision::singlePrecision)
          : std::move(fresh));
  return loaded;
}

/// The SHA-256 of the PDF. The prepared session hashed its own copy of the bytes when it was made; when the
/// opening hands over the very same bytes, that digest is theirs, and comparing costs far less than hashing.
std::string sourceHash(const OpenRequest& request) {
  if (request.objectMode()) {
    std::shared_ptr<Document> prepared = request.session->sourceDocument();
    std::shared_ptr<const Bytes> bytes = prepared ? prepared->ownedSourceBytes() : nullptr;
    // The pointer test comes first, so a buffer that is really shared costs no byte comparison.
    // Different bytes are hashed below, and identifyOpening then compares that hash with the
    // session's scope.
    if (bytes != nullptr && (bytes == request.pdf || *bytes == *request.pdf)) return request.session->scope().source;
  }
  return TPHash(ByteSpan(*request.pdf));
}

}  // namespace

OpeningIdentity identifyOpening(const OpenRequest& request, const std::string& dataDirectory) {
  OpeningIdentity identity;
  identity.hash = sourceHash(request);
  identity.archive = documentArchive(request.member, request.documentId, identity.hash, request.recoveryBranch);
  if (request.objectMode()) {
    // Guards against a session prepared for another member, document, branch or PDF: both the
    // derived archive identity and the source hash must match.
    require(request.session->archiveIdentity() == identity.archive.identity &&
                request.session->scope().source == identity.hash,
            "Prepared annotation source or identity changed");
    if (request.preview) checkPreviewPreparation(request, request.session->preparation());
  }
  // A preview only computes the path and creates nothing on disk. Other openings also keep the
  // folder's descriptor, through which loadFromLegacy reads the recovery file.
  if (request.preview) {
    identity.recoveryDirectory = recoveryDirectory(dataDirectory);
  } else {
    try {
      RecoveryDirectory folder = createRecoveryDirectory(dataDirectory);
      identity.recoveryDirectory = std::move(folder.path);
      identity.recoveryFolder = std::make_shared<const file::Fd>(std::move(folder.descriptor));
    } catch (const Error&) {
      throw Error("Cannot create recovery storage");
    }
  }
  identity.archivePath = identity.recoveryDirectory + "/" + legacyRecoveryName(identity.archive.identity);
  identity.journalPath = identity.recoveryDirectory + "/" + syncJournalName(identity.archive.identity);
  return identity;
}

OpenedSource openSource(const OpenRequest& request) {
  OpenedSource source;
  // Object mode shares the session's document; a legacy opening parses its own copy of the bytes.
  // The buffer kept in source.bytes is the document's own in both cases.
  source.document = request.objectMode() ? request.session->sourceDocument()
                                         : std::make_shared<Document>(Bytes(*request.pdf), std::string());
  source.bytes = source.document->ownedSourceBytes();
  int pages = source.document->pageCount();
  // Must precede the reserve: a negative count cast to size_t would become enormous.
  require(pages >= 1 && pages <= kMaxPageCount, "Invalid page count");
  source.sizes.reserve(static_cast<std::size_t>(pages));
  for (int page = 0; page < pages; ++page) source.sizes.push_back(source.document->pageSize(page));
  return source;
}

// A catalog with the source's pages and no annotations, for a document that has none stored.
drawing::AnnotationSnapshot freshSnapshot(const std::string& hash, const std::vector<PageSize>& sizes) {
  drawing::Session session;
  session.source = hash;
  session.pageSizes = sizes;
  return AnnotationSnapshot{drawing::PageCatalog::fromSession(session, kHistoryLimits), std::nullopt, {}};
}

// Needs a session, so runOpening calls it only in object mode. A page that cannot be read or is
// too heavy gives nullopt; a rendering error goes on to previewFromWorker, which drops the
// preview.
std::optional<OpeningPage> renderOpeningPage(const OpenRequest& request, const OpenedSource& source) {
  std::optional<drawing::AnnotationPagePreview> stored;
  try {
    stored = request.session->openingPage(request.openingPage);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!stored || !previewable(stored->page)) return std::nullopt;
  const drawing::CatalogPage& page = stored->page;
  // Fits the longer side to 1600 but never enlarges more than twice: a 1000 by 2000 page gets 0.8,
  // while 612 by 792 would get about 2.02 and is held at 2.
  double scale = std::min(kPreviewLongSide / std::max(page.size.width, page.size.height), kMaxPreviewScale);
  const auto& backing = std::get<drawing::PDFPageSource>(page.backing);
  // The PDF page drawn is the one behind the catalog page, which need not have the same index as
  // openingPage.
  Image image =
      source.document->render(static_cast<int>(backing.page), scale, std::nullopt, static_cast<int>(page.rotation));
  return OpeningPage{page, std::move(image)};
}

// The pixels come as blue, green, red, alpha bytes. On a little-endian machine that is the memory
// layout of Format_ARGB32, so they are wrapped without copying; otherwise red and blue are swapped
// into a new image.
QImage openingBitmap(Image&& image) {
  if constexpr (std::endian::native == std::endian::little) {
    auto pixels = std::make_unique<MappedBytes>(std::move(image.pixels));
    // The wrapped image reads this buffer directly, so its size must match exactly: 10 by 5 pixels
    // need 200 bytes. Anything else gives a null image, and showOpeningPage then shows no preview.
    if (pixels->size() != static_cast<std::size_t>(image.width) * image.height * 4) return {};
    QImage bitmap(
        pixels->data(), image.width, image.height, image.width * 4, QImage::Format_ARGB32,
        [](void* held) { delete static_cast<MappedBytes*>(held); }, pixels.get());
    // From here the image's cleanup function owns the buffer. If construction failed, the
    // unique_ptr keeps it and frees it.
    if (!bitmap.isNull()) pixels.release();
    return bitmap;
  }
  QImage bitmap(image.width, image.height, QImage::Format_RGBA8888);
  if (bitmap.isNull()) return bitmap;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* from = image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4;
    std::uint8_t* to = bitmap.scanLine(y);
    for (int x = 0; x < image.width; ++x, from += 4, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
    }
  }
  return bitmap;
}

LoadedAnnotations loadAnnotations(const OpenRequest& request, const OpeningIdentity& identity,
                                  const OpenedSource& source, AnnotationSnapshot fresh) {
  LoadedAnnotations loaded =
      request.objectMode() ? loadFromSession(request) : loadFromLegacy(request, identity, source, std::move(fresh));
  AnnotationSnapshot& snapshot = *loaded.snapshot;
  // These sizes, not source.sizes, are what the additions are decoded against and what the later
  // steps compare with.
  loaded.sourceSizes =
      drawing::annotationSourcePages(snapshot, identity.hash, source.sizes, SourceGeometryPrecision::singlePrecision);
  // Counted before the merge, because a changed count is how additions are detected: 3 before and
  // 5 after makes handOver schedule a save, 3 and 3 does not.
  std::size_t receipts = snapshot.receipts.size();
  if (request.legacyAdditions != nullptr && !request.legacyAdditions->empty() && !request.preview) {
    AnnotationSnapshot legacy = drawing::decodeAnnotationSnapshot(
        spanOf(request.legacyAdditions), identity.hash, loaded.sourceSizes, SourceGeometryPrecision::singlePrecision);
    drawing::augmentLegacyAnnotations(snapshot, legacy, identity.hash, loaded.sourceSizes);
    loaded.additionsApplied = snapshot.receipts.size() != receipts;
  }
  return loaded;
}

// True only if the catalog shows every page of this PDF, in order and at its own size. Swapping
// the first two pages fails at index 0, whose backing page is then 1. Rotation is not compared, as
// it is handed over separately.
bool showsSourcePages(const drawing::PageCatalog& catalog, const std::vector<PageSize>& sourceSizes,
                      const std::string& hash) {
  const drawing::CatalogPageList& pages = catalog.pages();
  if (pages.size() != sourceSizes.size()) return false;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto* backing = std::get_if<drawing::PDFPageSource>(&pages[i]->backing);
    if (backing == nullptr || backing->assetKey != hash || backing->page != i) return false;
    const PageSize& shown = pages[i]->size;
    // Compared as floats, since stored geometry is matched in single precision: 612.00000001 and
    // 612 count as equal.
    if (static_cast<float>(shown.width) != static_cast<float>(sourceSizes[i].width) ||
        static_cast<float>(shown.height) != static_cast<float>(sourceSizes[i].height))
      return false;
  }
  return true;
}

OpeningPresentation prepareOpeningPresentation(drawing::AnnotationSnapshot& snapshot, const OpenedSource& source,
                                               const std::vector<PageSize>& sourceSizes, const std::string& hash) {
  drawing::PageCatalog& catalog = snapshot.catalog;
  catalog.setTrimsHistory(true);
  OpeningPresentation presentation;
  // An unchanged page list keeps the very document that runOpening gave to the tile forecast;
  // otherwise a new background is built from a copy of the bytes.
  presentation.background = showsSourcePages(catalog, sourceSizes, hash)
                                ? source.document
                                : drawing::prepareCatalogBackground(Bytes(*source.bytes), catalog, "");
  drawing::CatalogProjection projection = catalog.project();
  presentation.sizes = projection.sizes;
  presentation.rotations.assign(projection.rotations.begin(), projection.rotations.end());
  presentation.drawings = std::make_shared<drawing::Store>(catalog.admission());
  // The catalog rebuilt and checked each page's marks as a store of its admission does: they are taken as they are.
  presentation.drawings->replaceRebuilt(projection.marks, projection.sizes.size());
  // The projection's copy of the marks goes with it; the store holds the only one.
  return presentation;
}

}  // namespace tolvo_pdf::macos
