#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/store/snapshot/TextDraft.h"

namespace tolvo_pdf {
class Document;
}

namespace tolvo_pdf::macos {

class AnnotationSession;
class PDFCatalogController;

/// The editor's document and its lifecycle flags: what one open document needs, and what `closeSession` drops.
/// Main thread only; worker jobs copy what they need (shared references, counters, identities) when they are
/// queued and compare the counters when they come back.
struct EditorDocument {
  /// Catalog controller of the open document; null means no document is open.
  std::shared_ptr<PDFCatalogController> owner;
  /// Storage session prepared for, or used by, a document whose annotations live in the object store.
  std::shared_ptr<AnnotationSession> objectsSession;
  /// The open document keeps its annotations in the object store (else in a legacy sealed snapshot).
  bool objectMode = false;
  std::shared_ptr<const std::vector<unsigned char>> source;  ///< the source PDF bytes
  std::shared_ptr<Document> background;                      ///< the document behind the canvas pages
  std::vector<PageSize> sourceSizes;                         ///< page sizes of the source pages
  std::string member;                                        ///< "memberId" given to "open"
  std::string ocrDocument;                                   ///< "documentId" given to "open"
  std::string hash;  ///< SHA-256 of the source PDF, 64 lowercase hexadecimal characters
  /// The identity digest this editor claimed in `TPOpenArchives`; empty for previews and after close.
  std::string archiveKey;
  std::string context;                ///< the document identity text, the sealing context of its recovery files
  std::string restored = "new";       ///< published as "restoredFrom"
  std::string saveState = "loading";  ///< published as "saveState"
  std::string error;                  ///< published as "error": the last failed save, opening or change of marks
  std::string archiveURL;             ///< legacy sealed snapshot: the archive key and ".sealed" in the recovery folder
  std::string journalURL;             ///< legacy sync journal: the archive key and ".sync" in the recovery folder
  /// Why the last change of the marks was refused, until a change is accepted; a clean save leaves it in `error`.
  std::string refusal;

  bool suspended = false;       ///< document access is suspended
  bool preview = false;         ///< a read-only preview: never saves, never claims its identity
  bool captureAllowed = false;  ///< screen capture is allowed (the watermark is hidden)
  bool opening = false;         ///< an "open" is in flight
  bool closing = false;         ///< a close is in flight (see `TPDesktopEditor::closeSession`)
  bool reverting = false;       ///< the canvas is being reset after a refused change; its notifications are ignored

  /// Advanced when an "open" starts and by `closeSession`; worker results of another generation are dropped.
  std::uint64_t generation = 0;
  /// A text draft that came with the opened annotations and is not resolved yet; while it is present the
  /// document methods only answer the state.
  std::optional<drawing::TextDraft> preservedDraft;
};

}  // namespace tolvo_pdf::macos
