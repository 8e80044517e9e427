/*
 * Builds one unencrypted PDF from the placed pages of several sources and records where the page
 * of each placement ended up. The output is either the primary source itself, reduced and extended
 * in place, or an empty document, and the pages of each other source are then appended as one
 * batch. A single budget runs through the whole job, so its limits apply to the sources together.
 * The primary must be prepared before the first append, because later batches take their page
 * numbers from the page count the output has by then.
 */
#include <memory>
#include <set>

#include "core/pdf/structure/Navigation.h"
#include "core/pdf/structure/Operations.h"
#include "core/pdf/structure/Transfer.h"

namespace tolvo_pdf::detail {
namespace {

constexpr const char* kAnnotsKey = "/Annots";

/// Loads one composition source strictly and refuses it when qpdf had anything to say.
void readSource(QPDF& qpdf, const PDFCompositionSource& source) {
  loadStrict(qpdf, "TolvoPDF composition source", *source.bytes, source.password);
  require(!qpdf.anyWarnings(), "Composition source requires repair");
}

/// Prepares the primary in place as the start of the merged document: its unused pages are removed, its repeated
/// pages duplicated at the end, and the result placements of its pages pointed at their merged indices.
void preparePrimary(QPDF& out, const std::vector<std::size_t>& uses, const std::vector<PDFSourcePlacement>& placements,
                    CompositionBudget& budget, MergedSources& result) {
  QPDFPageDocumentHelper helper(out);
  // Attributes such as "/Resources" may sit on a page tree node; each page needs its own before
  // pages are removed or duplicated.
  helper.pushInheritedAttributesToPage();
  std::vector<QPDFPageObjectHelper> pages = helper.getAllPages();
  require(pages.size() <= std::size_t(kMaxStructuralPages), "Composition primary page count exceeded");
  budget.pages = pages.size();
  FieldIndex fields = indexFields(out);
  budget.fields = fields.size();

  std::vector<std::uint64_t> work;
  for (QPDFPageObjectHelper& page : pages) {
    QPDFObjectHandle annots = page.getObjectHandle().getKey(kAnnotsKey);
    charge(budget.annotations, arrayLength(annots), "Composition annotation budget exceeded");
    work.push_back(pageCopyWork(annots, fields));
  }
  std::vector<bool> used(pages.size(), false);
  for (std::size_t index : uses) {
    std::int32_t page = placements[index].page;
    require(page >= 0 && std::size_t(page) < pages.size(), "Composition primary page out of range");
    // Only a repeat costs copy work, since the first use keeps the original page: uses of pages 2,
    // 0, 2 charge work[2] once.
    if (used[std::size_t(page)]) charge(budget.copies, work[std::size_t(page)], "Composition copy budget exceeded");
    used[std::size_t(page)] = true;
  }

  // The kept sets can be empty because in-place mode never consults them.
  Navigation navigation(out, {}, {}, budget.navigationWork, true);
  // One annotation on a used page selects its field root, and the loop after this one then
  // normalizes every node indexed under that root.
  std::set<std::size_t> usedRoots;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (!used[p]) continue;
    QPDFObjectHandle annots = pages[p].getObjectHandle().getKey(kAnnotsKey);
    if (!annots.isArray()) continue;
    for (QPDFObjectHandle annotation : annots.getArrayAsVector())
      if (const std::size_t* root = fields.root(annotation.getObjGen())) usedRoots.insert(*root);
  }
  for (const auto& [node, root] : fields.rootOf)
    if (usedRoots.count(root) != 0) navigation.normalizeField(out.getObject(node.getObj(), node.getGen()));
  for (std::size_t p = 0; p < pages.size(); ++p)
    if (used[p]) navigation.normalize(pages[p].getObjectHandle());

  // New index of each page, or -1 if it is removed: with pages 0 and 2 of three used, this becomes
  // 0, -1, 1 and the counter stops at 2, the index of the first duplicate.
  std::vector<int> mapped(pages.size(), -1);
  int counter = 0;
  for (std::size_t p = 0; p < pages.size(); ++p)
    if (used[p]) mapped[p] = counter++;
  keepOnlyPages(out, pages, used);
  QPDFAcroFormDocumentHelper forms(out);
  std::vector<bool> placed(pages.size(), false);
  // `pages` still has the old numbering while the results get the new one. With pages 0 and 2
  // kept, uses of 2, 0, 2 yield 1, 0 and 2, the last being a duplicate.
  for (std::size_t index : uses) {
    std::size_t page = std::size_t(placements[index].page);
    if (!placed[page]) {
      placed[page] = true;
      result.placements[index].page = mapped[page];
      continue;
    }
    duplicatePage(helper, forms, pages[page]);
    result.placements[index].page = counter++;
  }
}

}  // namespace

MergedSources mergeSources(const std::vector<PDFCompositionSource>& sources,
                           const std::vector<PDFSourcePlacement>& placements, std::optional<std::size_t> primary) {
  MergedSources result;
  // A placement that names no source keeps its empty page number to the end.
  for (const PDFSourcePlacement& placement : placements)
    result.placements.push_back({std::nullopt, placement.size, placement.paper});
  if (sources.empty()) return result;

  return translated("Cannot preserve PDF structure during composition", Passwords::reported, [&] {
    // qpdf may still read stream data from these documents while the output is written, so they
    // have to stay alive until then.
    std::vector<std::unique_ptr<QPDF>> loaded(sources.size());
    QPDF out;
    // Suppressed warnings are not printed but are still collected, so the check in readSource
    // keeps working.
    out.setSuppressWarnings(true);
    if (primary)
      readSource(out, sources[*primary]);
    else
      out.emptyPDF();

    std::vector<std::vector<std::size_t>> bySource(sources.size());
    // The lists hold placement indices, not page numbers, in ascending order.
    for (std::size_t i = 0; i < placements.size(); ++i)
      if (placements[i].source) bySource[*placements[i].source].push_back(i);

    CompositionBudget budget;
    if (primary) preparePrimary(out, bySource[*primary], placements, budget, result);

    for (std::size_t s = 0; s < sources.size(); ++s) {
      if (primary && s == *primary) continue;
      loaded[s] = std::make_unique<QPDF>();
      readSource(*loaded[s], sources[s]);
      std::vector<int> pages;
      for (std::size_t index : bySource[s]) pages.push_back(placements[index].page);
      // Taken before the append: if the output has 4 pages, the two placements of this source get
      // pages 4 and 5.
      int first = int(QPDFPageDocumentHelper(out).getAllPages().size());
      result.omissions += appendBatch(*loaded[s], out, pages, budget).omissions;
      for (std::size_t k = 0; k < bySource[s].size(); ++k) result.placements[bySource[s][k]].page = first + int(k);
    }
    result.bytes = writeUnencrypted(out);
    // Must follow the write, as damage in a foreign stream may only show once its data is read.
    // The entry of the primary is null.
    for (const std::unique_ptr<QPDF>& source : loaded)
      require(!source || !source->anyWarnings(), "Composition foreign stream requires repair");
    // `result` is captured by reference, so without the explicit move it would be copied.
    return std::move(result);
  });
}

}  // namespace tolvo_pdf::detail
