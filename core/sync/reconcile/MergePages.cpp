// The merge proper: its phases in order, one-sided page deletions, the page union with its three-way attribute
// merge, ancestor text restoration, and the page order of the output.

#include <algorithm>

#include "core/base/Error.h"
#include "core/store/AnnotationMarkDigest.h"
#include "core/sync/reconcile/MergeState.h"

namespace tolvo_pdf::drawing::reconciliation {

// If a page identity occurs twice, the first position is kept.
PageIndex indexPages(const PageCatalog& catalog) {
  PageIndex index;
  for (std::size_t i = 0; i < catalog.pageCount(); ++i) index.try_emplace(catalog.page(i).id, i);
  return index;
}

// Marks are left behind on purpose: `emitChosenSet` adds the surviving ones later, and carrying
// them over here would place them twice.
CatalogPage withoutMarks(const CatalogPage& page) {
  return {.id = page.id,
          .size = page.size,
          .backing = page.backing,
          .rotation = page.rotation,
          .bookmarked = page.bookmarked,
          .story = page.story};
}

// Brings a page back from the base if the output lacks it; an existing one is left alone. It
// returns without its story, which only `restoreAncestorText` puts back. Needs `basePages`, which
// `unitePages` fills.
void MergeState::ensureBasePage(PageId id) {
  if (outputPages.contains(id)) return;
  auto found = basePages.find(id);
  require(found != basePages.end(), "Reconciliation lost a member page");
  CatalogPage page = withoutMarks(*found->second);
  page.story.reset();
  outputPages.emplace(id, std::move(page));
  appearance.push_back(id);
}

AnnotationSnapshot Reconciler::mergePrepared(const AnnotationSnapshot* base, const AnnotationSnapshot& remote,
                                             const AnnotationSnapshot& local) {
  // The order of the phases matters. Dropped pages must be known before families and pages are
  // gathered, and the output pages must exist before text or marks go onto them. The sequences
  // need the marks' output identities, and ordering needs both the marks and the sequences.
  MergeState state(base, remote, local);
  // This phase reads the base unchecked, so `guarded_` requires one.
  if (guarded_) honourOneSidedDeletions(state);
  gatherFamilies(state);
  unitePages(state);
  if (base && !guarded_) restoreAncestorText(state);
  mergeFamilies(state);
  recordSideSequences(state);
  orderPageMarks(state);
  return buildOutput(state);
}

namespace {

// Order counts here: the same marks stacked differently are a change.
bool sameMarks(const CatalogPage& a, const CatalogPage& b) {
  if (a.marks.size() != b.marks.size()) return false;
  for (std::size_t i = 0; i < a.marks.size(); ++i)
    if (annotationMarkDigest(a.marks[i], a.size, nullptr) != annotationMarkDigest(b.marks[i], b.size, nullptr))
      return false;
  return true;
}

}  // namespace

// A page that one side deleted while the other kept it exactly as the base had it is deleted.
void Reconciler::honourOneSidedDeletions(MergeState& state) {
  // Pages that at least one side holds, counted once; the last check compares the dropped pages
  // with them.
  std::set<PageId> held;
  for (const auto& [id, at] : state.remoteIndex) held.insert(id);
  for (const auto& [id, at] : state.localIndex) held.insert(id);
  for (const CatalogPagePtr& base : state.base->catalog.pages()) {
    if (remappedPages_.contains(base->id)) continue;
    auto inRemote = state.remoteIndex.find(base->id);
    auto inLocal = state.localIndex.find(base->id);
    bool remoteHolds = inRemote != state.remoteIndex.end();
    // Continues when both sides hold the page or neither does, since no single side deleted it.
    if (remoteHolds == (inLocal != state.localIndex.end())) continue;
    const CatalogPage& kept =
        remoteHolds ? state.remote.catalog.page(inRemote->second) : state.local.catalog.page(inLocal->second);
    // Any change on the side that kept the page outweighs the deletion: if remote deleted it and
    // local only rotated it, the page stays.
    if (metadata(*base) == metadata(kept) && base->rotation == kept.rotation && base->bookmarked == kept.bookmarked &&
        sameMarks(*base, kept))
      droppedPages_.insert(base->id);
  }
  // Deletions that would leave no page of either side are not honoured at all.
  if (droppedPages_.size() >= held.size()) droppedPages_.clear();
}

void Reconciler::gatherFamilies(MergeState& state) {
  // All snapshots are gathered before the first call of `families`, because a later one can still
  // join two families and change their root.
  gather(state.remote);
  gather(state.local);
  if (state.base) gather(*state.base);
  if (state.base) state.baseFamilies = families(*state.base);
  state.remoteFamilies = families(state.remote);
  state.localFamilies = families(state.local);
}

namespace {

// Each attribute takes the changed side when exactly one side changed it since the base.
std::uint32_t mergeRotation(std::uint32_t e, std::uint32_t l, const CatalogPage* b) {
  // With base 0, remote 1 and local 0, the second test returns 1. If both changed, say to 1 and 2,
  // or there is no base, the smaller value wins, whichever side holds it.
  if (b && e == b->rotation) return l;
  if (b && l == b->rotation) return e;
  return std::min(e, l);
}

bool mergeBookmark(bool e, bool l, const CatalogPage* b) {
  if (b && e == b->bookmarked) return l;
  if (b && l == b->bookmarked) return e;
  // Reached only without a base: a flag that differs from the base on both sides is equal on both,
  // but the tests above have already failed only when both differ, and then either value is the
  // answer.
  return e || l;
}

}  // namespace

void Reconciler::unitePages(MergeState& state) {
  if (state.base)
    for (const CatalogPagePtr& page : state.base->catalog.pages()) state.basePages.try_emplace(page->id, page);
  for (const AnnotationSnapshot* side : {&state.remote, &state.local}) {
    for (const CatalogPagePtr& page : side->catalog.pages()) {
      if (droppedPages_.contains(page->id)) continue;
      // Remote goes first, so on a page that both sides hold `e` starts as the remote version and
      // `l` is the local one merged into it.
      auto [at, added] = state.outputPages.try_emplace(page->id, withoutMarks(*page));
      if (added) {
        state.appearance.push_back(page->id);
        continue;
      }
      CatalogPage& e = at->second;
      const CatalogPage& l = *page;
      auto inBase = state.basePages.find(page->id);
      const CatalogPage* b = inBase == state.basePages.end() ? nullptr : inBase->second.get();

      if (!sameGeometry(e, l)) {
        require(b != nullptr, "Unprepared page family conflict");
        // Size and backing move together, never one from each side. If both sides changed them
        // differently, the merge fails instead of choosing.
        if (sameGeometry(e, *b)) {
          e.size = l.size;
          e.backing = l.backing;
        } else {
          require(sameGeometry(l, *b), "Unprepared page family conflict");
        }
      }
      e.rotation = mergeRotation(e.rotation, l.rotation, b);
      e.bookmarked = mergeBookmark(e.bookmarked, l.bookmarked, b);

      if (sameStory(e.story, l.story)) continue;
      // Without the guard a story that only one side holds always survives.
      if (!guarded_ && (!e.story || !l.story)) {
        if (!e.story) e.story = l.story;
        continue;
      }
      require(b != nullptr, "Reconciliation flowing text requires family preservation");
      // With the guard, a missing story counts as a change too: if remote still has the base's
      // story and local has none, the text is removed. Two different changes fail.
      if (sameStory(e.story, b->story))
        e.story = l.story;
      else
        require(sameStory(l.story, b->story), "Reconciliation flowing text requires family preservation");
    }
  }
}

// Without trusted deletions, a base story with text that neither side holds goes back onto its pages.
void Reconciler::restoreAncestorText(MergeState& state) {
  std::set<MarkId> current;
  for (const AnnotationSnapshot* side : {&state.remote, &state.local})
    for (const CatalogPagePtr& page : side->catalog.pages())
      if (page->story) current.insert(resolve(AliasKind::story, page->story->id));
  std::set<MarkId> restored;
  for (const CatalogPagePtr& base : state.base->catalog.pages()) {
    if (storyTextBytes(*base) == 0) continue;
    const std::shared_ptr<const PageTextStory>& story = base->story;
    if (current.contains(resolve(AliasKind::story, story->id))) continue;
    // A story over three pages appears on three base pages but is put back once, for all its
    // regions together.
    if (!restored.insert(story->id).second) continue;
    // Every region is checked before any page is changed. A story whose pages are occupied is the
    // case that `recoverBlockedAncestorStories` handles.
    for (const PageTextRegion& region : story->regions) {
      auto out = state.outputPages.find(region.page);
      require(out == state.outputPages.end() || !out->second.story, "Inconsistent ancestor text ownership");
    }
    for (const PageTextRegion& region : story->regions) {
      // A page that neither side holds any more is brought back to carry its part of the text.
      state.ensureBasePage(region.page);
      state.outputPages.at(region.page).story = story;
    }
  }
}

namespace {

// Leaves out pages missing from the output and fresh ones, so that a deleted or new page does not
// make a side's order look changed.
std::vector<PageId> survivingPageOrder(const AnnotationSnapshot& snapshot, const MergeState& state,
                                       const std::set<PageId>& fresh) {
  std::vector<PageId> order;
  for (const CatalogPagePtr& page : snapshot.catalog.pages())
    if (state.outputPages.contains(page->id) && !fresh.contains(page->id)) order.push_back(page->id);
  return order;
}

}  // namespace

AnnotationSnapshot Reconciler::buildOutput(MergeState& state) {
  std::vector<PageId> r = survivingPageOrder(state.remote, state, freshPages_);
  std::vector<PageId> l = survivingPageOrder(state.local, state, freshPages_);
  // The lexicographically smaller order is the default, so swapping the sides gives the same
  // result. It stands if there is no base or both sides differ from it.
  const std::vector<PageId>* chosen = l < r ? &l : &r;
  std::vector<PageId> a;
  if (state.base) {
    a = survivingPageOrder(*state.base, state, freshPages_);
    // With base 1 2 3, remote 1 2 3 and local 2 1 3, remote has not reordered anything and the
    // local order is taken.
    if (r == a)
      chosen = &l;
    else if (l == a)
      chosen = &r;
  }

  std::set<PageId> placed;
  std::vector<PageId> order;
  // The first placement of a page counts and repeats are ignored, so the passes below may overlap.
  auto place = [&](PageId id) {
    if (state.outputPages.contains(id) && placed.insert(id).second) order.push_back(id);
  };
  // Pages of the chosen order come first, then the remaining ones that are not fresh, as they
  // appeared, and the fresh ones last. With chosen order 2 1, appearance 1 2 9 3 and 9 fresh, the
  // result is 2 1 3 9.
  for (PageId id : *chosen) place(id);
  for (PageId id : state.appearance)
    if (!freshPages_.contains(id)) place(id);
  for (PageId id : state.appearance) place(id);

  std::vector<CatalogPage> pages;
  pages.reserve(order.size());
  // Moves the pages out, so `outputPages` holds no usable content afterwards; this has to be the
  // last phase.
  for (PageId id : order) pages.push_back(std::move(state.outputPages.at(id)));
  return {.catalog = PageCatalog(std::move(pages), kMergeHistoryLimits, DrawingAdmission::complete),
          .draft = std::nullopt,
          .receipts = receipts_};
}

}  // namespace tolvo_pdf::drawing::reconciliation
