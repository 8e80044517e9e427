#include "core/pdf/structure/AnnotationInsertion.h"

#include <cmath>
#include <locale>

namespace tolvo_pdf::detail {
namespace {

constexpr double kMaxWrittenNumber = 10'000'000;

}  // namespace

std::ostringstream NumberText::stream() const {
  std::ostringstream out;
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
  int places = v == 0 ? 0 : std::max(0, 16 - static_cast<int>(std::floor(std::log10(std::fabs(v)))));
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(places);
  out << v;
  return out.str();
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

void AnnotationInsertion::add(int page, std::size_t position, QPDFObjectHandle annotation) {
  queued_[page][position].push_back(annotation);
}

void AnnotationInsertion::apply() {
  for (auto& [page, byPosition] : queued_) {
    QPDFObjectHandle dictionary = pages_[std::size_t(page)].getObjectHandle();
    QPDFObjectHandle annots = dictionary.getKey("/Annots");
    std::size_t count = existing(page);
    std::vector<QPDFObjectHandle> rebuilt;
    for (std::size_t p = 0; p <= count; ++p) {
      auto found = byPosition.find(p);
      if (found != byPosition.end()) rebuilt.insert(rebuilt.end(), found->second.begin(), found->second.end());
      if (p < count) rebuilt.push_back(annots.getArrayItem(int(p)));
    }
    dictionary.replaceKey("/Annots", QPDFObjectHandle::newArray(rebuilt));
  }
}

}  // namespace tolvo_pdf::detail
