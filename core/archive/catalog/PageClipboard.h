#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/archive/catalog/OwnedPageDocument.h"

namespace tolvo_pdf::drawing {

/// The pasteboard type under which page clipboards travel.
inline constexpr const char* kPageClipboardType = "tolvo-pdf.pages.v1";
/// Bounds of a page clipboard archive "TOLVOPAG", trailer included.
constexpr std::size_t kMinPageClipboardBytes = 100;
constexpr std::size_t kMaxPageClipboardBytes = 134217728;

/// The page clipboard archive of `payload`: magic "TOLVOPAG", version 1, the two omission counters, the page
/// catalog archive of the pages, the PDF assets byte for byte in key order, and a SHA-256 trailer. At most 128 MiB,
/// which is checked before anything is written. May run on any thread.
std::vector<std::uint8_t> encodePageClipboard(const PageTransferPayload& payload);

/// Reads a clipboard back into a payload that satisfies every rule of `PageTransferPayload`. The whole archive
/// and every asset's hash are verified before any asset is copied or opened; then `password` is asked once an asset,
/// in key order. May run on any thread.
PageTransferPayload decodePageClipboard(std::span<const std::uint8_t> bytes, const AssetPassword& password);

}  // namespace tolvo_pdf::drawing
