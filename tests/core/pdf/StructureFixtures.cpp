/*
 * Builds small PDFs from named object bodies and opens finished PDFs for inspection. The adders of
 * LinkedDocument only record text; build() first reserves the object numbers of the pages and
 * named objects and then expands the placeholders, so bodies may refer to later objects and to
 * each other in cycles. load() goes the other way: it parses the bytes with qpdf and gathers the
 * page handles in document order, and the lookups of Loaded work on that list.
 */
#include "StructureFixtures.h"

#include <stdexcept>

#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::testing {

LinkedDocument::LinkedDocument(int pages) : pages_(pages) {}

// Keeps the order of the calls. Names should be distinct, since build() keeps one number for each
// name.
void LinkedDocument::object(const std::string& name, const std::string& body) { objects_.emplace_back(name, body); }
void LinkedDocument::annotate(int page, const std::string& name) { annots_[page].push_back(name); }
void LinkedDocument::pageEntries(int page, const std::string& entries) { pageEntries_[page] += " " + entries; }
void LinkedDocument::catalogEntries(const std::string& entries) { catalog_ += " " + entries; }

// Copies the text and replaces each brace group with a reference. For {page:2} the part after the
// fifth character, "2", picks pages.at(2); another name is looked up in `numbers`. An unknown name
// throws, as does a page out of range, so a typing slip in a fixture ends the test. Braces cannot
// be escaped, so object text must use them for placeholders only.
std::string LinkedDocument::resolve(const std::string& text, const std::map<std::string, int>& numbers,
                                    const std::vector<int>& pages) const {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '{') {
      out += text[i++];
      continue;
    }
    std::size_t end = text.find('}', i);
    std::string name = text.substr(i + 1, end - i - 1);
    if (name.rfind("page:", 0) == 0)
      out += PdfBuilder::ref(pages.at(std::size_t(std::stoi(name.substr(5)))));
    else if (numbers.count(name))
      out += PdfBuilder::ref(numbers.at(name));
    else
      throw std::logic_error("unknown object " + name);
    i = end + 1;
  }
  return out;
}

Bytes LinkedDocument::build() const {
  PdfBuilder pdf;
  int catalog = pdf.reserve(), tree = pdf.reserve();
  // Rounds up: with 5 pages the first node takes pages 0 to 2 and the second 3 and 4. With one
  // page the second node stays empty, with /Count 0.
  int firstHalf = (pages_ + 1) / 2;
  int inner[2] = {nested_ ? pdf.reserve() : 0, nested_ ? pdf.reserve() : 0};
  int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::vector<int> pages;
  for (int p = 0; p < pages_; ++p) pages.push_back(pdf.reserve());
  std::map<std::string, int> numbers;
  // Two passes: a body may name an object recorded after it, or itself, so all numbers must exist
  // before the first body is resolved.
  for (const auto& [name, body] : objects_) numbers[name] = pdf.reserve();
  for (const auto& [name, body] : objects_) pdf.set(numbers[name], resolve(body, numbers, pages));
  std::string resources = "/Resources << /Font << /F1 " + PdfBuilder::ref(font) + " >> >>";
  std::string kids, innerKids[2];
  for (int p = 0; p < pages_; ++p) {
    int half = p < firstHalf ? 0 : 1;
    int contents = pdf.stream("", textContent("Page " + std::to_string(p), 10, 50));
    std::string annots;
    if (annots_.count(p))
      for (const std::string& name : annots_.at(p)) annots += PdfBuilder::ref(numbers.at(name)) + " ";
    // Nested pages carry neither media box nor resources, so a reader must take both from the
    // inner node above them.
    std::string own = nested_ ? "" : "/MediaBox [0 0 200 100] " + resources;
    pdf.set(pages[std::size_t(p)],
            "<< /Type /Page /Parent " + PdfBuilder::ref(nested_ ? inner[half] : tree) + " " + own + " /Contents " +
                PdfBuilder::ref(contents) + (annots.empty() ? "" : " /Annots [" + annots + "]") +
                (pageEntries_.count(p) ? resolve(pageEntries_.at(p), numbers, pages) : "") + " >>");
    kids += PdfBuilder::ref(pages[std::size_t(p)]) + " ";
    innerKids[half] += PdfBuilder::ref(pages[std::size_t(p)]) + " ";
  }
  // The root counts leaf pages, even where its direct kids are the two inner nodes.
  std::string count = std::to_string(pages_);
  if (nested_) {
    int counts[2] = {firstHalf, pages_ - firstHalf};
    for (int half = 0; half < 2; ++half)
      pdf.set(inner[half], "<< /Type /Pages /Parent " + PdfBuilder::ref(tree) + " /Kids [" + innerKids[half] +
                               "] /Count " + std::to_string(counts[half]) + " /MediaBox [0 0 200 100] " + resources +
                               " " + (half == 0 ? inner_ : std::string()) + " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + PdfBuilder::ref(inner[0]) + " " + PdfBuilder::ref(inner[1]) +
                      "] /Count " + count + " >>");
  } else {
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + count + " >>");
  }
  pdf.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + resolve(catalog_, numbers, pages) + " >>");
  return pdf.finish(catalog);
}

// Compares object and generation numbers, not contents, so two copies of one page stay distinct.
// The handle must come from this same document.
int Loaded::indexOf(QPDFObjectHandle page) const {
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (QPDFObjectHandle(pages[i]).getObjGen() == page.getObjGen()) return int(i);
  return -1;
}

// A page whose /Annots is absent or not an array gives an empty list; a page index out of range
// throws.
std::vector<QPDFObjectHandle> Loaded::annots(int p) const {
  QPDFObjectHandle page = pages.at(std::size_t(p));
  QPDFObjectHandle annots = page.getKey("/Annots");
  return annots.isArray() ? annots.getArrayAsVector() : std::vector<QPDFObjectHandle>{};
}

// Throws when nothing matches, so a missing annotation ends the test with its name instead of
// passing on a null handle.
QPDFObjectHandle Loaded::annotation(int p, const std::string& contents) const {
  for (QPDFObjectHandle a : annots(p))
    if (a.getKey("/Contents").isString() && a.getKey("/Contents").getUTF8Value() == contents) return a;
  throw std::logic_error("no annotation " + contents + " on page " + std::to_string(p));
}

Loaded load(const Bytes& pdf, const std::string& password) {
  Loaded loaded;
  // processMemoryFile reads from this buffer without copying it, so the buffer must live as long
  // as the QPDF. Sharing both through Loaded keeps that true when a Loaded is copied.
  loaded.bytes = std::make_shared<Bytes>(pdf);
  loaded.qpdf = std::make_shared<QPDF>();
  loaded.qpdf->processMemoryFile("test", reinterpret_cast<const char*>(loaded.bytes->data()), loaded.bytes->size(),
                                 password.c_str());
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*loaded.qpdf).getAllPages())
    loaded.pages.push_back(page.getObjectHandle());
  return loaded;
}

}  // namespace tolvo_pdf::testing
