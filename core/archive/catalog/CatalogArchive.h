#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"

namespace tolvo_pdf::drawing {

/// Bounds of a page catalog archive "TOLVOCAT", trailer included.
constexpr std::size_t kMinPageCatalogBytes = 84;
constexpr std::size_t kMaxPageCatalogBytes = 0x8100000;

/// The page catalog archive of the current pages: magic "TOLVOCAT", a version (1; 2 when a paper page has paper
/// kind 3; 3 when there is a page text story), the page table, the embedded drawing-session archive of the marks,
/// page ids and bookmarks, the stories, and a SHA-256 trailer. The bytes are a pure function of the pages: the undo
/// history, the clock and random input never enter them. May run on any thread.
std::vector<std::uint8_t> encodePageCatalog(const PageCatalog& catalog);

/// Reads an archive of version 1..3 into a new catalog with an empty history bounded by `limits`, built under
/// admission `standard` by the catalog's constructor, so an archive is never trusted beyond what a fresh catalog
/// accepts. The checksum is verified before any field is read, and every count is bounded before anything is
/// allocated. May run on any thread.
PageCatalog decodePageCatalog(std::span<const std::uint8_t> bytes, CatalogHistoryLimits limits);

}  // namespace tolvo_pdf::drawing
