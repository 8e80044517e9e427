#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive/catalog/CatalogProjection.h"
#include "core/base/File.h"
#include "core/drawing/Image.h"
#include "core/drawing/store/Store.h"
#include "core/pdf/Document.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "platform/plugin/editor/open/OpenRequest.h"
#include "platform/plugin/storage/DocumentIdentity.h"

namespace tolvo_pdf::macos {

// The worker steps of an opening, in the order they run. Each is a function of its inputs; the editor sequences
// them (open/DocumentOpening.cpp) around the one hop to the main thread and the hand-over. All run on the editor's
// worker queue and throw `tolvo_pdf::Error` (or the recovery file's `std::runtime_error`) with the message that
// the opening fails with.

/// What names the document and its storage.
struct OpeningIdentity {
  std::string hash;         ///< SHA-256 of the PDF, lowercase hexadecimal
  DocumentArchive archive;  ///< the identity text (with its branch) and its digest
  std::string recoveryDirectory;
  /// The recovery directory as it was made and checked, which the legacy recovery is read in; null for a preview.
  std::shared_ptr<const file::Fd> recoveryFolder;
  std::string archivePath;  ///< the legacy sealed snapshot
  std::string journalPath;  ///< the legacy sync journal
};

/// Hashes the PDF and forms the identity; in object mode checks that the prepared session is this document's
/// ("Prepared annotation source or identity changed") and, for a preview, isolated; creates the recovery folder
/// unless previewing ("Cannot create recovery storage").
OpeningIdentity identifyOpening(const OpenRequest& request, const std::string& dataDirectory);

/// The opened PDF, its bytes and page sizes.
struct OpenedSource {
  std::shared_ptr<Document> document;
  std::shared_ptr<const Bytes> bytes;
  std::vector<PageSize> sizes;
};

/// The session's document in object mode (opened when it was prepared), else the PDF opened with no password.
/// "Invalid page count" outside 1 to 10000 pages.
OpenedSource openSource(const OpenRequest& request);

/// A snapshot of the source's pages without marks, ids or bookmarks, with the editor's history limits.
drawing::AnnotationSnapshot freshSnapshot(const std::string& hash, const std::vector<PageSize>& sizes);

/// The opening page of a progressive opening in object mode, when it fits the preview budget: the stored page
/// and its rendering. Nothing when the store has no such page or it cannot be previewed cheaply; a failure to
/// read it ends only the preview.
struct OpeningPage {
  drawing::CatalogPage page;
  Image image;
};
std::optional<OpeningPage> renderOpeningPage(const OpenRequest& request, const OpenedSource& source);

/// The rendered opening page as the preview's bitmap (main thread): its pixels red, green, blue and alpha, not
/// premultiplied. Where the processor is little-endian, the renderer's blue, green, red and alpha bytes are already
/// the words of 32-bit ARGB, and the bitmap takes them over as they are, rather than holding a reordered copy (7 MiB
/// for a page of the preview's size) for as long as the opening runs. A null bitmap when there is no memory for it.
QImage openingBitmap(Image&& image);

/// Where the annotations came from, as "restoredFrom" says: "local", "remote" or "new".
struct LoadedAnnotations {
  std::shared_ptr<drawing::AnnotationSnapshot> snapshot;
  std::string origin;
  std::vector<PageSize> sourceSizes;  ///< the source sizes the annotations were made against
  bool additionsApplied = false;      ///< the legacy additions added receipts
};

/// Loads the annotations: through the storage session in object mode; else the legacy sealed snapshot, else
/// "initialSnapshot", else `fresh`. Then adds the prepared legacy annotations.
LoadedAnnotations loadAnnotations(const OpenRequest& request, const OpeningIdentity& identity,
                                  const OpenedSource& source, drawing::AnnotationSnapshot fresh);

/// What the canvas is given: the background document, the projection's page geometry and the drawings.
struct OpeningPresentation {
  std::shared_ptr<Document> background;
  std::vector<PageSize> sizes;
  std::vector<int> rotations;
  std::shared_ptr<drawing::Store> drawings;
};

/// The source itself when the catalog is exactly the source's page sequence, else a PDF composed in catalog
/// order; the drawings filled into a store of the catalog's admission. Switches the catalog to trimming its
/// oldest history.
OpeningPresentation prepareOpeningPresentation(drawing::AnnotationSnapshot& snapshot, const OpenedSource& source,
                                               const std::vector<PageSize>& sourceSizes, const std::string& hash);

/// True when the catalog's pages are the source PDF's pages in order (sizes compared in single precision).
bool showsSourcePages(const drawing::PageCatalog& catalog, const std::vector<PageSize>& sourceSizes,
                      const std::string& hash);

}  // namespace tolvo_pdf::macos
