// Page text stories created, rewritten with appended paper pages, and removed, each as one undo step.

#include <set>
#include <unordered_map>

#include "core/archive/catalog/CatalogRules.h"
#include "core/archive/catalog/PageCatalog.h"
#include "core/base/Error.h"

namespace tolvo_pdf::drawing {
namespace {

// The order counts: the same regions listed in another sequence are reported as different.
bool sameRegions(const std::vector<PageTextRegion>& a, const std::vector<PageTextRegion>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i].bounds;
    const auto& y = b[i].bounds;
    if (a[i].page != b[i].page || !(x.x == y.x) || !(x.y == y.y) || !(x.width == y.width) || !(x.height == y.height))
      return false;
  }
  return true;
}

CatalogPagePtr withStory(const CatalogPage& page, std::shared_ptr<const PageTextStory> story) {
  CatalogPage copy = page;
  copy.story = std::move(story);
  return std::make_shared<const CatalogPage>(std::move(copy));
}

}  // namespace

// Creates a story, or rewrites `existing`, on the pages named by `regions` plus one new page for
// each of `papers`. All checks on the story and its owners come before the first new id is made.
PageTextCommit PageCatalog::commitPageText(std::optional<MarkId> existing, text::RichText text,
                                           std::vector<PageTextRegion> regions, std::vector<PageTextPaper> papers,
                                           std::optional<PageId> before) {
  require(papers.size() <= kMaxCatalogPages - pages_.size() && regions.size() <= pages_.size(),
          "Page text page limit reached");
  std::size_t at = insertionPoint(before);

  std::unordered_map<PageId, std::size_t, detail::IdentityHash> positions;
  positions.reserve(pages_.size());
  for (std::size_t i = 0; i < pages_.size(); ++i) positions.emplace(pages_[i]->id, i);
  // Points into a page held by `pages_`, so it stays valid until `commit`, even while the entries
  // of `next` are replaced below.
  const PageTextStory* old = nullptr;
  if (existing) {
    for (const auto& page : pages_)
      if (page->story && page->story->id == *existing) {
        old = page->story.get();
        break;
      }
    require(old != nullptr, "Unknown page text story");
  }

  std::set<PageId> owners;
  for (const PageTextRegion& region : regions) {
    auto position = positions.find(region.page);
    require(position != positions.end() && owners.insert(region.page).second, "Unknown or duplicate page text owner");
    const auto& story = pages_[position->second]->story;
    // A page may be free or already belong to the story being rewritten. For a new story `old` is
    // null, so any page with a story is refused.
    require(!story || story.get() == old, "Page already belongs to another text story");
  }
  // Must run before `text` is moved and `regions` grows. New papers always count as a change.
  if (old && papers.empty() && text == old->text && sameRegions(regions, old->regions)) return {*existing, {}, false};

  MarkId id = existing ? *existing : newMarkId();
  std::vector<PageId> added;
  CatalogPageList paperPages;
  for (PageTextPaper& paper : papers) {
    CatalogPage page{.id = newPageId(), .size = paper.size, .backing = paper.paper};
    added.push_back(page.id);
    // Regions on the new pages follow the given ones, in the order of the papers.
    regions.push_back({page.id, paper.bounds});
    paperPages.push_back(detail::normalize(std::move(page), admission_));
  }
  auto story = PageTextStory::make(id, std::move(text), std::move(regions));

  CatalogPageList next = pages_;
  // If the old story lies on A and B and the regions name B and C, then B and C get the new story
  // and A loses its own. Other pages keep their shared object.
  for (auto& page : next) {
    if (owners.contains(page->id))
      page = withStory(*page, story);
    else if (old && page->story.get() == old)
      page = withStory(*page, nullptr);
  }
  // The new pages are not among `owners`, so they get the story here.
  for (auto& page : paperPages) page = withStory(*page, story);
  next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), paperPages.begin(), paperPages.end());
  commit(std::move(next));
  return {id, std::move(added), true};
}

MarkId PageCatalog::createPageText(text::RichText text, std::vector<PageTextRegion> regions) {
  return commitPageText(std::nullopt, std::move(text), std::move(regions), {}, std::nullopt).story;
}

// Keeps the regions and changes only the text. Equal text returns false without a commit.
bool PageCatalog::replacePageText(MarkId story, const text::RichText& text) {
  for (const auto& page : pages_) {
    if (!page->story || page->story->id != story) continue;
    if (page->story->text == text) return false;
    return commitPageText(story, text, page->story->regions, {}, std::nullopt).changed;
  }
  fail("Unknown page text story");
}

// Drops the story from every page that holds it; the pages and their marks stay.
bool PageCatalog::erasePageText(MarkId story) {
  CatalogPageList next = pages_;
  bool found = false;
  for (auto& page : next)
    if (page->story && page->story->id == story) {
      page = withStory(*page, nullptr);
      found = true;
    }
  require(found, "Unknown page text story");
  commit(std::move(next));
  return true;
}

}  // namespace tolvo_pdf::drawing
