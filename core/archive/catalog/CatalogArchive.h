#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"
#include "core/archive/session/SessionArchive.h"

namespace tolvo_pdf::drawing {

/// Bounds of a page catalog archive "TOLVOCAT", trailer included.
constexpr std::size_t kMinPageCatalogBytes = 84;
constexpr std::size_t kMaxPageCatalogBytes = 0x8100000;

/// The page catalog archive of the current pages: magic "TOLVOCAT", a version (1; 2 when a paper page has paper
/// kind 3; 3 when there is a page text story), the page table, the embedded drawing-session archive of the marks,
/// page ids and bookmarks, the stories, and a SHA-256 trailer. The bytes are a pure function of the pages: the undo
/// history, the clock and random input never enter them. May run on any thread.
std::vector<std::uint8_t> encodePageCatalog(const PageCatalog& catalog);

/// The archive that `encodePageCatalog` returns, laid out without its drawings, which are encoded again each time it
/// is written and handed on a piece at a time: for a digest of an archive that need not be held whole. Made, it has
/// failed as `encodePageCatalog` fails; it keeps a copy of the catalog's marks. May run on any thread.
class PageCatalogStream {
 public:
  explicit PageCatalogStream(const PageCatalog& catalog);

  /// The archive's size, trailer included.
  std::size_t size() const { return size_; }
  /// Hands the archive's bytes to `pieces`, in order.
  void write(const SessionPieces& pieces) const;

 private:
  Bytes head_;
  Session session_;
  std::size_t sessionBytes_ = 0;
  Bytes stories_;
  std::size_t size_ = 0;
};

/// Reads an archive of version 1..3 into a new catalog with an empty history bounded by `limits`, built under
/// admission `standard` by the catalog's constructor, so an archive is never trusted beyond what a fresh catalog
/// accepts. The checksum is verified before any field is read, and every count is bounded before anything is
/// allocated. May run on any thread.
PageCatalog decodePageCatalog(std::span<const std::uint8_t> bytes, CatalogHistoryLimits limits);

}  // namespace tolvo_pdf::drawing
