/*
 * Loads and writes PDFs through qpdf under strict limits, and keeps annotations, form fields and
 * the page tree consistent when pages are copied or dropped. A field index built once per document
 * lets the cost of copying a page be measured before any copying starts. Copying then runs in a
 * fixed order: take the old annotation array, add the page, let qpdf make fresh annotations, and
 * match old to new by position to redirect the links between them. Broken limits or malformed
 * structure end in a throw through `require`, not in a partial result.
 */
#include "core/pdf/structure/Structure.h"

#include <qpdf/QPDFWriter.hh>

#include <set>
#include <vector>

namespace tolvo_pdf::detail {
namespace {

// Top-level fields have depth 0, so a chain of 129 nested nodes still passes and the 130th throws.
constexpr std::size_t kMaxFieldDepth = 128;
/// The relationship keys of an annotation; "/Parent" counts only on a popup (a widget's parent is its field).
constexpr const char* kRelationshipKeys[] = {"/Popup", "/IRT", "/Parent"};

bool isPopup(QPDFObjectHandle annotation) { return annotation.getKey("/Subtype").isNameAndEquals("/Popup"); }

}  // namespace

// The "C" locale object is created on first use, then shared by every instance and never freed.
// `uselocale` returns the thread's former locale, which the destructor puts back, so nested
// instances unwind correctly.
ClassicLocale::ClassicLocale() {
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  previous_ = uselocale(classic);
}

ClassicLocale::~ClassicLocale() { uselocale(previous_); }

Output::Output(const char* identifier, const char* overflow) : Pipeline(identifier, nullptr), overflow_(overflow) {}

// `bytes` never exceeds the limit, so the subtraction cannot wrap, whereas adding `count` to the
// size first could overflow. A refused chunk leaves the earlier bytes untouched.
void Output::write(const unsigned char* data, size_t count) {
  if (count == 0) return;
  require(count <= kMaxStructuralBytes - bytes.size(), overflow_);
  bytes.insert(bytes.end(), data, data + count);
}

// Both settings must come before `processMemoryFile`, because they govern how that call parses.
void loadStrict(QPDF& qpdf, const char* description, ByteSpan bytes, const std::string& password) {
  qpdf.setSuppressWarnings(true);
  qpdf.setAttemptRecovery(false);
  qpdf.processMemoryFile(description, reinterpret_cast<const char*>(bytes.data()), bytes.size(), password.c_str());
}

// qpdf keeps the source's encryption by default, so only the opposite case needs a call.
Bytes writeStreamsAsStored(QPDF& qpdf, bool preserveEncryption) {
  Output output("TolvoPDF structural output", "Structural PDF output exceeds 512 MiB");
  QPDFWriter writer(qpdf);
  writer.setOutputPipeline(&output);
  if (!preserveEncryption) writer.setPreserveEncryption(false);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(false);
  writer.write();
  return std::move(output.bytes);
}

// Warnings are checked after writing because qpdf resolves objects lazily, so damage may first
// show up while they are being written.
Bytes writeUnencrypted(QPDF& qpdf) {
  Bytes bytes = writeStreamsAsStored(qpdf, false);
  require(!qpdf.anyWarnings(), "Composition serialization requires repair");
  return bytes;
}

// Walks each top-level field depth first with an explicit stack, so nesting cannot exhaust the
// call stack. The stack is empty again before the next root, and `nodeCounts[r]` belongs to the
// r-th entry of "/Fields". A missing form or field list gives an empty index.
FieldIndex indexFields(QPDF& qpdf) {
  FieldIndex index;
  QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
  if (form.isNull()) return index;
  require(form.isDictionary(), "Malformed form dictionary");
  QPDFObjectHandle fields = form.getKey("/Fields");
  if (fields.isNull()) return index;
  require(fields.isArray(), "Malformed form fields");
  require(std::uint64_t(fields.getArrayNItems()) <= kStructureBudget, "Form field budget exceeded");

  struct Visit {
    QPDFObjectHandle node;
    std::size_t depth;
    QPDFObjGen parent;
  };
  std::vector<Visit> stack;
  int roots = fields.getArrayNItems();
  for (int r = 0; r < roots; ++r) {
    index.nodeCounts.push_back(0);
    stack.push_back({fields.getArrayItem(r), 0, QPDFObjGen()});
    while (!stack.empty()) {
      Visit visit = stack.back();
      stack.pop_back();
      QPDFObjectHandle node = visit.node;
      require(visit.depth <= kMaxFieldDepth && node.isDictionary() && node.isIndirect(),
              "Malformed or deeply nested form field");
      // The parent link must agree with the path walked: none on a top-level field, elsewhere
      // exactly the node whose "/Kids" led here.
      QPDFObjectHandle parent = node.getKey("/Parent");
      bool consistent = visit.depth == 0 ? parent.isNull() : parent.isIndirect() && parent.getObjGen() == visit.parent;
      require(consistent, "Inconsistent form field parent");
      require(index.size() < kStructureBudget, "Form field budget exceeded");
      // Insertion fails when a node is reached a second time, which also catches a field listed
      // twice in "/Fields" and guarantees that the walk ends.
      require(index.rootOf.emplace(node.getObjGen(), std::size_t(r)).second, "Cyclic or shared form field tree");
      ++index.nodeCounts.back();
      QPDFObjectHandle kids = node.getKey("/Kids");
      if (kids.isNull()) continue;
      require(kids.isArray(), "Malformed form children");
      std::uint64_t k = std::uint64_t(kids.getArrayNItems());
      // Counts nodes still waiting as well as those indexed, so the stack is bounded before it
      // grows. With 60,000 indexed and 30,000 waiting, 10,000 kids pass and 10,001 throw.
      require(k + index.size() + stack.size() <= kStructureBudget, "Form field budget exceeded");
      // Pushed in array order, as listed; the walk then visits the last kid first.
      for (int i = 0; i < int(k); ++i) stack.push_back({kids.getArrayItem(i), visit.depth + 1, node.getObjGen()});
    }
  }
  return index;
}

// Three annotations, two of them in the same five-node field tree and one in none, cost 3 + 5 = 8.
// `work` stays within the budget throughout, so the subtraction below cannot wrap.
std::uint64_t pageCopyWork(QPDFObjectHandle annots, const FieldIndex& fields) {
  if (annots.isNull()) return 0;
  require(annots.isArray(), "Malformed page annotation array");
  std::uint64_t count = std::uint64_t(annots.getArrayNItems());
  require(count <= kStructureBudget, "Page annotation budget exceeded");
  std::uint64_t work = count;
  std::set<std::size_t> counted;
  for (QPDFObjectHandle annotation : annots.getArrayAsVector()) {
    require(annotation.isDictionary() && annotation.isIndirect(), "Malformed annotation dictionary");
    const std::size_t* root = fields.root(annotation.getObjGen());
    if (root == nullptr || !counted.insert(*root).second) continue;
    require(fields.nodeCounts[*root] <= kStructureBudget - work, "Form copy budget exceeded");
    work += fields.nodeCounts[*root];
  }
  return work;
}

// Direct entries have no identity to look up and are skipped; if the lengths differ, only the
// common prefix is mapped.
void mapAnnotations(QPDFObjectHandle before, QPDFObjectHandle after, AnnotationMap& map) {
  if (!before.isArray() || !after.isArray()) return;
  int n = std::min(before.getArrayNItems(), after.getArrayNItems());
  for (int i = 0; i < n; ++i)
    if (QPDFObjectHandle old = before.getArrayItem(i); old.isIndirect())
      map.emplace(old.getObjGen(), after.getArrayItem(i));
}

void redirectRelationships(QPDFObjectHandle annots, const AnnotationMap& map) {
  if (!annots.isArray()) return;
  for (QPDFObjectHandle annotation : annots.getArrayAsVector()) {
    if (!annotation.isDictionary()) continue;
    for (const char* key : kRelationshipKeys) {
      // Comparing pointers is enough here, since `key` is taken from this same array.
      if (key == kRelationshipKeys[2] && !isPopup(annotation)) continue;
      QPDFObjectHandle value = annotation.getKey(key);
      if (!value.isIndirect()) continue;
      auto found = map.find(value.getObjGen());
      // A target outside the map keeps its old reference.
      if (found != map.end()) annotation.replaceKey(key, found->second);
    }
  }
}

void reconnectAnnotations(QPDFObjectHandle before, QPDFObjectHandle after) {
  if (before.isNull()) return;
  require(after.isArray() && before.isArray() && after.getArrayNItems() == before.getArrayNItems(),
          "Annotation copy count changed");
  // Direct objects all report the identity 0 0, so a position that is direct in both arrays is
  // refused too.
  for (int i = 0; i < after.getArrayNItems(); ++i)
    require(before.getArrayItem(i).getObjGen() != after.getArrayItem(i).getObjGen(),
            "Copied annotation identity was shared");
  AnnotationMap map;
  mapAnnotations(before, after, map);
  redirectRelationships(after, map);
}

void renewAnnotations(QPDFAcroFormDocumentHelper& target, QPDFObjectHandle copy, QPDFObjectHandle original,
                      QPDFAcroFormDocumentHelper& source, QPDFObjectHandle before) {
  target.fixCopiedAnnotations(copy, original, source);
  // Read again after the fix-up, which gives the page a new array; `before` still holds the old
  // one.
  QPDFObjectHandle after = copy.getKey("/Annots");
  reconnectAnnotations(before, after);
  // A copied annotation's page is the copy, not the page it came from.
  if (!after.isArray()) return;
  for (QPDFObjectHandle annotation : after.getArrayAsVector())
    if (annotation.isDictionary() && annotation.hasKey("/P")) annotation.replaceKey("/P", copy);
}

// `before` is taken from the original page because the shallow copy starts out with the same
// annotations. Source and target are one document, so `forms` serves as both.
QPDFObjectHandle duplicatePage(QPDFPageDocumentHelper& pages, QPDFAcroFormDocumentHelper& forms,
                               QPDFPageObjectHelper page) {
  QPDFObjectHandle before = page.getObjectHandle().getKey("/Annots");
  QPDFPageObjectHelper copy = page.shallowCopyPage();
  pages.addPage(copy, false);
  renewAnnotations(forms, copy.getObjectHandle(), page.getObjectHandle(), forms, before);
  return copy.getObjectHandle();
}

// `keep` needs an entry for every page, as it is indexed unchecked. Five pages with only the first
// and third marked leave two kids and a "/Count" of 2.
void keepOnlyPages(QPDF& qpdf, const std::vector<QPDFPageObjectHelper>& pages, const std::vector<bool>& keep) {
  QPDFObjectHandle tree = qpdf.getRoot().getKey("/Pages");
  std::vector<QPDFObjectHandle> kids;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (!keep[p]) continue;
    QPDFObjectHandle page = pages[p].getObjectHandle();
    // A kept page may have hung from an intermediate node that is no longer in the tree.
    page.replaceKey("/Parent", tree);
    kids.push_back(page);
  }
  tree.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
  tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids.size())));
  // The tree was edited directly, so qpdf's cached page list must be rebuilt.
  qpdf.updateAllPagesCache();
}

std::size_t arrayLength(QPDFObjectHandle value) { return value.isArray() ? std::size_t(value.getArrayNItems()) : 0; }

// `counter` must already be within the budget, or the unsigned subtraction wraps. At 99,990 an
// amount of 10 is accepted, while 11 throws and leaves the counter unchanged.
void charge(std::uint64_t& counter, std::uint64_t amount, const char* exceeded) {
  require(amount <= kStructureBudget - counter, exceeded);
  counter += amount;
}

}  // namespace tolvo_pdf::detail
