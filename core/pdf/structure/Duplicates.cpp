/*
 * Gives each repeated placement of a page a physical copy of its own, so that no two placements
 * share a page object. The cost of the repeats is added up from per-page figures and checked
 * before the first copy is made. Copies are numbered from the source page count upwards, in
 * placement order. The caller's placements change only once the new bytes are complete.
 */
#include <set>

#include "core/pdf/structure/Operations.h"
#include "core/pdf/structure/Structure.h"

namespace tolvo_pdf::detail {
namespace {

/// A placement's page compared as an unsigned number, so that negative indices are out of range too.
std::size_t pageOf(const PDFPagePlacement& placement, int pageCount) {
  // The placement must have a page; both callers skip those without one. In a document of 3 pages,
  // -1 becomes 4294967295 and is refused.
  std::uint32_t page = static_cast<std::uint32_t>(*placement.page);
  require(page < static_cast<std::uint32_t>(pageCount), "Structural page index out of range");
  return page;
}

/// Refuses a duplication whose repeated pages would cost more than the copy budget.
void checkCopyBudget(const std::vector<PDFPagePlacement>& placements, const std::vector<std::uint64_t>& work,
                     int pageCount) {
  std::set<std::size_t> seen;
  std::uint64_t total = 0;
  for (const PDFPagePlacement& placement : placements) {
    if (!placement.page) continue;
    std::size_t page = pageOf(placement, pageCount);
    // The first use of a page keeps the original and costs nothing. Placements 2, 2, 2 charge the
    // work of page 2 twice.
    if (!seen.insert(page).second) charge(total, work[page], "Structural annotation/form copy budget exceeded");
  }
}

}  // namespace

Bytes expandDuplicatePages(const Bytes& bytes, std::vector<PDFPagePlacement>& placements, int pageCount,
                           const std::string& password) {
  require(!bytes.empty() && bytes.size() <= kMaxStructuralBytes, "Invalid structural PDF input size");
  require(pageCount >= 1 && pageCount <= kMaxStructuralPages && placements.size() <= std::size_t(kMaxStructuralPages),
          "Invalid structural page count");
  const char* generic = "Cannot preserve PDF page structure during duplication; original content was not changed";
  return translated(generic, Passwords::generic, [&] {
    // The changes go into this copy, so an exception on the way leaves the caller's list as it
    // was.
    std::vector<PDFPagePlacement> rewritten = placements;
    QPDF qpdf;
    loadStrict(qpdf, "TolvoPDF page composition", bytes, password);
    require(!qpdf.anyWarnings(), "Structural PDF input requires repair");
    QPDFPageDocumentHelper pageHelper(qpdf);
    pageHelper.pushInheritedAttributesToPage();
    std::vector<QPDFPageObjectHelper> pages = pageHelper.getAllPages();
    // Placement indices are checked against `pageCount` but used on `pages` and `work`, so the
    // sizes have to agree or an index could run past the end.
    require(pages.size() == std::size_t(pageCount), "PDF readers disagree on source page count");

    FieldIndex fields = indexFields(qpdf);
    std::vector<std::uint64_t> work;
    std::uint64_t annotations = 0;
    for (QPDFPageObjectHelper& page : pages) {
      QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
      charge(annotations, arrayLength(annots), "Source annotation budget exceeded");
      work.push_back(pageCopyWork(annots, fields));
    }
    checkCopyBudget(rewritten, work, pageCount);

    QPDFAcroFormDocumentHelper forms(qpdf);
    std::set<std::size_t> marked;
    // With 3 source pages, placements 0, 1, 1, 0 become 0, 1, 3, 4. `pages` was read before the
    // copying, so its indices keep meaning source pages while the document grows.
    int next = pageCount;
    for (PDFPagePlacement& placement : rewritten) {
      if (!placement.page) continue;
      std::size_t page = pageOf(placement, pageCount);
      if (marked.insert(page).second) continue;
      duplicatePage(pageHelper, forms, pages[page]);
      placement.page = next++;
    }
    require(!qpdf.anyWarnings(), "Structural page copy requires repair");
    // The input's encryption is kept: the caller reopens the result with the same password.
    Bytes result = writeStreamsAsStored(qpdf, true);
    require(!qpdf.anyWarnings(), "Structural serialization requires repair");
    placements = std::move(rewritten);
    return result;
  });
}

}  // namespace tolvo_pdf::detail
