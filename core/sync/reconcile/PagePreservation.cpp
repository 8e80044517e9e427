// Page family preservation: pages that both sides changed in conflicting ways survive twice, the yielding side's
// family under fresh derived page identities.

#include <algorithm>

#include "core/sync/reconcile/Reconciler.h"

namespace tolvo_pdf::drawing::reconciliation {

namespace {

/// A side's pages in catalog order and by identity.
struct SidePages {
  // `byId` keeps the first page of a repeated identity, while `list` keeps the whole catalog
  // order.
  explicit SidePages(const AnnotationSnapshot& snapshot) : list(snapshot.catalog.pages()) {
    for (const CatalogPagePtr& page : list) byId.try_emplace(page->id, page);
  }
  const CatalogPage* find(PageId id) const {
    auto found = byId.find(id);
    return found == byId.end() ? nullptr : found->second.get();
  }
  bool holds(PageId id) const { return byId.contains(id); }

  CatalogPageList list;
  std::map<PageId, CatalogPagePtr> byId;
};

enum class Side : std::uint8_t { remote, local };

}  // namespace

// Edits both sides in place and reads the base only to tell who changed a page. It first realigns
// earlier forks, then lists the conflicting pages, widens them to families and renames each family
// on the side that yields. It reads `guarded_`, so `computeGuard` has to run before it.
void Reconciler::preservePageFamilies(const AnnotationSnapshot* base, AnnotationSnapshot& remote,
                                      AnnotationSnapshot& local) {
  SidePages remotePages(remote), localPages(local);
  std::map<PageId, CatalogPagePtr> basePages;
  if (base)
    for (const CatalogPagePtr& page : base->catalog.pages()) basePages.try_emplace(page->id, page);

  // Realignment of earlier forks: a page moves to the identity under which the other side holds its version.
  auto realign = [&](AnnotationSnapshot& s, SidePages& sPages, const SidePages& tPages) {
    // Say both sides hold P, remote as version A and local as version B, and local also holds Q,
    // derived from P, as version A. Remote's P then becomes Q, so the two copies of A meet again
    // instead of forking once more.
    PageMap rename;
    for (const CatalogPagePtr& p : sPages.list) {
      const CatalogPage* same = tPages.find(p->id);
      if (!same) continue;
      const std::string meta = metadata(*p);
      if (metadata(*same) == meta) continue;
      const PageId source = resolvePage(p->id);
      for (const CatalogPagePtr& q : tPages.list) {
        // A page the side already holds is no target, since the rename would give two of its pages
        // one identity.
        if (q->id == p->id || sPages.holds(q->id) || resolvePage(q->id) != source || metadata(*q) != meta) continue;
        rename[p->id] = q->id;
        break;
      }
    }
    if (rename.empty()) return;
    remapPages(s, rename);
    // The remap replaced the catalog, so the lookup is rebuilt for the second call and the
    // conflict search.
    sPages = SidePages(s);
  };
  realign(remote, remotePages, localPages);
  realign(local, localPages, remotePages);

  std::vector<PageId> conflicting;
  for (const auto& [id, r] : remotePages.byId) {
    const CatalogPage* l = localPages.find(id);
    if (!l) continue;
    const std::string metaR = metadata(*r);
    const std::string metaL = metadata(*l);
    if (metaR == metaL) continue;
    // Differing size or backing is a conflict whatever the guard or the base says.
    if (!sameGeometry(*r, *l)) {
      conflicting.push_back(id);
      continue;
    }
    // Without the guard, a story missing on one side is no conflict, but a story present with zero
    // text bytes is. Two stories with text go on to the comparison with the base, as every pair
    // does under the guard.
    if (!guarded_) {
      if (!r->story || !l->story) continue;
      if (storyTextBytes(*r) == 0 || storyTextBytes(*l) == 0) {
        conflicting.push_back(id);
        continue;
      }
    }
    auto a = basePages.find(id);
    if (a == basePages.end()) {
      conflicting.push_back(id);
      continue;
    }
    const std::string metaA = metadata(*a->second);
    // With base A, remote A and local B, only local changed and nothing forks. Base A, remote B
    // and local C is a conflict.
    if (metaR != metaA && metaL != metaA) conflicting.push_back(id);
  }
  if (conflicting.empty()) return;

  // Families: pages tied by the stories that flow over them, on either side.
  Disjoint pages;
  // If remote's story flows over P1 and P2 and local's over P2 and P3, all three pages form one
  // family, and a conflict on P1 alone forks them together. A story is thus never split between
  // old and new identities.
  for (const SidePages* side : {&remotePages, &localPages}) {
    for (const auto& [id, page] : side->byId) {
      pages.root(asMark(id));
      if (page->story)
        for (const PageTextRegion& region : page->story->regions) pages.join(asMark(id), asMark(region.page));
    }
  }
  // Roots are read only after every join, because a later join can change a family's
  // representative.
  std::set<MarkId> representatives;
  for (PageId id : conflicting) representatives.insert(pages.root(asMark(id)));
  std::map<MarkId, std::vector<PageId>> families;
  for (const SidePages* side : {&remotePages, &localPages})
    for (const auto& [id, page] : side->byId)
      if (MarkId r = pages.root(asMark(id)); representatives.contains(r)) families[r].push_back(id);

  PageMap remoteRename, localRename;
  for (auto& [representative, members] : families) {
    // A page held by both sides was added twice. Sorting brings the copies together for `unique`
    // and fixes the order in which the signatures are built.
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());

    std::string remoteSignature, localSignature;
    std::uint64_t remoteText = 0, localText = 0;
    bool geometryDiffers = false;
    for (PageId id : members) {
      const CatalogPage* r = remotePages.find(id);
      const CatalogPage* l = localPages.find(id);
      if (r) remoteSignature += hex(id) + metadata(*r);
      if (l) localSignature += hex(id) + metadata(*l);
      if (r && r->story) remoteText += storyTextBytes(*r);
      if (l && l->story) localText += storyTextBytes(*l);
      geometryDiffers = geometryDiffers || (r && l && !sameGeometry(*r, *l));
    }
    Side yielding;
    // Local yields when geometry differs. Otherwise a side without text yields to one with text: 0
    // bytes remote against 12 local makes remote yield. Failing that, the greater signature
    // yields, which depends on content and not on which side is called remote.
    if (geometryDiffers)
      yielding = Side::local;
    else if ((remoteText == 0) != (localText == 0))
      yielding = remoteText == 0 ? Side::remote : Side::local;
    else
      yielding = localSignature > remoteSignature ? Side::local : Side::remote;

    const SidePages& yields = yielding == Side::remote ? remotePages : localPages;
    PageMap& rename = yielding == Side::remote ? remoteRename : localRename;
    const std::string d = dataSHA256(asBytes(yielding == Side::remote ? remoteSignature : localSignature));
    for (PageId id : members) {
      if (!yields.holds(id)) continue;
      // The identity derives from the page's source and the yielding family's digest, so equal
      // input gives equal forks. The counter moves on while either side already holds the
      // candidate.
      for (std::uint64_t n = 0;; ++n) {
        MarkId candidate = variant("page", asMark(resolvePage(id)), dataSHA256(asBytes(d + ":" + decimal(n))), id);
        if (!remotePages.holds(asPage(candidate)) && !localPages.holds(asPage(candidate))) {
          rename[id] = asPage(candidate);
          break;
        }
      }
    }
  }
  // Both maps can be filled, since each family picks its yielding side separately; an empty one
  // leaves its snapshot alone.
  remapPages(remote, remoteRename);
  remapPages(local, localRename);
}

}  // namespace tolvo_pdf::drawing::reconciliation
