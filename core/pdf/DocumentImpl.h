#pragma once

// The private state of a Document and the scoped PDFium handles. Internal to core/pdf; everything here is used
// only while the engine lock is held.

#include <map>
#include <memory>
#include <utility>

#include "core/base/Bytes.h"
#include "core/pdf/Document.h"
#include "core/pdf/Pdfium.h"
#include "core/pdf/PendingAnnotations.h"
#include "core/pdf/SearchIndex.h"

namespace tolvo_pdf {

namespace pdfium {

/// The last pages rendered, kept loaded: loading a page parses its whole content, which a tiled render would
/// otherwise repeat for every tile. Used only under the engine lock, and dropped on every change to the document
/// (a loaded page would keep what it read before the change).
class PageCache {
 public:
  PageCache() = default;
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  /// The loaded page `index`, loading it (with the checks of `Page`) when it is not kept.
  FPDF_PAGE page(const Api& api, FPDF_DOCUMENT document, int index);
  /// Closes every kept page.
  void clear(const Api& api);

 private:
  static constexpr std::size_t kKept = 2;
  struct Entry {
    int index = -1;
    FPDF_PAGE page = nullptr;
  };
  Entry entries_[kKept];  ///< most recently used first
};

}  // namespace pdfium

struct Document::Impl {
  pdfium::FPDF_DOCUMENT document = nullptr;  ///< null only until a constructor succeeds
  /// The bytes PDFium reads while the document is open; released only after the handle is closed.
  std::shared_ptr<const Bytes> source;
  /// Set for bytes a caller gave; cleared on documents opened on bytes the engine produced itself.
  bool owned = false;
  /// Pages kept loaded between renders; see `PageCache`.
  pdfium::PageCache renderedPages;
  /// Annotations added but not yet handed to PDFium; see `PendingAnnotation`. Whatever needs PDFium to see a
  /// page's annotations flushes that page first.
  pdfium::PendingPages pending;
  /// The normalised transforms of the pages that got pending annotations, so that adding one does not load its
  /// page again. Dropped when a page is rotated.
  std::map<int, pdfium::PageTransform> pendingTransforms;
  /// The characters of the pages searched so far; forgotten, like the kept pages, on every change to the document.
  pdfium::SearchIndex searchIndex;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  /// Closes the kept pages and the handle under the engine lock, then drops the source.
  ~Impl();
};

namespace pdfium {

/// A PDFium handle closed by `Close` on destruction.
template <typename Handle, void (*Api::*Close)(Handle)>
class Scoped {
 public:
  Scoped(const Api& api, Handle handle) : api_(&api), handle_(handle) {}
  Scoped(Scoped&& other) noexcept : api_(other.api_), handle_(std::exchange(other.handle_, nullptr)) {}
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
  ~Scoped() {
    if (handle_ != nullptr) (api_->*Close)(handle_);
  }
  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  /// Gives the handle up, for a new owner (a page that took over an object).
  Handle release() { return std::exchange(handle_, nullptr); }

 private:
  const Api* api_;
  Handle handle_;
};

using Bitmap = Scoped<FPDF_BITMAP, &Api::FPDFBitmap_Destroy>;
using TextPage = Scoped<FPDF_TEXTPAGE, &Api::FPDFText_ClosePage>;
using Search = Scoped<FPDF_SCHHANDLE, &Api::FPDFText_FindClose>;
using PageObject = Scoped<FPDF_PAGEOBJECT, &Api::FPDFPageObj_Destroy>;

/// A loaded page: throws "Page index out of range" or "Unable to load page".
class Page {
 public:
  Page(const Api& api, FPDF_DOCUMENT document, int index);
  FPDF_PAGE get() const { return handle_.get(); }

 private:
  Scoped<FPDF_PAGE, &Api::FPDF_ClosePage> handle_;
};

/// A page loaded to be changed in place. The pages kept for rendering are dropped first: they would go on showing
/// the document as it was.
class EditedPage {
 public:
  EditedPage(const Api& api, Document::Impl& impl, int index) : page_(dropKept(api, impl), impl.document, index) {}
  FPDF_PAGE get() const { return page_.get(); }
  /// Hands the page's pending annotations to PDFium, for an operation that reads or adds to its annotations.
  void flush(const Api& api, Document::Impl& impl, int index) { flushPending(api, impl.pending, index, get()); }

 private:
  static const Api& dropKept(const Api& api, Document::Impl& impl) {
    impl.renderedPages.clear(api);
    impl.searchIndex.clear();
    return api;
  }

  Page page_;
};

/// Hands every page's pending annotations to PDFium, for an operation that saves the document through PDFium alone.
inline void flushAllPending(const Api& api, Document::Impl& impl) {
  while (!impl.pending.empty()) {
    int index = impl.pending.begin()->first;
    EditedPage page(api, impl, index);
    page.flush(api, impl, index);
  }
}

/// The normalised transform of page `index` for a pending annotation: loaded with the checks of `Page` and of
/// counting its annotations the first time, then kept.
PageTransform pendingTransform(const Api& api, Document::Impl& impl, int index);

/// Throws "Page index out of range" unless 0 <= index < the page count.
void requirePageIndex(const Api& api, FPDF_DOCUMENT document, int index);

}  // namespace pdfium
}  // namespace tolvo_pdf
