// Recovery of blocked ancestor stories: when deletions are not trusted, a base story that no side holds and whose
// pages another story now occupies is rescued onto copies of its pages under derived identities.

#include "core/base/Error.h"
#include "core/sync/reconcile/Reconciler.h"

namespace tolvo_pdf::drawing::reconciliation {

namespace {

// A page that is absent from the index counts as one without a story, so a region on a page the
// side has deleted does not block.
bool holdsStoryOn(const std::map<PageId, const CatalogPage*>& pages, PageId id) {
  auto found = pages.find(id);
  return found != pages.end() && found->second->story;
}

}  // namespace

// Changes only `local`: the rescued pages are appended to its catalog, and later phases see them
// as ordinary local pages. Without a base, or with `guarded_` set, nothing is rescued.
void Reconciler::recoverBlockedAncestorStories(const AnnotationSnapshot* base, const AnnotationSnapshot& remote,
                                               AnnotationSnapshot& local) {
  if (!base || guarded_) return;
  std::map<PageId, CatalogPagePtr> basePages;
  for (const CatalogPagePtr& page : base->catalog.pages()) basePages.try_emplace(page->id, page);

  std::map<PageId, const CatalogPage*> remotePages;
  for (const CatalogPagePtr& page : remote.catalog.pages()) remotePages.try_emplace(page->id, page.get());
  std::map<PageId, const CatalogPage*> localPages;
  // The index holds raw pointers into the local catalog's pages. Each rescue replaces that
  // catalog, so the index has to be rebuilt before the next lookup.
  auto indexLocal = [&] {
    localPages.clear();
    for (const CatalogPagePtr& page : local.catalog.pages()) localPages.try_emplace(page->id, page.get());
  };
  indexLocal();
  std::set<MarkId> sideStories;
  for (const AnnotationSnapshot* side : {&remote, static_cast<const AnnotationSnapshot*>(&local)})
    for (const CatalogPagePtr& page : side->catalog.pages())
      if (page->story) sideStories.insert(resolve(AliasKind::story, page->story->id));

  for (const CatalogPagePtr& p : base->catalog.pages()) {
    if (storyTextBytes(*p) == 0) continue;
    const std::shared_ptr<const PageTextStory>& story = p->story;
    // One insert does two jobs: it skips a story that a side still holds under its resolved
    // identity, and it lets a story that spans several base pages through at the first of them
    // only.
    if (!sideStories.insert(resolve(AliasKind::story, story->id)).second) continue;

    bool blocked = false;
    for (const PageTextRegion& region : story->regions)
      blocked = blocked || holdsStoryOn(remotePages, region.page) || holdsStoryOn(localPages, region.page);
    // A story with no region on an occupied page is left for `restoreAncestorText`, which puts it
    // back on its base pages.
    if (!blocked) continue;

    // The derived identities hang on the story and its page's metadata alone, so the same input
    // gives the same page identities again.
    const std::string d = dataSHA256(asBytes("ancestor-text:" + hex(story->id) + metadata(*p)));
    std::vector<CatalogPage> rescued;
    PageMap map;
    for (const PageTextRegion& region : story->regions) {
      auto found = basePages.find(region.page);
      require(found != basePages.end(), "Reconciliation lost an ancestor story page");
      const CatalogPage& page = *found->second;
      // The copy leaves out the page's marks; the story itself is shared, not duplicated.
      rescued.push_back({.id = page.id,
                         .size = page.size,
                         .backing = page.backing,
                         .rotation = page.rotation,
                         .bookmarked = page.bookmarked,
                         .story = story});
      // Counts up until neither side has a page of that identity: if the candidate for 0 is
      // already a local page, the one for 1 is tried.
      for (std::uint64_t n = 0;; ++n) {
        MarkId candidate = variant("page", asMark(page.id), dataSHA256(asBytes(d + ":" + decimal(n))), page.id);
        if (!remotePages.contains(asPage(candidate)) && !localPages.contains(asPage(candidate))) {
          map[page.id] = asPage(candidate);
          break;
        }
      }
    }
    // The catalog is built under the base page identities, which the story's regions still name;
    // the derived ones are applied afterwards through the map.
    AnnotationSnapshot recovery{.catalog =
                                    PageCatalog(std::move(rescued), kMergeHistoryLimits, DrawingAdmission::complete)};
    remapPages(recovery, map);

    std::vector<CatalogPage> pages;
    pages.reserve(local.catalog.pageCount() + recovery.catalog.pageCount());
    for (const CatalogPagePtr& page : local.catalog.pages()) pages.push_back(*page);
    for (const CatalogPagePtr& page : recovery.catalog.pages()) pages.push_back(*page);
    local.catalog = PageCatalog(std::move(pages), kMergeHistoryLimits, DrawingAdmission::complete);
    // Later stories see the rescued pages.
    indexLocal();
  }
}

}  // namespace tolvo_pdf::drawing::reconciliation
