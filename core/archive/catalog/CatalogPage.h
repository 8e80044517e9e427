#pragma once

// The immutable values of a page catalog: pages, their backings and the page text stories that flow over them.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/Identity.h"
#include "core/drawing/Mark.h"
#include "core/text/FlowRegion.h"
#include "core/text/RichText.h"

namespace tolvo_pdf::drawing {

constexpr std::size_t kMaxCatalogPages = 10000;
constexpr std::size_t kMaxStoryRegions = 10000;
/// A PDF page index of a page source is below this.
constexpr std::uint64_t kMaxSourcePages = 10000;
/// Largest side of a catalog page and farthest edge of a text region, in points.
constexpr double kMaxCatalogPageSide = 65536;

/// A page of a PDF asset.
struct PDFPageSource {
  /// The SHA-256 of the asset's bytes: exactly 64 lowercase hexadecimal digits.
  std::string assetKey;
  /// Zero-based page index within that PDF, below 10000.
  std::uint64_t page = 0;
};

/// What a catalog page shows beneath its marks: a page of a PDF asset, or ruled paper.
using PageBacking = std::variant<PDFPageSource, PaperTemplate>;

/// Equal alternatives with equal fields (paper: kind and the nine numbers, compared as doubles).
bool sameBacking(const PageBacking& a, const PageBacking& b);
bool samePaper(const PaperTemplate& a, const PaperTemplate& b);

/// One rectangle of a page through which a story's text flows.
struct PageTextRegion {
  PageId page;
  text::FlowRegion bounds;
};

/// Rich text flowing through regions of one or more pages, in flow order. Immutable: made only by `make` and held
/// only through `std::shared_ptr<const PageTextStory>`; every page that shows a region points to the one object.
class PageTextStory {
  struct Key {};

 public:
  /// Checks the identity and the regions that a story can check alone (1..10000 regions, each on a different
  /// non-zero page, with a valid rectangle) and returns the story, which takes over `text` and `regions`. The rules
  /// that span pages belong to the catalog.
  static std::shared_ptr<const PageTextStory> make(MarkId id, text::RichText text, std::vector<PageTextRegion> regions);

  PageTextStory(Key, MarkId id, text::RichText text, std::vector<PageTextRegion> regions)
      : id(id), text(std::move(text)), regions(std::move(regions)) {}

  /// Drawn from the identities of marks: inside a catalog it never equals a mark's.
  const MarkId id;
  const text::RichText text;
  const std::vector<PageTextRegion> regions;
};

/// One page of a catalog. A plain value until the catalog normalises it; from then on it is shared and only read.
struct CatalogPage {
  PageId id;
  /// The unrotated size in points; each side finite, above 0 and at most 65536.
  PageSize size;
  PageBacking backing;
  /// Quarter turns added when the page is shown, 0..3.
  std::uint32_t rotation = 0;
  bool bookmarked = false;
  /// The page's marks; each has page index 0, since marks are page-local in a catalog.
  std::vector<Mark> marks;
  /// The story that owns a region of this page, or none.
  std::shared_ptr<const PageTextStory> story;
};

/// Mark equality of the catalog: every field but `bounds`; images by object, rich text by value, doubles by `==`.
bool sameMark(const Mark& a, const Mark& b);

using CatalogPagePtr = std::shared_ptr<const CatalogPage>;
using CatalogPageList = std::vector<CatalogPagePtr>;

}  // namespace tolvo_pdf::drawing
