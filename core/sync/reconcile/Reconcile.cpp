// The entry of a reconciliation: receipts, materialisation, the mass-deletion guard and the phases in order.

#include <algorithm>

#include "core/base/Error.h"
#include "core/sync/reconcile/ReconcileAnnotations.h"
#include "core/sync/reconcile/Reconciler.h"

namespace tolvo_pdf::drawing {

namespace reconciliation {

namespace {

// A side mass-deletes when it lost at least half of the base's content and at least this many items.
constexpr std::uint64_t kMassDeletionItems = 20;

// From 40 items down to 20 is a mass deletion: half is gone and 20 are lost. From 30 down to 12 is
// not, as only 18 are lost. The first test also keeps the unsigned subtraction from wrapping.
bool massDeletes(std::uint64_t b, std::uint64_t s) { return s <= b / 2 && s < b && b - s >= kMassDeletionItems; }

}  // namespace

// True means the base may be relied on. No base gives false, but an empty base gives true, as
// nothing could be deleted from it. With a filled base, a side at zero gives false however small
// the loss, so 5 items down to 0 fails although `massDeletes` would let it pass.
bool massDeletionGuard(const std::uint64_t* base, std::uint64_t remote, std::uint64_t local) {
  if (!base) return false;
  if (*base == 0) return true;
  return remote > 0 && local > 0 && !massDeletes(*base, remote) && !massDeletes(*base, local);
}

std::uint64_t Reconciler::contentCount(const AnnotationSnapshot& snapshot) {
  std::uint64_t count = 0;
  std::set<MarkId> stories;
  for (const CatalogPagePtr& page : snapshot.catalog.pages()) {
    count += page->marks.size();
    // A story flowing over three pages counts once, and one without text not at all. A nonzero
    // byte count implies the story exists, so the dereference holds.
    if (storyTextBytes(*page) != 0) stories.insert(page->story->id);
  }
  return count + stories.size();
}

void Reconciler::computeGuard(const AnnotationSnapshot* base, const AnnotationSnapshot& remote,
                              const AnnotationSnapshot& local) {
  std::uint64_t b = base ? contentCount(*base) : 0;
  // The null pointer keeps a missing base apart from a base with a count of 0, which the guard
  // answers differently.
  guarded_ = massDeletionGuard(base ? &b : nullptr, contentCount(remote), contentCount(local));
}

// Has to run before the first `remapPages`, which calls a page fresh when its new identity is not
// in this set.
void Reconciler::noteKnownPages(const AnnotationSnapshot& remote, const AnnotationSnapshot& local) {
  for (const AnnotationSnapshot* side : {&remote, &local})
    for (const CatalogPagePtr& page : side->catalog.pages()) knownPages_.insert(page->id);
}

namespace {

/// The pages of `catalog` with the text box of a draft in place of the stored one, or after the page's marks.
std::vector<CatalogPage> withTextBox(const PageCatalog& catalog, PageId page, const Mark& box) {
  std::vector<CatalogPage> pages;
  pages.reserve(catalog.pageCount());
  for (const CatalogPagePtr& each : catalog.pages()) {
    pages.push_back(*each);
    if (each->id != page) continue;
    std::vector<Mark>& marks = pages.back().marks;
    auto stored = std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.id == box.id; });
    // Replacing in place keeps the mark's position among the others; a new box goes last.
    if (stored != marks.end())
      *stored = box;
    else
      marks.push_back(box);
  }
  return pages;
}

/// The pages of `catalog` with `story` on every page its regions name, in place of any story they had.
std::vector<CatalogPage> withStory(const PageCatalog& catalog, const std::shared_ptr<const PageTextStory>& story) {
  // A set, because several regions may name the same page. Covered pages share one story object.
  std::set<PageId> covered;
  for (const PageTextRegion& region : story->regions) covered.insert(region.page);
  std::vector<CatalogPage> pages;
  pages.reserve(catalog.pageCount());
  for (const CatalogPagePtr& each : catalog.pages()) {
    pages.push_back(*each);
    if (covered.contains(each->id)) pages.back().story = story;
  }
  return pages;
}

}  // namespace

