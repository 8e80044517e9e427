/*
 * Opens, measures and closes PDFs through PDFium, and keeps recently loaded pages ready for reuse.
 * Each constructor fills an `Impl` whose handle stays null until PDFium succeeds, and the queries
 * read that handle. Code that calls PDFium first creates a `Locked` and keeps it to the end of its
 * scope. The `pdfium` helpers take no lock themselves, so their callers must already hold it.
 */
#include "core/pdf/Document.h"

#include <string>

#include "core/pdf/DocumentImpl.h"
#include "core/pdf/Runtime.h"

namespace tolvo_pdf {
namespace {

/// The largest PDF the engine opens from memory, and the bound of every PDF it writes.
constexpr std::size_t kMaxPdfBytes = 512u << 20;

// The result points into `password`, so that string must outlive the PDFium call it is passed to.
pdfium::FPDF_BYTESTRING passwordArgument(const std::string& password) {
  return password.empty() ? nullptr : password.c_str();
}

}  // namespace

// Also runs when a `Document` constructor throws after creating `impl_`. The handle is then null,
// and the engine is not touched.
Document::Impl::~Impl() {
  if (document != nullptr) {
    pdfium::Locked pdf;
    // Kept pages belong to the open document, so they are closed before it.
    renderedPages.clear(pdf.api());
    pdf->FPDF_CloseDocument(document);
  }
  // `source` is released after this body, once PDFium has let go of it.
}

namespace pdfium {

void requirePageIndex(const Api& api, FPDF_DOCUMENT document, int index) {
  require(index >= 0 && index < api.FPDF_GetPageCount(document), "Page index out of range");
}

namespace {

// The index check runs before the load, so a bad index and a failed load give different errors.
FPDF_PAGE loadPage(const Api& api, FPDF_DOCUMENT document, int index) {
  requirePageIndex(api, document, index);
  FPDF_PAGE page = api.FPDF_LoadPage(document, index);
  require(page != nullptr, "Unable to load page");
  return page;
}

}  // namespace

Page::Page(const Api& api, FPDF_DOCUMENT document, int index) : handle_(api, loadPage(api, document, index)) {}

// With pages 4 and 7 kept in that order, asking for 7 reorders them to 7, 4. Asking next for 9
// closes 4 and leaves 9, 7. The cache keeps ownership, so callers must not close the returned
// handle, which is valid only until its eviction or `clear`.
FPDF_PAGE PageCache::page(const Api& api, FPDF_DOCUMENT document, int index) {
  requirePageIndex(api, document, index);
  std::size_t found = 0;
  while (found < kKept && entries_[found].index != index) ++found;
  if (found == kKept) {
    // Make room by closing the least recently used page, then load into the last slot.
    found = kKept - 1;
    if (entries_[found].page != nullptr) api.FPDF_ClosePage(entries_[found].page);
    // `loadPage` may throw. Emptying the slot first keeps a closed handle from being found or
    // closed again later.
    entries_[found] = {};
    entries_[found] = {index, loadPage(api, document, index)};
  }
  Entry used = entries_[found];
  // Moves the entries ahead of the found one back by one, from the rear, so none is overwritten
  // before it is copied.
  for (std::size_t i = found; i > 0; --i) entries_[i] = entries_[i - 1];
  entries_[0] = used;
  return used.page;
}

void PageCache::clear(const Api& api) {
  for (Entry& entry : entries_) {
    if (entry.page != nullptr) api.FPDF_ClosePage(entry.page);
    entry = {};
  }
}

}  // namespace pdfium

Document::Document(Bytes bytes, const std::string& password)
    : Document(std::make_shared<const Bytes>(std::move(bytes)), password) {}

Document::Document(std::shared_ptr<const Bytes> bytes, const std::string& password) : impl_(std::make_unique<Impl>()) {
  require(bytes != nullptr && !bytes->empty() && bytes->size() <= kMaxPdfBytes,
          "PDF snapshot must be nonempty and at most 512 MiB");
  // PDFium reads this buffer in place, so it is stored before the load and outlives the handle.
  impl_->source = std::move(bytes);
  impl_->owned = true;
  pdfium::Locked pdf;
  impl_->document =
      pdf->FPDF_LoadMemDocument64(impl_->source->data(), impl_->source->size(), passwordArgument(password));
  if (impl_->document == nullptr) {
    if (pdf->FPDF_GetLastError() == pdfium::kErrorPassword) throw PasswordError("PDF password required or incorrect");
    throw Error("Cannot open PDF snapshot");
  }
}

Document::Document(const std::filesystem::path& path, const std::string& password) : impl_(std::make_unique<Impl>()) {
  pdfium::Locked pdf;
  impl_->document = pdf->FPDF_LoadDocument(path.c_str(), passwordArgument(password));
  if (impl_->document == nullptr) {
    // Read under the same lock as the failed load, before another PDFium call can replace the
    // code.
    unsigned long code = pdf->FPDF_GetLastError();
    if (code == pdfium::kErrorPassword) throw PasswordError("PDF password required or incorrect");
    throw Error("Cannot open PDF (PDFium error " + std::to_string(code) + ")");
  }
}

Document::Document(EmptyDocument) : impl_(std::make_unique<Impl>()) {
  pdfium::Locked pdf;
  impl_->document = pdf->FPDF_CreateNewDocument();
  require(impl_->document != nullptr, "Cannot create PDF document");
}

Document::~Document() = default;

int Document::pageCount() const {
  pdfium::Locked pdf;
  return pdf->FPDF_GetPageCount(impl_->document);
}

PageSize Document::pageSize(int page) const {
  pdfium::Locked pdf;
  pdfium::requirePageIndex(pdf.api(), impl_->document, page);
  pdfium::FS_SIZEF size{};
  require(pdf->FPDF_GetPageSizeByIndexF(impl_->document, page, &size) != 0, "Unable to read page dimensions");
  return {static_cast<double>(size.width), static_cast<double>(size.height)};
}

Rect Document::pageBoundingBox(int page) const {
  pdfium::Locked pdf;
  // Declared after `pdf`, so it is destroyed first and the page closes while the lock is still
  // held.
  pdfium::Page loaded(pdf.api(), impl_->document, page);
  pdfium::FS_RECTF box{};
  require(pdf->FPDF_GetPageBoundingBox(loaded.get(), &box) != 0, "Unable to read page dimensions");
  return {static_cast<double>(box.left), static_cast<double>(box.bottom), static_cast<double>(box.right),
          static_cast<double>(box.top)};
}

std::shared_ptr<const Bytes> Document::ownedSourceBytes() const { return impl_->owned ? impl_->source : nullptr; }

}  // namespace tolvo_pdf
