// Edits that change which pages a catalog holds, their order and their per-page settings.

#include <map>
#include <set>

#include "core/archive/catalog/CatalogRules.h"
#include "core/archive/catalog/PageCatalog.h"
#include "core/base/Error.h"

namespace tolvo_pdf::drawing {
namespace {

CatalogPage copyOf(const CatalogPage& page) { return page; }

CatalogPagePtr share(CatalogPage page) { return std::make_shared<const CatalogPage>(std::move(page)); }

// The last page is kept, and so is paper whose story also has a region on another page. A story
// with a single region may go with its page.
bool isRemovablePaper(const CatalogPage& page, std::size_t pageCount) {
  if (pageCount < 2 || !std::holds_alternative<PaperTemplate>(page.backing)) return false;
  return !page.story || page.story->regions.size() == 1;
}

}  // namespace

namespace detail {

// Throws if a story on a selected page also has a region on an unselected one: with a story on
// pages A and B, selecting only A fails. Each story is examined once, however many pages it
// covers.
void requireWholeStories(const CatalogPageList& pages, const std::set<PageId>& selected) {
  std::set<MarkId> examined;
  for (const auto& page : pages) {
    if (!selected.contains(page->id) || !page->story || !examined.insert(page->story->id).second) continue;
    for (const PageTextRegion& region : page->story->regions)
      require(selected.contains(region.page),
              "Partial flowing-text page copy/clear requires fragment editing; select all story pages");
  }
}

}  // namespace detail

// Returns positions in ascending catalog order whatever the order of `ids`: for pages A B C D, {D,
// B} gives {1, 3}. Duplicate and unknown ids throw, while an empty selection gives an empty list
// that callers treat as nothing to do.
std::vector<std::size_t> PageCatalog::selected(const std::vector<PageId>& ids) const {
  require(ids.size() <= pages_.size(), "Invalid catalog selection");
  std::set<PageId> wanted;
  for (PageId id : ids) require(wanted.insert(id).second, "Duplicate selected page");
  std::vector<std::size_t> positions;
  if (wanted.empty()) return positions;
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (wanted.contains(pages_[i]->id)) positions.push_back(i);
  // The ids are known to be distinct here, so fewer positions than ids means that some id is not
  // in the catalog.
  require(positions.size() == ids.size(), "Unknown selected page");
  return positions;
}

// The edits here share one pattern: they build a new page list beside `pages_` and hand it to
// `commit` last, so a check that throws before then leaves the catalog as it was.
PageId PageCatalog::insertPaper(PageSize size, PaperTemplate paper, std::optional<PageId> before) {
  std::size_t at = insertionPoint(before);
  require(pages_.size() < kMaxCatalogPages, "Catalog page limit reached");
  CatalogPage page{.id = newPageId(), .size = size, .backing = paper};
  // Saved now because `page` is moved from below.
  PageId id = page.id;
  CatalogPageList next = pages_;
  next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), detail::normalize(std::move(page), admission_));
  commit(std::move(next));
  return id;
}

bool PageCatalog::canErasePaper(PageId id) const {
  auto index = indexOf(id);
  return index && isRemovablePaper(*pages_[*index], pages_.size());
}

// Each page is judged alone against the present page count. Two paper pages without stories give
// {0, 1}, yet once one is erased the other is no longer removable.
std::vector<std::size_t> PageCatalog::removablePaperIndices() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (isRemovablePaper(*pages_[i], pages_.size())) out.push_back(i);
  return out;
}

// An unknown id throws here as well, since `canErasePaper` answers false for it.
bool PageCatalog::erasePaper(PageId id) {
  require(canErasePaper(id), "Only removable added paper can be deleted");
  return erase({id});
}

// Pages of a partly erased story keep its id and full text but lose the regions of the removed
// pages: a story on A, B and C has regions on A and C after B is erased.
bool PageCatalog::erase(const std::vector<PageId>& ids) {
  std::vector<std::size_t> positions = selected(ids);
  if (positions.empty()) return false;
  require(positions.size() < pages_.size(), "Cannot remove the last catalog page");
  std::set<PageId> removed(ids.begin(), ids.end());

  // Each story met is cut down to the regions of kept pages once; its later pages reuse the result.
  std::map<MarkId, std::shared_ptr<const PageTextStory>> cut;
  CatalogPageList kept;
  kept.reserve(pages_.size() - positions.size());
  for (const auto& page : pages_) {
    if (removed.contains(page->id)) continue;
    if (!page->story) {
      kept.push_back(page);
      continue;
    }
    auto [entry, first] = cut.try_emplace(page->story->id);
    if (first) {
      const PageTextStory& story = *page->story;
      std::vector<PageTextRegion> regions;
      for (const PageTextRegion& region : story.regions)
        if (!removed.contains(region.page)) regions.push_back(region);
      // A story that loses no region keeps its old object, which lets the comparison below
      // recognise it.
      entry->second = regions.size() == story.regions.size()
                          ? page->story
                          : PageTextStory::make(story.id, story.text, std::move(regions));
    }
    // Compares pointers, not content. Pages with an untouched story stay the same shared object
    // instead of being copied.
    if (entry->second == page->story) {
      kept.push_back(page);
    } else {
      CatalogPage changed = copyOf(*page);
      changed.story = entry->second;
      kept.push_back(share(std::move(changed)));
    }
  }
  commit(std::move(kept));
  return true;
}

