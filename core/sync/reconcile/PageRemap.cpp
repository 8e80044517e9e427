// Page metadata, story sameness and the remapping of pages to new identities.

#include "core/archive/catalog/CatalogArchive.h"
#include "core/base/Error.h"
#include "core/sync/reconcile/Reconciler.h"
#include "core/text/RichTextArchive.h"

namespace tolvo_pdf::drawing::reconciliation {

namespace {

// The one page of a metadata catalog: an identity of its own, so that the page's identity never counts.
PageId metadataPageId() {
  PageId id;
  id.bytes[0] = 0x01;
  return id;
}

}  // namespace

bool sameStory(const std::shared_ptr<const PageTextStory>& a, const std::shared_ptr<const PageTextStory>& b) {
  if (!a || !b) return !a && !b;
  // Comparing the region counts first keeps the loop below from indexing past the end of `b`.
  if (a->id != b->id || !(a->text == b->text) || a->regions.size() != b->regions.size()) return false;
  for (std::size_t i = 0; i < a->regions.size(); ++i) {
    const PageTextRegion& x = a->regions[i];
    const PageTextRegion& y = b->regions[i];
    if (x.page != y.page || x.bounds.x != y.bounds.x || x.bounds.y != y.bounds.y || x.bounds.width != y.bounds.width ||
        x.bounds.height != y.bounds.height)
      return false;
  }
  return true;
}

bool sameGeometry(const CatalogPage& a, const CatalogPage& b) {
  return a.size.width == b.size.width && a.size.height == b.size.height && sameBacking(a.backing, b.backing);
}

std::uint64_t storyTextBytes(const CatalogPage& page) { return page.story ? page.story->text.textBytes() : 0; }

// Hashes a one-page catalog built from size and backing, followed by the story if there is one.
// Neither the page's own identity nor its marks enter, so a fork made earlier compares equal to
// its source. Story and region pages go through `resolve`, so the receipts must be registered
// before digests are compared.
std::string Reconciler::metadata(const CatalogPage& page) const {
  std::vector<CatalogPage> alone;
  alone.push_back({.id = metadataPageId(), .size = page.size, .backing = page.backing});
  ByteWriter out;
  out.bytes(encodePageCatalog(PageCatalog(std::move(alone), kMergeHistoryLimits, DrawingAdmission::standard)));
  // A story with empty text still adds its identity, so such a page differs from one without a
  // story.
  if (page.story) {
    const PageTextStory& story = *page.story;
    out.bytes(resolve(AliasKind::story, story.id).bytes);
    out.bytes(text::encodeRichText(story.text));
    for (const PageTextRegion& region : story.regions) {
      out.bytes(resolvePage(region.page).bytes);
      out.f64(region.bounds.x);
      out.f64(region.bounds.y);
      out.f64(region.bounds.width);
      out.f64(region.bounds.height);
    }
  }
  return dataSHA256(out.data());
}

namespace {

PageId mapped(const PageMap& map, PageId id) {
  auto found = map.find(id);
  return found == map.end() ? id : found->second;
}

// Unlike `mapped`, a missing entry is an error here: keeping the old identity would leave a
// reference to a mark that no longer exists on the page.
MarkId lookUp(const std::map<MarkId, MarkId>& map, MarkId id) {
  auto found = map.find(id);
  require(found != map.end(), "Reconciliation remapping lost a mark");
  return found->second;
}

}  // namespace

// Rebuilds the whole catalog from copies. `pages` refers into the old catalog, so that is replaced
// only in the last statement.
void Reconciler::remapPages(AnnotationSnapshot& snapshot, const PageMap& map) {
  if (map.empty()) return;
  const CatalogPageList& pages = snapshot.catalog.pages();

  // Stories first: a story is rebuilt once, at its first page, with the new identities of its regions' pages.
  std::map<MarkId, std::shared_ptr<const PageTextStory>> stories;
  for (const CatalogPagePtr& page : pages) {
    // The map is keyed by the old story identity. A story over several pages is built once, and
    // all of them share the result.
    if (!page->story || stories.contains(page->story->id)) continue;
    const PageTextStory& story = *page->story;
    std::vector<PageTextRegion> regions = story.regions;
    bool moved = false;
    std::string pagesText;
    for (PageTextRegion& region : regions) {
      PageId next = mapped(map, region.page);
      moved = moved || next != region.page;
      region.page = next;
      pagesText += hex(next);
    }
    // For regions on P1 and P2 with only P1 mapped to Q1, the digest covers Q1 and P2, and the
    // story gets a new identity. If no region moves, it keeps its own. This has to be settled
    // before `regions` is moved from; `front` is valid because a move implies at least one region.
    MarkId id = moved ? variant("story", resolve(AliasKind::story, story.id), dataSHA256(asBytes(pagesText)),
                                regions.front().page)
                      : story.id;
    stories[story.id] = PageTextStory::make(id, story.text, std::move(regions));
  }

  std::vector<CatalogPage> next;
  next.reserve(pages.size());
  for (const CatalogPagePtr& page : pages) {
    CatalogPage copy = *page;
    copy.id = mapped(map, page->id);
    if (copy.id != page->id) {
      remappedPages_.insert(page->id);
      remappedPages_.insert(copy.id);
      // `knownPages_` holds the pages both sides had before any remapping. A page realigned to an
      // identity the other side already holds is therefore not fresh, while a newly forked one is.
      if (!knownPages_.contains(copy.id)) freshPages_.insert(copy.id);
      // The new page identity enters every mark and group derivation, so the same mark carried to
      // two different pages gets two identities.
      const std::string family = dataSHA256(asBytes("page-family:" + hex(copy.id)));
      std::map<MarkId, MarkId> marks, groups;
      // All new identities are collected before any mark is rewritten, because a sticky parent may
      // come later in the list than the mark that names it.
      for (const Mark& mark : copy.marks) {
        movedMarks_.insert(resolve(AliasKind::mark, mark.id));
        marks[mark.id] = variant("page-mark", mark.id, family, copy.id);
        if (!mark.groupId.isZero()) groups[mark.groupId] = variant("page-group", mark.groupId, family, copy.id);
      }
      for (Mark& mark : copy.marks) {
        mark.id = lookUp(marks, mark.id);
        if (!mark.groupId.isZero()) mark.groupId = lookUp(groups, mark.groupId);
        // The parent must be on the same page; otherwise the lookup throws and the snapshot's
        // catalog stays as it was.
        if (!mark.stickyParent.isZero()) mark.stickyParent = lookUp(marks, mark.stickyParent);
      }
    }
    // Pages that kept their identity are updated too, since their story may also flow over a page
    // that moved.
    if (copy.story) copy.story = stories.at(copy.story->id);
    next.push_back(std::move(copy));
  }
  snapshot.catalog = PageCatalog(std::move(next), kMergeHistoryLimits, DrawingAdmission::complete);
}

}  // namespace tolvo_pdf::drawing::reconciliation
