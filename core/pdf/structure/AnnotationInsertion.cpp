/*
 * Formats numbers, builds the PDF objects of new annotations and merges them into the pages'
 * annotation lists with qpdf. A writer asks `position` for a checked place, queues the annotation
 * with `add`, and calls `apply` once after the last one. Until then the pages' lists stay as
 * loaded, so every position refers to the original entries.
 */
#include "core/pdf/structure/AnnotationInsertion.h"

#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <locale>

namespace tolvo_pdf::detail {
namespace {

constexpr double kMaxWrittenNumber = 10'000'000;

}  // namespace

std::ostringstream NumberText::stream() const {
  std::ostringstream out;
  // PDF needs a point as decimal separator and no digit grouping, whatever the global locale says.
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(decimals_);
  return out;
}

std::string NumberText::number(double value) const {
  require(std::isfinite(value) && std::fabs(value) <= kMaxWrittenNumber, overflow_);
  std::ostringstream out = stream();
  out << value;
  return out.str();
}

QPDFObjectHandle NumberText::array(const std::vector<double>& values) const {
  std::vector<QPDFObjectHandle> items;
  for (double v : values) items.push_back(QPDFObjectHandle::newReal(number(v)));
  return QPDFObjectHandle::newArray(items);
}

std::string preciseNumber(double v, const char* overflow) {
  require(std::isfinite(v) && std::fabs(v) <= kMaxWrittenNumber, overflow);
  // Gives 17 significant digits, enough for a double to read back unchanged: 123.4 has
  // floor(log10) 2 and gets 14 places, 0.5 has -1 and gets 17. Zero is split off because its
  // logarithm is minus infinity, which has no int value.
  int places = v == 0 ? 0 : std::max(0, 16 - static_cast<int>(std::floor(std::log10(std::fabs(v)))));
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(places);
  out << v;
  return out.str();
}

QPDFObjectHandle dictionary(std::initializer_list<std::pair<const char*, QPDFObjectHandle>> entries) {
  QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
  for (const auto& [key, value] : entries) out.replaceKey(key, value);
  return out;
}

QPDFObjectHandle formXObject(QPDF& pdf, const std::string& content, QPDFObjectHandle bbox, QPDFObjectHandle resources) {
  QPDFObjectHandle form = pdf.newStream(content);
  QPDFObjectHandle dict = form.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", bbox);
  dict.replaceKey("/Resources", resources);
  return form;
}

QPDFObjectHandle stampAnnotation(QPDF& pdf, QPDFObjectHandle rect, QPDFObjectHandle appearance) {
  return pdf.makeIndirectObject(dictionary({{"/Type", QPDFObjectHandle::newName("/Annot")},
                                            {"/Subtype", QPDFObjectHandle::newName("/Stamp")},
                                            {"/F", QPDFObjectHandle::newInteger(4)},
                                            {"/Rect", rect},
                                            {"/AP", dictionary({{"/N", appearance}})}}));
}

Bytes writeAnnotated(QPDF& pdf, const char* identifier, const char* overflow) {
  // Declared before the writer, which keeps a pointer to it, so that it is destroyed after the
  // writer.
  Output output(identifier, overflow);
  QPDFWriter writer(pdf);
  writer.setOutputPipeline(&output);
  // qpdf would otherwise carry the encryption of an encrypted source over to the output.
  writer.setPreserveEncryption(false);
  writer.write();
  return std::move(output.bytes);
}

std::size_t AnnotationInsertion::existing(int page) const {
  QPDFObjectHandle annots = QPDFPageObjectHelper(pages_[std::size_t(page)]).getObjectHandle().getKey("/Annots");
  if (annots.isNull()) return 0;
  require(annots.isArray(), texts_.invalidArray);
  return std::size_t(annots.getArrayNItems());
}

std::size_t AnnotationInsertion::position(int page, std::size_t annotationCount,
                                          std::optional<std::size_t> insertionIndex) const {
  require(page >= 0 && std::size_t(page) < pages_.size(), texts_.invalidPage);
  std::size_t count = existing(page);
  require(count == annotationCount, texts_.countChanged);
  require(!insertionIndex || *insertionIndex <= count, texts_.invalidIndex);
  return insertionIndex.value_or(count);
}

// Pass only a position that `position` returned for this page: `apply` visits 0 to the count, so a
// larger one would never be reached.
void AnnotationInsertion::add(int page, std::size_t position, QPDFObjectHandle annotation) {
  queued_[page][position].push_back(annotation);
}

void AnnotationInsertion::apply() {
  for (auto& [page, byPosition] : queued_) {
    QPDFObjectHandle dictionary = pages_[std::size_t(page)].getObjectHandle();
    QPDFObjectHandle annots = dictionary.getKey("/Annots");
    std::size_t count = existing(page);
    std::vector<QPDFObjectHandle> rebuilt;
    // Runs one step past the last entry to reach annotations queued for the end. With A and B on
    // the page, X and Y queued at 1 and Z at 2, the result is A X Y B Z. Without "/Annots" the
    // count is 0 and no old entry is read.
    for (std::size_t p = 0; p <= count; ++p) {
      auto found = byPosition.find(p);
      if (found != byPosition.end()) rebuilt.insert(rebuilt.end(), found->second.begin(), found->second.end());
      if (p < count) rebuilt.push_back(annots.getArrayItem(int(p)));
    }
    dictionary.replaceKey("/Annots", QPDFObjectHandle::newArray(rebuilt));
  }
}

}  // namespace tolvo_pdf::detail
