#include "core/pdf/structure/Transfer.h"

#include <map>
#include <set>

#include "core/pdf/Document.h"
#include "core/pdf/structure/Navigation.h"
#include "core/pdf/structure/Operations.h"

namespace tolvo_pdf::detail {
namespace {

constexpr const char* kAnnotsKey = "/Annots";
constexpr const char* kActionsKey = "/AA";

/// The part of the source that a batch copies, measured and bounded before anything is copied.
struct Plan {
  std::vector<QPDFPageObjectHelper> pages;
  FieldIndex fields;
  std::set<QPDFObjGen> keptPages;
  std::set<QPDFObjGen> keptAnnotations;
  std::set<std::size_t> touchedRoots;
};

Plan plan(QPDF& source, const std::vector<int>& pages, CompositionBudget& budget) {
  Plan plan;
  QPDFPageDocumentHelper helper(source);
  helper.pushInheritedAttributesToPage();
  plan.pages = helper.getAllPages();
  std::size_t n = plan.pages.size();
  require(n <= std::size_t(kMaxStructuralPages), "Transfer source page count exceeded");
  charge(budget.pages, n, "Composition source page budget exceeded");
  plan.fields = indexFields(source);
  charge(budget.fields, plan.fields.size(), "Composition form field budget exceeded");

  std::vector<std::uint64_t> work;
  for (QPDFPageObjectHelper& page : plan.pages) {
    QPDFObjectHandle annots = page.getObjectHandle().getKey(kAnnotsKey);
    charge(budget.annotations, arrayLength(annots), "Source annotation budget exceeded");
    work.push_back(pageCopyWork(annots, plan.fields));
  }
  for (int p : pages) {
    require(p >= 0 && std::size_t(p) < n, "Transfer source page out of range");
    charge(budget.copies, work[std::size_t(p)], "Transfer annotation/form copy budget exceeded");
    QPDFObjectHandle page = plan.pages[std::size_t(p)].getObjectHandle();
    plan.keptPages.insert(page.getObjGen());
    QPDFObjectHandle annots = page.getKey(kAnnotsKey);
    if (!annots.isArray()) continue;
    for (QPDFObjectHandle annotation : annots.getArrayAsVector()) {
      plan.keptAnnotations.insert(annotation.getObjGen());
      if (const std::size_t* root = plan.fields.root(annotation.getObjGen())) plan.touchedRoots.insert(*root);
    }
  }
  return plan;
}

/// A copy of `value` in `target`, with everything it references. qpdf copies only indirect objects, so a direct
/// value is made indirect in the (private) source first.
QPDFObjectHandle foreignCopy(QPDF& target, QPDF& source, QPDFObjectHandle value) {
  if (!value.isIndirect()) value = source.makeIndirectObject(value);
  return target.copyForeignObject(value);
}

/// Adds the pages to the end of `target`. qpdf turns a reference to a page that is not yet copied into null, so
/// forward links would be lost: annotations and additional actions are detached from the source pages while
/// the pages are added, and copied onto the new pages once every page exists in the target.
std::vector<QPDFObjectHandle> addPages(QPDF& source, QPDF& target, const std::vector<QPDFPageObjectHelper>& sourcePages,
                                       const std::vector<int>& pages) {
  struct Detached {
    QPDFObjectHandle page, annots, actions;
  };
  std::map<int, Detached> detached;
  for (int p : pages) {
    if (detached.count(p) != 0) continue;
    QPDFObjectHandle page = sourcePages[std::size_t(p)].getObjectHandle();
    Detached entry{page, page.getKey(kAnnotsKey), page.getKey(kActionsKey)};
    page.removeKey(kAnnotsKey);
    page.removeKey(kActionsKey);
    detached.emplace(p, entry);
  }
  QPDFPageDocumentHelper targetPages(target);
  std::size_t first = targetPages.getAllPages().size();
  for (int p : pages) targetPages.addPage(sourcePages[std::size_t(p)], false);
  for (auto& [p, entry] : detached) {
    if (!entry.annots.isNull()) entry.page.replaceKey(kAnnotsKey, entry.annots);
    if (!entry.actions.isNull()) entry.page.replaceKey(kActionsKey, entry.actions);
  }
  std::vector<QPDFPageObjectHelper> all = targetPages.getAllPages();
  std::vector<QPDFObjectHandle> added;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    QPDFObjectHandle page = all.at(first + k).getObjectHandle();
    Detached& entry = detached.at(pages[k]);
    if (!entry.annots.isNull()) page.replaceKey(kAnnotsKey, foreignCopy(target, source, entry.annots));
    if (!entry.actions.isNull()) page.replaceKey(kActionsKey, foreignCopy(target, source, entry.actions));
    added.push_back(page);
  }
  return added;
}

}  // namespace