// The moved pages keep their catalog order: moving {D, A} before C in A B C D gives B A D C.
// Without `before` they go to the end. Returns false if `before` is itself among the moved pages.
bool PageCatalog::move(const std::vector<PageId>& ids, std::optional<PageId> before) {
  if (before) requireIndex(*before);
  std::vector<std::size_t> positions = selected(ids);
  if (positions.empty()) return false;
  std::set<PageId> moving(ids.begin(), ids.end());
  if (before && moving.contains(*before)) return false;

  CatalogPageList staying;
  CatalogPageList moved;
  for (const auto& page : pages_) (moving.contains(page->id) ? moved : staying).push_back(page);
  // The target is an index into `staying`, not into `pages_`, because the moved pages are already
  // taken out.
  std::size_t at = staying.size();
  if (before)
    for (std::size_t i = 0; i < staying.size(); ++i)
      if (staying[i]->id == *before) at = i;
  staying.insert(staying.begin() + static_cast<std::ptrdiff_t>(at), moved.begin(), moved.end());
  // Compares page pointers, which is enough because no page was copied. Moving A before B in A B C
  // ends here.
  if (staying == pages_) return false;
  commit(std::move(staying));
  return true;
}

bool PageCatalog::setBookmark(PageId id, bool on) {
  std::size_t index = requireIndex(id);
  if (pages_[index]->bookmarked == on) return false;
  CatalogPage changed = copyOf(*pages_[index]);
  changed.bookmarked = on;
  CatalogPageList next = pages_;
  next[index] = share(std::move(changed));
  commit(std::move(next));
  return true;
}

bool PageCatalog::rotate(const std::vector<PageId>& ids, int turns) {
  std::vector<std::size_t> positions = selected(ids);
  // The low two bits of the signed count: -1 turns as 3 do.
  auto quarter = static_cast<std::uint32_t>(turns) & 3u;
  // The selection is checked first, so a bad id throws even when the turn is a full circle, such
  // as 4.
  if (positions.empty() || quarter == 0) return false;
  CatalogPageList next = pages_;
  for (std::size_t index : positions) {
    CatalogPage changed = copyOf(*pages_[index]);
    // A rotation of 3 turned by 2 gives 5 % 4 = 1.
    changed.rotation = (changed.rotation + quarter) % 4;
    next[index] = share(std::move(changed));
  }
  commit(std::move(next));
  return true;
}

bool PageCatalog::clearMarks(const std::vector<PageId>& ids) {
  std::vector<std::size_t> positions = selected(ids);
  // Clearing only some pages of a story would leave its other pages with regions that name pages
  // no longer holding it.
  detail::requireWholeStories(pages_, std::set<PageId>(ids.begin(), ids.end()));
  CatalogPageList next = pages_;
  bool changed = false;
  for (std::size_t index : positions) {
    const CatalogPage& page = *pages_[index];
    if (page.marks.empty() && !page.story) continue;
    CatalogPage cleared = copyOf(page);
    cleared.marks.clear();
    // `clear` alone keeps the capacity, which the page would then hold for as long as it lives.
    cleared.marks.shrink_to_fit();
    cleared.story.reset();
    next[index] = share(std::move(cleared));
    changed = true;
  }
  if (!changed) return false;
  commit(std::move(next));
  return true;
}

bool PageCatalog::setPaper(const std::vector<PageId>& ids, const PaperTemplate& paper) {
  std::vector<std::size_t> positions = selected(ids);
  CatalogPageList next = pages_;
  bool changed = false;
  for (std::size_t index : positions) {
    const CatalogPage& page = *pages_[index];
    const auto* current = std::get_if<PaperTemplate>(&page.backing);
    // One PDF page in the selection fails the whole call, and papers already replaced in `next`
    // are dropped with it.
    require(current != nullptr, "Cannot replace a PDF source with paper");
    if (samePaper(*current, paper)) continue;
    CatalogPage repapered = copyOf(page);
    repapered.backing = paper;
    detail::validatePage(repapered);
    next[index] = share(std::move(repapered));
    changed = true;
  }
  if (!changed) return false;
  commit(std::move(next));
  return true;
}

bool PageCatalog::setPaper(PageId id, const PaperTemplate& paper) { return setPaper(std::vector<PageId>{id}, paper); }

}  // namespace tolvo_pdf::drawing
