#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/drawing/Geometry.h"
#include "core/drawing/PageText.h"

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

/// The fingerprint of a whole page text: SHA-256 over "TolvoPDF scalar anchor v1:", the character count (u32 LE)
/// and, for each character, its value (u32 LE) and its off-page flag (one byte). Boxes do not enter it, so the
/// same text laid out anew keeps its fingerprint. Throws "Source anchor page exceeds limit" above 2^21 characters.
std::string pageTextFingerprint(const PageText& text);

/// The anchor of characters first .. first + count - 1 of `text`. Throws unless the anchor is valid and the range
/// has a visible character.
PdfTextAnchor makePdfTextAnchor(const PageText& text, std::uint32_t first, std::uint32_t count);

/// The visible bounds (unit page coordinates) of the anchored characters; nothing when `text` is no longer the
/// text that the anchor was made on, or the range shows nothing. Throws only for an invalid anchor. Reads the whole
/// page text: run it off the main thread.
std::optional<TextBox> resolvePdfTextAnchor(const PageText& text, const PdfTextAnchor& anchor);

/// Where a comment's badge (16 x 18 points, 2 points from the box) goes beside `box` on a page of `page` points:
/// above, else to the left, else below, kept on the page. Nothing for a bad page size or box; never throws.
std::optional<TextBox> sourceCommentBadge(PageSize page, const TextBox& box);

}  // namespace tolvo_pdf::drawing