PDFPageCopyResult appendBatch(QPDF& source, QPDF& target, const std::vector<int>& pages, CompositionBudget& budget) {
  Plan batch = plan(source, pages, budget);
  Navigation navigation(source, batch.keptPages, batch.keptAnnotations, budget.navigationWork, false);
  std::map<std::size_t, std::uint64_t> droppedByRoot;
  for (const auto& [node, root] : batch.fields.rootOf)
    if (batch.touchedRoots.count(root) != 0)
      droppedByRoot[root] += navigation.normalizeField(source.getObject(node.getObj(), node.getGen()));
  std::map<int, std::pair<std::uint64_t, std::uint64_t>> dropped;
  for (int p : pages)
    if (dropped.count(p) == 0) dropped[p] = navigation.normalize(batch.pages[std::size_t(p)].getObjectHandle());
  require(!source.anyWarnings(), "Transfer source requires repair");

  std::vector<QPDFObjectHandle> added = addPages(source, target, batch.pages, pages);
  QPDFAcroFormDocumentHelper sourceForms(source);
  QPDFAcroFormDocumentHelper targetForms(target);
  PDFPageCopyResult result;
  AnnotationMap copies;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    QPDFObjectHandle original = batch.pages[std::size_t(pages[k])].getObjectHandle();
    QPDFObjectHandle before = added[k].getKey(kAnnotsKey);
    renewAnnotations(targetForms, added[k], original, sourceForms, before);
    mapAnnotations(before, added[k].getKey(kAnnotsKey), copies);
    result.omissions.destinations += dropped[pages[k]].first;
    result.omissions.annotationRelationships += dropped[pages[k]].second;
    std::set<std::size_t> roots;
    QPDFObjectHandle annots = original.getKey(kAnnotsKey);
    if (annots.isArray())
      for (QPDFObjectHandle annotation : annots.getArrayAsVector())
        if (const std::size_t* root = batch.fields.root(annotation.getObjGen()); root && roots.insert(*root).second)
          result.omissions.destinations += droppedByRoot[*root];
  }
  // A reply or popup pointing at an annotation of another page of the batch points at that page's copy.
  for (QPDFObjectHandle page : added) redirectRelationships(page.getKey(kAnnotsKey), copies);
  require(!source.anyWarnings() && !target.anyWarnings(), "Transferred PDF structure requires repair");
  return result;
}

PDFPageCopyResult copyPageBatch(const Bytes& bytes, const std::vector<int>& pages, const std::string& password) {
  require(!bytes.empty() && bytes.size() <= kMaxStructuralBytes, "Invalid transfer source size");
  require(!pages.empty() && pages.size() <= std::size_t(kMaxStructuralPages), "Invalid transferred page count");
  return translated("Cannot preserve PDF structure during page transfer", Passwords::reported, [&] {
    QPDF source;
    loadStrict(source, "TolvoPDF page transfer", bytes, password);
    QPDF target;
    target.setSuppressWarnings(true);
    target.emptyPDF();
    CompositionBudget budget;
    PDFPageCopyResult result = appendBatch(source, target, pages, budget);
    require(!source.anyWarnings() && !target.anyWarnings(), "Transferred PDF structure requires repair");
    // A new document: there is no encryption to keep.
    Bytes written = writeStreamsAsStored(target, true);
    // qpdf reads the copied pages' streams from the source while it writes.
    require(!source.anyWarnings() && !target.anyWarnings(), "Transferred PDF serialization requires repair");
    result.bytes = std::move(written);
    return result;
  });
}

}  // namespace tolvo_pdf::detail

namespace tolvo_pdf {

PDFPageCopyResult Document::copyPages(const Bytes& bytes, const std::vector<int>& pages, const std::string& password) {
  return detail::copyPageBatch(bytes, pages, password);
}

}  // namespace tolvo_pdf
