#pragma once

// A catalog bound to the PDF assets that its pages and its history use, and pages in transit between documents.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/archive/catalog/PDFAssets.h"
#include "core/archive/catalog/PageCatalog.h"
#include "core/pdf/Composition.h"

namespace tolvo_pdf::drawing {

/// What the page copies of one transfer had to leave out, summed over every PDF copied for it.
using PageTransferOmissions = tolvo_pdf::PageTransferOmissions;

/// Pages on their way between documents with exactly the PDFs that they reference. The pages keep the ids they had
/// in their source document; they get new ones when pasted.
class PageTransferPayload {
 public:
  /// Builds the catalog of `pages` (limits {128, 64 MiB}, admission `standard`) and checks that every PDF page has
  /// its asset, at its size, and that no asset goes unreferenced.
  PageTransferPayload(std::vector<CatalogPage> pages, PDFAssets assets, PageTransferOmissions omissions);

  const PageCatalog& catalog() const { return catalog_; }
  const PDFAssets& assets() const { return assets_; }
  const PageTransferOmissions& omissions() const { return omissions_; }

 private:
  PageCatalog catalog_;
  PDFAssets assets_;
  PageTransferOmissions omissions_;
};

/// A document whose pages come from several PDFs: its catalog, the assets that the pages of its catalog and of its
/// undo history are taken from, and an optional primary asset that is always kept and composed first.
///
/// Every PDF page that the catalog or its history holds has its asset, the page index lies within it and the size
/// matches it in single precision. Every change works on copies and stores them only once every check has passed,
/// so a thrown `Error` leaves the document as it was. Used by one thread at a time; assets may be shared freely.
class OwnedPageDocument {
 public:
  OwnedPageDocument(PageCatalog catalog, PDFAssets assets, std::optional<std::string> primary);

  const PageCatalog& catalog() const { return catalog_; }
  const PDFAssets& assets() const { return assets_; }
  const std::optional<std::string>& primary() const { return primary_; }

  /// Replaces the catalog, history included, once its pages pass the asset rule.
  void update(PageCatalog catalog);
  /// Gives the listed pages new backings, adding the assets of `added` when anything changes; one undo step.
  bool replaceBackgrounds(const std::vector<std::pair<PageId, PageBacking>>& backings, const PDFAssets& added);
  /// Inserts the payload's pages under fresh identities before `before` (none: at the end) as one undo step and
  /// adopts the payload's assets whose keys are new here. Returns the new page ids.
  std::vector<PageId> paste(const PageTransferPayload& payload, std::optional<PageId> before);
  /// Keeps only the assets that the pages, the history or the primary key still use.
  void trimUnusedAssets();

 private:
  PageCatalog catalog_;
  PDFAssets assets_;
  std::optional<std::string> primary_;
};

/// The current pages of an owned document with the assets they and the primary key need; the history is left out.
struct OwnedPageSnapshot {
  CatalogPageList pages;
  PDFAssets assets;
  std::optional<std::string> primary;
};

/// Cuts one new PDF for each source asset of the selected pages (in catalog order within each asset) and returns
/// the pages re-pointed at them, with the omissions of the copies. `password` is asked once an asset, in key order.
PageTransferPayload copyCatalogPages(const PageCatalog& catalog, const PDFAssets& assets,
                                     const std::vector<PageId>& selected, const AssetPassword& password);

OwnedPageSnapshot captureOwnedPageSnapshot(const OwnedPageDocument& document);
/// A document of the snapshot's pages with an empty history.
OwnedPageDocument restoreOwnedPageSnapshot(const OwnedPageSnapshot& snapshot);

/// `side` rounded to single precision and widened back: PDF page sizes are single-precision values.
double singlePrecisionSide(double side);

/// True when `catalogSide`, rounded to single precision, is the PDF page side `pdfSide`.
bool sameSinglePrecisionSide(double catalogSide, double pdfSide);

}  // namespace tolvo_pdf::drawing
