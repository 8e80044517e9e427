#include "core/pdf/StatedPages.h"

#include <cmath>
#include <limits>
#include <set>

#include "core/pdf/structure/Structure.h"

namespace tolvo_pdf {
namespace {

constexpr char kUnreadable[] = "Cannot read PDF structure";
/// Deeper page trees than this are refused as damaged; real files nest a handful of levels.
constexpr std::size_t kMaxTreeDepth = 256;

std::int32_t saturated(double value) {
  if (!(value > std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (!(value < std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(value));
}

std::int32_t rotationValue(QPDFObjectHandle value) {
  if (value.isInteger()) {
    long long n = value.getIntValue();
    if (n < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (n > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(n);
  }
  if (value.isReal()) {
    double n = value.getNumericValue();
    return std::isfinite(n) ? saturated(n) : 0;
  }
  return 0;
}

/// The page's own "/Rotate", else that of the nearest ancestor stating one. A "/Parent" chain that loops or runs
/// deeper than any real page tree is damage.
std::int32_t inheritedRotation(QPDFObjectHandle page) {
  std::set<QPDFObjGen> seen;
  QPDFObjectHandle node = page;
  for (std::size_t depth = 0; node.isDictionary(); ++depth) {
    require(depth <= kMaxTreeDepth, kUnreadable);
    if (node.isIndirect()) require(seen.insert(node.getObjGen()).second, kUnreadable);
    if (node.hasKey("/Rotate")) return rotationValue(node.getKey("/Rotate"));
    node = node.getKey("/Parent");
  }
  return 0;
}

}  // namespace

StatedPages statedPages(ByteSpan pdf) {
  return detail::translated(kUnreadable, detail::Passwords::generic, [&] {
    QPDF qpdf;
    detail::loadStrict(qpdf, "stated pages", pdf, "");
    StatedPages stated;
    stated.encrypted = qpdf.isEncrypted();
    std::vector<QPDFObjectHandle> pages = qpdf.getAllPages();
    stated.rotations.reserve(pages.size());
    for (const QPDFObjectHandle& page : pages) stated.rotations.push_back(inheritedRotation(page));
    require(!qpdf.anyWarnings(), kUnreadable);
    return stated;
  });
}

}  // namespace tolvo_pdf
