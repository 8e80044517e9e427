#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/text/RichText.h"

namespace tolvo_pdf::text {

/// Largest rich-text archive that is written or read, in bytes.
inline constexpr std::size_t kMaxRichTextArchiveBytes = 8388608;

/// The "TXRT" archive of `text`: magic, version, paragraph count, then every paragraph and run, little-endian, with
/// no padding and no trailer. Version 2 (which adds each paragraph's line height multiple) is written exactly when
/// `requiresRichTextV2` holds, so equal texts give equal bytes. Fails only with "Rich text archive size limit".
std::vector<std::uint8_t> encodeRichText(const RichText& text);

/// Reads an archive of exactly `bytes`, version 1 or 2. Every count and length is bounded before anything is read
/// or allocated, and the result passes `RichText::fromParagraphs`; a malformed archive throws `Error`.
RichText decodeRichText(std::span<const std::uint8_t> bytes);

/// True when some paragraph's line height multiple is not exactly 1 (a NaN counts as not 1).
bool requiresRichTextV2(const RichText& text);

}  // namespace tolvo_pdf::text