// Folds a pending draft into a history-free copy, so the later phases see only pages, marks and
// stories. It records no receipts; the ones in the snapshot are passed on unchanged.
AnnotationSnapshot Reconciler::materialize(const AnnotationSnapshot& snapshot) const {
  AnnotationSnapshot out{
      .catalog = snapshot.catalog.withoutHistory(), .draft = std::nullopt, .receipts = snapshot.receipts};
  if (!snapshot.draft) return out;
  const TextDraft& draft = *snapshot.draft;
  validateTextDraft(draft, snapshot.catalog);
  // The selection never enters the identities: replicas that differ only in it derive the same objects.
  TextDraft unselected = draft;
  unselected.selection = {0, 0};
  const std::string g = dataSHA256(encodeTextDraft(unselected));

  std::vector<CatalogPage> pages;
  if (const auto* box = std::get_if<TextBoxDraft>(&draft.content)) {
    Mark mark = box->mark;
    // A box not yet stored has a zero identity. Deriving one from the draft's digest gives
    // replicas with the same draft the same mark instead of two copies.
    if (mark.id.isZero()) mark.id = derived("draft", "mark", g);
    pages = withTextBox(snapshot.catalog, box->page, mark);
  } else {
    const auto& text = std::get<PageTextDraft>(draft.content);
    // An edited story keeps its identity and so merges as a change to that story; a new one gets
    // an identity from the digest.
    MarkId id = text.existingStory ? *text.existingStory : derived("draft", "story", g);
    pages = withStory(snapshot.catalog, PageTextStory::make(id, text.text, text.regions));
  }
  out.catalog = PageCatalog(std::move(pages), kMergeHistoryLimits, DrawingAdmission::complete);
  return out;
}

}  // namespace reconciliation

std::string reconciliationNamespaceKey(const AnnotationNamespace& space) {
  // The two colons are there even when all three parts are empty, so the key passes the check for
  // an empty namespace in `reconcileAnnotations`.
  return space.document + ":" + space.source + ":" + space.legacy;
}

AnnotationSnapshot reconcileAnnotations(const AnnotationSnapshot* base, const AnnotationSnapshot& remote,
                                        const AnnotationSnapshot& local, const std::string& namespaceKey) {
  using reconciliation::Reconciler;
  require(!namespaceKey.empty(), "Missing reconciliation namespace");
  Reconciler reconciler(namespaceKey);

  // Receipts of all three inputs go in before any phase runs, because resolving an identity relies
  // on the aliases they leave. Remote comes first, so its receipts open the result's list.
  reconciler.adoptReceipts(remote.receipts);
  for (const AppliedAnnotationReceipt& receipt : local.receipts) reconciler.appendReceipt(receipt);
  if (base)
    for (const AppliedAnnotationReceipt& receipt : base->receipts) reconciler.appendReceipt(receipt);

  // The phases edit these copies, which leaves the caller's snapshots untouched.
  AnnotationSnapshot remoteSide = reconciler.materialize(remote);
  AnnotationSnapshot localSide = reconciler.materialize(local);
  std::optional<AnnotationSnapshot> baseSide;
  if (base) baseSide = reconciler.materialize(*base);
  // Points into `baseSide`, which lives until the merge returns, and stays null without a base so
  // that each phase can tell the difference.
  const AnnotationSnapshot* ancestor = baseSide ? &*baseSide : nullptr;

  // The order matters. Known pages are noted before anything is remapped, and the guard is
  // computed before `preservePageFamilies` reads it. Ancestor stories are recovered first because
  // that step may change the local side, and the merge proper then works on the sides as
  // preservation left them.
  reconciler.noteKnownPages(remoteSide, localSide);
  reconciler.computeGuard(ancestor, remoteSide, localSide);
  reconciler.recoverBlockedAncestorStories(ancestor, remoteSide, localSide);
  reconciler.preservePageFamilies(ancestor, remoteSide, localSide);
  return reconciler.mergePrepared(ancestor, remoteSide, localSide);
}

}  // namespace tolvo_pdf::drawing
