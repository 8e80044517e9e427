// Whole pages, with their marks, page text and the PDF pages beneath them, between documents through the page
// pasteboard. Copying the PDF pages and coding the archive run on the worker queue; the pasteboard is touched only
// on the main thread.

#include <charconv>
#include <memory>
#include <utility>

#include "core/archive/catalog/PageClipboard.h"
#include "core/base/Error.h"
#include "platform/plugin/catalog/PDFCatalogController.h"

namespace tolvo_pdf::macos {

namespace {

std::string decimal(std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

/// "Pages copied", or with the omissions: "Pages copied · 2 unavailable links and 0 note relationships omitted".
std::string transferStatus(const char* base, const PageTransferOmissions& omissions) {
  if (omissions.destinations == 0 && omissions.annotationRelationships == 0) return base;
  return std::string(base) + " \u00b7 " + decimal(omissions.destinations) + " unavailable links and " +
         decimal(omissions.annotationRelationships) + " note relationships omitted";
}

/// What one copy's worker edit hands to its completion on the main thread.
struct CopyShare {
  std::optional<Bytes> archive;
  PageTransferOmissions omissions;
};

struct PasteShare {
  PageTransferOmissions omissions;
  std::vector<drawing::PageId> pasted;
};

}  // namespace

const char* PDFCatalogController::pagePasteboardType() { return drawing::kPageClipboardType; }

void PDFCatalogController::copyPages(std::vector<drawing::PageId> pages, std::shared_ptr<Pasteboard> pasteboard,
                                     bool cut) {
  require(pasteboard && hasOwnedDocument(), "Page copy requires an owned document and pasteboard");
  const std::uint64_t recordedChangeCount = pasteboard->changeCount();
  auto share = std::make_shared<CopyShare>();
  StateEdit edit = [share, pages = std::move(pages), password = assetPassword_, cut](EditorState& state) {
    const drawing::OwnedPageDocument& owned = state.ownedDocument();
    const drawing::PageTransferPayload payload =
        drawing::copyCatalogPages(owned.catalog(), owned.assets(), pages, password);
    Bytes archive = drawing::encodePageClipboard(payload);
    share->omissions = payload.omissions();
    share->archive = std::move(archive);
    // The assets of cut pages stay in the document, so that undo can bring the pages back.
    if (cut) state.edit([&pages](drawing::PageCatalog& catalog) { catalog.erase(pages); });
  };
  CatalogCallback completion = [this, share, pasteboard = std::move(pasteboard), recordedChangeCount, cut] {
    require(pasteboard->changeCount() == recordedChangeCount, "Clipboard changed while copying pages. Try again.");
    require(share->archive && !share->archive->empty(), "Could not prepare copied pages");
    const Pasteboard::WriteResult written = pasteboard->writeItem(pagePasteboardType(), *share->archive);
    // An item that would not take the data left the pasteboard as it was; a failed write left it cleared.
    require(written != Pasteboard::WriteResult::refused, "Could not prepare copied pages");
    require(written == Pasteboard::WriteResult::written, "Could not write copied pages to the clipboard");
    clipboardStatus_ = transferStatus(cut ? "Pages cut" : "Pages copied", share->omissions);
  };
  performStateEdit(std::move(edit), std::move(completion));
}

void PDFCatalogController::pastePagesFrom(std::shared_ptr<Pasteboard> pasteboard,
                                          std::optional<drawing::PageId> before) {
  require(pasteboard && hasOwnedDocument(), "Page paste requires an owned document and pasteboard");
  std::optional<Bytes> data = pasteboard->data(pagePasteboardType(), drawing::kMaxPageClipboardBytes);
  require(data && data->size() <= drawing::kMaxPageClipboardBytes,
          "Clipboard has no supported pages or exceeds 128 MiB");
  auto share = std::make_shared<PasteShare>();
  StateEdit edit = [share, bytes = std::make_shared<const Bytes>(std::move(*data)), before](EditorState& state) {
    const drawing::PageTransferPayload payload = drawing::decodePageClipboard(*bytes, {});
    share->omissions = payload.omissions();
    share->pasted = state.ownedDocument().paste(payload, before);
    state.trimHistory();
  };
  CatalogCallback status = [this, share] { clipboardStatus_ = transferStatus("Pages pasted", share->omissions); };
  CatalogCallback notify = [this, share] {
    if (pagesPasted_) pagesPasted_(share->pasted);
  };
  performStateEdit(std::move(edit), std::move(status), std::move(notify));
}

}  // namespace tolvo_pdf::macos
