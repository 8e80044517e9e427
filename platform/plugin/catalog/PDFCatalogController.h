#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive/catalog/OwnedPageDocument.h"
#include "core/archive/catalog/PageCatalog.h"
#include "core/base/Bytes.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/plugin/catalog/CatalogEdit.h"
#include "platform/plugin/catalog/EditorState.h"
#include "platform/system/clipboard/Pasteboard.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf {
class Document;
}

namespace tolvo_pdf::macos {

/// The owner of the page list of one open document: its pages, page text, bookmarks and the one undo history of
/// the document. It stands between the editor, the canvas that shows the pages, and the page catalog.
///
/// - Drawings made on the canvas are adopted into the catalog as one undoable change (`recordCanvasChange`),
///   after which the canvas empties its own history; the canvas's Undo and Redo reach the catalog through hooks
///   that the controller installs on it, as do commits of page text.
/// - Every other change of the page list is an edit: admitted on the main thread with a private copy of the state
///   (the controller is then `busy`), run on the editor's serial worker queue, and published on the main thread
///   unless the canvas's document, its drawings or the controller's state moved meanwhile. One edit is in flight
///   at a time; a stale result is dropped, never merged. An admitted edit's `finished` callback is called exactly
///   once with the outcome.
/// - A controller over an owned document (or one that adopted PDF assets) can hand out its pages with their PDFs
///   and take in pages of other documents through the page pasteboard.
///
/// Held by `std::shared_ptr`; the hooks on the canvas and the edits in flight hold it weakly, and it holds the
/// canvas weakly. Main thread only, for every member; the worker stage sees only copies.
class PDFCatalogController : public std::enable_shared_from_this<PDFCatalogController> {
  struct Key {};

 public:
  using BackgroundChanged =
      std::function<void(std::shared_ptr<const Document> background, const drawing::CatalogProjection& projection)>;
  using PagesPasted = std::function<void(std::vector<drawing::PageId> pages)>;
  using OwnedPageEdit = std::function<void(drawing::OwnedPageDocument&)>;

  /// A controller over a catalog whose PDF pages come from `ownedPDF` (opened with `password`). The catalog is
  /// copied, with history trimming switched on in the copy. Throws "Catalog controller requires an idle canvas
  /// and queue" for a missing canvas or queue or a canvas in the middle of an interaction, and the canvas's error
  /// when it refuses the page text of the catalog; the canvas is then unchanged.
  static std::shared_ptr<PDFCatalogController> create(PDFCanvas* canvas, const drawing::PageCatalog& catalog,
                                                      std::shared_ptr<const Bytes> ownedPDF, std::string password,
                                                      std::shared_ptr<SerialQueue> queue);
  /// A controller over an owned document (copied, trimming on), whose asset passwords `password` gives.
  static std::shared_ptr<PDFCatalogController> create(PDFCanvas* canvas, const drawing::OwnedPageDocument& document,
                                                      drawing::AssetPassword password,
                                                      std::shared_ptr<SerialQueue> queue);
  /// The common construction: keeps `state`, adopts a page-text presentation of its catalog on the canvas (the
  /// canvas's own when it shows exactly these page objects), and installs the commit, continuation and history
  /// hooks, which makes the canvas drop its own drawing history.
  static std::shared_ptr<PDFCatalogController> create(PDFCanvas* canvas, std::shared_ptr<EditorState> state,
                                                      std::shared_ptr<SerialQueue> queue);

  PDFCatalogController(Key, PDFCanvas* canvas, std::shared_ptr<EditorState> state, std::shared_ptr<SerialQueue> queue);
  PDFCatalogController(const PDFCatalogController&) = delete;
  PDFCatalogController& operator=(const PDFCatalogController&) = delete;

  // ---- State ------------------------------------------------------------------------------------------------
  bool busy() const { return busy_; }
  bool adopting() const { return adopting_; }
  /// The message of the last failed edit or adoption; empty after a success.
  const std::optional<std::string>& error() const { return error_; }
  /// The current catalog, sharing ownership of the whole state: it stays alive and unchanged by later
  /// replacements of the state. Adoption edits the state in place on the main thread, so another thread gets a
  /// copy made here.
  std::shared_ptr<const drawing::PageCatalog> catalog() const;
  /// Advanced by one with every replacement or in-place change of the state.
  std::uint64_t stateEpoch() const { return stateEpoch_; }
  /// The canvas drawing revision that the state reflects.
  std::uint64_t recordedRevision() const { return recordedRevision_; }

  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
  void setBackgroundChanged(BackgroundChanged changed) { backgroundChanged_ = std::move(changed); }
  /// Calls the `changed` block once, when one is set.
  void notifyChange();

  /// Detaches from the canvas: removes the history pair and both commit hooks and forgets the canvas. Never
  /// throws; afterwards every edit is refused, an edit in flight is dropped, and the state stays readable.
  void invalidate() noexcept;

  // ---- Canvas drawings and edits ----------------------------------------------------------------------------
  /// Adopts the canvas's drawings into the catalog as one undoable change when they changed since the last
  /// adoption and no interaction is under way; not held back by an edit in flight, which is then dropped when it
  /// returns. A catalog refusal is kept as `error` and the canvas is reset to the catalog's drawings.
  void recordCanvasChange();

