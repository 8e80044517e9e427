/*
 * Ties a note to a range of page text and finds that range again later. Making an anchor stores
 * the range with a hash of the whole page text; resolving recomputes the hash and returns bounds
 * only if it matches, so indices are never applied to changed text. Both paths use the same
 * visibility scan, and a resulting box can be passed on to place a badge beside it.
 */
#include "core/drawing/PdfTextAnchor.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/base/Bytes.h"
#include "core/base/Error.h"
#include "core/drawing/Identity.h"

namespace tolvo_pdf::drawing {

namespace {

constexpr std::size_t kDigestLength = 64;
constexpr std::string_view kFingerprintMagic = "TolvoPDF scalar anchor v1:";
constexpr std::size_t kFingerprintBytesPerCharacter = 5;
constexpr double kBadgeWidth = 16;
constexpr double kBadgeHeight = 18;
constexpr double kBadgeGap = 2;

bool lowercaseHex(const std::string& text) {
  for (unsigned char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Shifting out the low byte first fixes the byte order whatever the machine's own, which keeps
// fingerprints comparable across platforms.
void appendU32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

bool finiteBox(const TextBox& b) {
  return std::isfinite(b.left) && std::isfinite(b.top) && std::isfinite(b.right) && std::isfinite(b.bottom);
}

// The union of the boxes of the visible characters of the range; nothing when none shows or a box is not finite.
std::optional<TextBox> visibleBounds(const PageText& text, std::uint32_t first, std::uint32_t count) {
  const auto& characters = text.characters;
  // Comparing count with the remaining length avoids a 32-bit sum that could wrap; the preceding
  // test keeps the subtraction from underflowing.
  if (count == 0 || first > characters.size() || count > characters.size() - first) return std::nullopt;
  std::optional<TextBox> bounds;
  for (std::size_t i = first; i < std::size_t{first} + count; ++i) {
    const TextCharacter& c = characters[i];
    if (c.offPage || !c.box) continue;
    if (!finiteBox(*c.box)) return std::nullopt;
    TextBox b{std::clamp(c.box->left, 0.0, 1.0), std::clamp(c.box->top, 0.0, 1.0), std::clamp(c.box->right, 0.0, 1.0),
              std::clamp(c.box->bottom, 0.0, 1.0)};
    // A box wholly outside the page collapses to zero width or height when clamped, and is skipped
    // like an off-page character.
    if (!(b.left < b.right && b.top < b.bottom)) continue;
    if (!bounds) {
      bounds = b;
      continue;
    }
    bounds->left = std::min(bounds->left, b.left);
    bounds->top = std::min(bounds->top, b.top);
    bounds->right = std::max(bounds->right, b.right);
    bounds->bottom = std::max(bounds->bottom, b.bottom);
  }
  return bounds;
}

}  // namespace

void validatePdfTextAnchor(const PdfTextAnchor& a) {
  require(a.count >= 1 && a.count <= kMaxAnchorCharacters && a.first < kAnchorIndexLimit &&
              std::uint64_t{a.first} + a.count <= kAnchorIndexLimit && a.pageTextDigest.size() == kDigestLength &&
              lowercaseHex(a.pageTextDigest),
          "Invalid PDF text anchor");
}

std::string pageTextFingerprint(const PageText& text) {
  require(text.characters.size() <= kAnchorIndexLimit, "Source anchor page exceeds limit");
  Bytes bytes;
  bytes.reserve(kFingerprintMagic.size() + 4 + kFingerprintBytesPerCharacter * text.characters.size());
  ByteSpan magic = asBytes(kFingerprintMagic);
  bytes.insert(bytes.end(), magic.begin(), magic.end());
  appendU32(bytes, static_cast<std::uint32_t>(text.characters.size()));
  for (const TextCharacter& c : text.characters) {
    appendU32(bytes, c.unicode);
    // The flag is hashed as well, so a character that moves on or off the page invalidates the
    // anchor even if the text is the same.
    bytes.push_back(c.offPage ? 1 : 0);
  }
  return dataSHA256(bytes);
}

PdfTextAnchor makePdfTextAnchor(const PageText& text, std::uint32_t first, std::uint32_t count) {
  PdfTextAnchor anchor{first, count, pageTextFingerprint(text)};
  validatePdfTextAnchor(anchor);
  // Validation does not know the page's length, so a range running past the end of the text is
  // also caught here, under this message.
  require(visibleBounds(text, first, count).has_value(), "Source anchor has no visible text");
  return anchor;
}

std::optional<TextBox> resolvePdfTextAnchor(const PageText& text, const PdfTextAnchor& anchor) {
  validatePdfTextAnchor(anchor);
  // This test must precede the fingerprint, which throws on oversized pages; here such a page just
  // resolves to nothing.
  if (text.characters.size() > kAnchorIndexLimit) return std::nullopt;
  if (pageTextFingerprint(text) != anchor.pageTextDigest) return std::nullopt;
  return visibleBounds(text, anchor.first, anchor.count);
}

std::optional<TextBox> sourceCommentBadge(PageSize page, const TextBox& box) {
  if (!(std::isfinite(page.width) && page.width > 0 && std::isfinite(page.height) && page.height > 0)) return {};
  if (!(finiteBox(box) && 0 <= box.left && box.left < box.right && box.right <= 1 && 0 <= box.top &&
        box.top < box.bottom && box.bottom <= 1))
    return {};
  // Sizes become fractions of the page, capped at 1 for pages smaller than the badge.
  double bw = std::min(kBadgeWidth / page.width, 1.0);
  double bh = std::min(kBadgeHeight / page.height, 1.0);
  double gx = kBadgeGap / page.width;
  double gy = kBadgeGap / page.height;
  double x, y;
  // On an 800 x 1000 page, bh is 0.018 and gy 0.002, so a box with top 0.5 puts the badge at y =
  // 0.48. With top 0.01 there is no room above, and a left edge of 0.1 puts it at x = 0.1 - 0.0025
  // - 0.02 = 0.0775.
  if (box.top >= gy + bh) {
    x = box.left;
    y = box.top - gy - bh;
  } else if (box.left >= gx + bw) {
    x = box.left - gx - bw;
    y = box.top;
  } else {
    x = box.left;
    y = box.bottom + gy;
  }
  auto clampTo = [](double v, double high) { return v < 0 ? 0 : std::min(v, high); };
  // The upper limit leaves room for the badge itself. Near the page's edges this shift can make
  // the badge overlap the box, as staying on the page takes precedence.
  x = clampTo(x, 1 - bw);
  y = clampTo(y, 1 - bh);
  return TextBox{x, y, x + bw, y + bh};
}

}  // namespace tolvo_pdf::drawing
