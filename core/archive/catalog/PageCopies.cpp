// Copies of pages under fresh identities: duplicates, pages inserted from elsewhere, and whole-catalog clones.

#include <map>
#include <set>

#include "core/archive/catalog/CatalogRules.h"
#include "core/archive/catalog/PageCatalog.h"
#include "core/base/Error.h"
#include "core/drawing/IdentityRemap.h"

namespace tolvo_pdf::drawing {
namespace detail {

// The copy still points to the story of the original and keeps its backing, so a copied PDF page
// names the same asset. `moved` gains the pair of old and new page id, which `remapCopiedStories`
// needs afterwards.
CatalogPage copyWithNewIdentity(const CatalogPage& page, DrawingAdmission admission, std::map<PageId, PageId>& moved) {
  CatalogPage copy = page;
  copy.id = newPageId();
  moved[page.id] = copy.id;
  remapDrawingIdentities(copy.marks, admission);
  return copy;
}

// Runs only once all copies exist, because a story's regions may name pages that are copied later
// than the one at hand.
void remapCopiedStories(CatalogPageList& copies, const std::map<PageId, PageId>& moved) {
  // Keyed by the old story id, so all copies that shared a story share one renamed story again.
  std::map<MarkId, std::shared_ptr<const PageTextStory>> renamed;
  for (auto& copy : copies) {
    if (!copy->story) continue;
    auto [entry, first] = renamed.try_emplace(copy->story->id);
    if (first) {
      std::vector<PageTextRegion> regions = copy->story->regions;
      for (PageTextRegion& region : regions) {
        // Each region must land on a copied page. A story on pages A and B fails here if only A
        // was copied.
        auto target = moved.find(region.page);
        require(target != moved.end(), "Cannot copy a partial page text story");
        region.page = target->second;
      }
      entry->second = PageTextStory::make(newMarkId(), copy->story->text, std::move(regions));
    }
    // Stored pages are const and shared, so the entry is replaced by a changed copy rather than
    // edited in place.
    CatalogPage changed = *copy;
    changed.story = entry->second;
    copy = std::make_shared<const CatalogPage>(std::move(changed));
  }
}

}  // namespace detail

namespace {

// Copies of `pages` under new page and mark ids, their stories renamed onto the copies.
CatalogPageList freshCopies(const CatalogPageList& pages, DrawingAdmission admission) {
  std::map<PageId, PageId> moved;
  CatalogPageList copies;
  copies.reserve(pages.size());
  for (const auto& page : pages)
    copies.push_back(std::make_shared<const CatalogPage>(detail::copyWithNewIdentity(*page, admission, moved)));
  detail::remapCopiedStories(copies, moved);
  return copies;
}

std::vector<PageId> idsOf(const CatalogPageList& pages) {
  std::vector<PageId> ids;
  ids.reserve(pages.size());
  for (const auto& page : pages) ids.push_back(page->id);
  return ids;
}

}  // namespace

// Copies follow catalog order, not the order of `ids`: with pages A B C, duplicating {C, A} before
// B gives A A' C' B C and returns the ids of A' and C'.
std::vector<PageId> PageCatalog::duplicate(const std::vector<PageId>& ids, std::optional<PageId> before) {
  std::size_t at = insertionPoint(before);
  std::vector<std::size_t> positions = selected(ids);
  if (positions.empty()) return {};
  // Subtracting from the limit avoids a sum, and relies on the catalog itself never exceeding that
  // limit.
  require(positions.size() <= kMaxCatalogPages - pages_.size(), "Catalog page limit reached");
  detail::requireWholeStories(pages_, std::set<PageId>(ids.begin(), ids.end()));
  CatalogPageList originals;
  for (std::size_t index : positions) originals.push_back(pages_[index]);
  CatalogPageList copies = freshCopies(originals, admission_);
  CatalogPageList next = pages_;
  next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), copies.begin(), copies.end());
  commit(std::move(next));
  return idsOf(copies);
}

std::vector<PageId> PageCatalog::insertPages(std::vector<CatalogPage> pages, std::optional<PageId> before) {
  std::size_t at = insertionPoint(before);
  if (pages.empty()) return {};
  require(pages.size() <= kMaxCatalogPages - pages_.size(), "Catalog page limit reached");
  // The given pages first become a catalog of their own under the same admission, which also turns
  // them into the shared list that `freshCopies` takes. An empty list has already returned.
  PageCatalog given(std::move(pages), kCatalogHistoryLimits, admission_);
  CatalogPageList copies = freshCopies(given.pages_, admission_);
  CatalogPageList next = pages_;
  next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), copies.begin(), copies.end());
  commit(std::move(next));
  return idsOf(copies);
}

// Only pages, limits and admission are handed to the new catalog.
PageCatalog PageCatalog::copyWithFreshIdentities() const {
  CatalogPageList copies = freshCopies(pages_, admission_);
  std::vector<CatalogPage> values;
  values.reserve(copies.size());
  for (const auto& page : copies) values.push_back(*page);
  return PageCatalog(std::move(values), limits_, admission_);
}

}  // namespace tolvo_pdf::drawing
