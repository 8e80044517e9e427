#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/archive/catalog/CatalogPage.h"

namespace tolvo_pdf::drawing {

/// The flat view of a catalog that the canvas, the editor, the store and the archives read. The per-page lists are
/// parallel and indexed by the page index that the marks carry, so `marks` can go to a drawing `Store` as they are
/// and come back unchanged through `PageCatalog::replaceProjectedMarks`. Stories are shared with the catalog and stay
/// valid after it changes.
struct CatalogProjection {
  std::vector<PageId> pageIds;
  /// The bookmarked pages, in catalog order.
  std::vector<PageId> bookmarks;
  /// Unrotated sizes.
  std::vector<PageSize> sizes;
  /// Quarter turns.
  std::vector<std::uint32_t> rotations;
  std::vector<PageBacking> backings;
  /// Every mark, page after page, each with the index of its page.
  std::vector<Mark> marks;
  /// Each story once, in the order of the first page that holds it.
  std::vector<std::shared_ptr<const PageTextStory>> stories;
};

}  // namespace tolvo_pdf::drawing