  /// "Missing page edit" for an empty edit. A refused edit is dropped without a sign: check `busy` first.
  void performEdit(PageEdit edit);
  /// The same with `admission`, run on the main thread as the result starts to be installed; a throw refuses
  /// the result. "Missing admitted page edit".
  void performEdit(PageEdit edit, CatalogCallback admission);
  /// A page edit answered by its own completion: `finished` receives the refusal ("Document owner is unavailable
  /// or busy") before this returns, or the outcome once the edit has been published or dropped. Record the
  /// canvas's drawings before storing a reply that this completion answers. "Missing page edit".
  void performEditWithCompletion(PageEdit edit, CatalogFinished finished);
  /// A drawing transaction: the result is handed to the canvas as one idle drawing replacement and `committed`
  /// runs as the canvas takes it; an edit that changes a page background fails. "Missing drawing transaction
  /// callback" unless all four are given.
  void performDrawingEdit(PageEdit edit, CatalogCallback admission, CatalogCallback committed,
                          CatalogFinished finished);
  /// Admits a state edit or refuses it with "Document owner is unavailable or busy" (to `finished`, when given):
  /// while invalid, without canvas, while busy, or, without a text draft, while the canvas is in an interaction.
  /// `publishing` runs as the result starts to be installed, `adopted` after it was installed when nothing else
  /// moved meanwhile; `textDraft` is the rich-text editor whose text the edit commits, and the result is dropped
  /// unless it still shows the same text; `committing` marks a drawing transaction.
  void performStateEdit(StateEdit edit, CatalogCallback publishing = {}, CatalogCallback adopted = {},
                        TolvoPDFRichTextEditor* textDraft = nullptr, CatalogFinished finished = {},
                        CatalogCallback committing = {});

  // ---- Owned PDF assets -------------------------------------------------------------------------------------
  bool hasOwnedDocument() const;
  /// The current pages with the assets they and the primary key use. "This page controller does not own PDF
  /// assets".
  drawing::OwnedPageSnapshot ownedSnapshot() const;
  /// What the last published background composition left out.
  PageTransferOmissions omissions() const { return omissions_; }
  /// Replaces the source PDF of a catalog state. "Use an owned page edit to update PDF assets".
  void setOwnedPDF(std::shared_ptr<const Bytes> pdf);
  /// Turns a catalog state into an owned one, undo history included. "Cannot change page ownership during this
  /// action" while invalid, busy or already owning; the owned document's own refusals leave everything as it was.
  void adoptAssets(drawing::PDFAssets assets, std::optional<std::string> primary, drawing::AssetPassword password);
  /// Runs `edit` on the owned document as a state edit. "Owned page edit requires an owned controller and action".
  void performOwnedEdit(OwnedPageEdit edit);

  // ---- Page copy and paste ----------------------------------------------------------------------------------
  static const char* pagePasteboardType();
  /// The status of the last page copy, cut or paste; cleared by the next adoption of canvas drawings.
  const std::optional<std::string>& clipboardStatus() const { return clipboardStatus_; }
  void setPagesPasted(PagesPasted pasted) { pagesPasted_ = std::move(pasted); }
  /// Copies the pages (in catalog order) to `pasteboard` as one page clipboard, and removes them for a cut once
  /// the pasteboard took them. "Page copy requires an owned document and pasteboard"; later failures become
  /// `error`, and a failed write removes no page.
  void copyPages(std::vector<drawing::PageId> pages, std::shared_ptr<Pasteboard> pasteboard, bool cut);
  /// Inserts the page clipboard of `pasteboard` before `before` (none: at the end) under new identities.
  /// "Page paste requires an owned document and pasteboard", "Clipboard has no supported pages or exceeds 128 MiB";
  /// later failures become `error`.
  void pastePagesFrom(std::shared_ptr<Pasteboard> pasteboard, std::optional<drawing::PageId> before);

 private:
  void installHooks();
  // Admission.
  /// The request's copies and counters, taken now.
  CatalogEditRequest requestOf(PDFCanvas& canvas);
  static StateEdit withMarksFirst(std::vector<drawing::Mark> marks, StateEdit edit);
  void dispatchToWorker(CatalogEditRequest request);
  // Page text hooks.
  void commitPageTextHook(const std::optional<drawing::MarkId>& story, const text::RichText& text,
                          const std::vector<drawing::PageTextRegion>& regions);
  void continuePageTextHook(const std::optional<drawing::MarkId>& story, const text::RichText& text,
                            std::vector<drawing::PageTextRegion> regions, std::vector<drawing::PageTextPaper> papers,
                            const std::optional<drawing::PageId>& before, PageTextCommitDone done);
  bool historyAvailable(bool redo) const;
  // Publication.
  void publish(CatalogEditResult result);
  void publishDrawingTransaction(CatalogEditResult& result, PDFCanvas& canvas);
  void publishFully(CatalogEditResult& result, PDFCanvas& canvas);
  void refuse(const CatalogFinished& finished, const std::string& message);

  QPointer<PDFCanvas> canvas_;
  std::shared_ptr<EditorState> state_;
  drawing::AssetPassword assetPassword_;
  PageTransferOmissions omissions_;
  std::uint64_t stateEpoch_ = 0;
  std::shared_ptr<const Bytes> source_;
  std::string password_;
  std::shared_ptr<SerialQueue> queue_;
  bool busy_ = false;
  bool adopting_ = false;
  bool valid_ = false;
  std::uint64_t recordedRevision_ = 0;
  std::optional<std::string> error_;
  std::optional<std::string> clipboardStatus_;
  PagesPasted pagesPasted_;
  std::function<void()> changed_;
  BackgroundChanged backgroundChanged_;
};

}  // namespace tolvo_pdf::macos
