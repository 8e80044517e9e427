#include "core/drawing/PdfTextAnchor.h"

#include "core/base/Error.h"

namespace tolvo_pdf::drawing {

namespace {
constexpr std::size_t kDigestLength = 64;
bool lowercaseHex(const std::string& text) {
  for (unsigned char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}
}  // namespace

void validatePdfTextAnchor(const PdfTextAnchor& a) {
  require(a.count >= 1 && a.count <= kMaxAnchorCharacters && a.first < kAnchorIndexLimit &&
              std::uint64_t{a.first} + a.count <= kAnchorIndexLimit && a.pageTextDigest.size() == kDigestLength &&
              lowercaseHex(a.pageTextDigest),
          "Invalid PDF text anchor");
}

}  // namespace tolvo_pdf::drawing
