#pragma once

#include <cstdint>
#include <string>

namespace tolvo_pdf::drawing {

/// The PDF text that a note comments on: a range of characters of the page text and the fingerprint of that
/// whole page text (64 lowercase hexadecimal characters).
struct PdfTextAnchor {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::string pageTextDigest;
};

constexpr std::uint32_t kMaxAnchorCharacters = 16384;
constexpr std::uint32_t kAnchorIndexLimit = 1u << 21;

/// Throws "Invalid PDF text anchor" unless count is 1..16384, the range ends at or below 2^21 and the digest is
/// 64 lowercase hexadecimal characters.
void validatePdfTextAnchor(const PdfTextAnchor& anchor);

}  // namespace tolvo_pdf::drawing
