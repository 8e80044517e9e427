// Capture: the difference between the snapshot of the base checkpoint and a new snapshot, written through the
// page editor, then the workspace records.

#include <algorithm>
#include <set>
#include <vector>

#include "core/store/AnnotationPageEdit.h"
#include "core/sync/AnnotationWorkspace.h"
#include "core/sync/workspace/WorkspaceRecords.h"

namespace tolvo_pdf::drawing {
namespace {

/// The base snapshot's pages by identity, sorted by it; of two pages of one identity, the first in page order.
/// Sorted vectors rather than trees: a save of a large document looks every page up, and should not allocate for
/// each.
using OldPages = std::vector<std::pair<PageId, CatalogPagePtr>>;

OldPages oldPages(const CatalogPageList& pages) {
  OldPages old;
  old.reserve(pages.size());
  for (const CatalogPagePtr& page : pages) old.emplace_back(page->id, page);
  std::stable_sort(old.begin(), old.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  old.erase(std::unique(old.begin(), old.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            old.end());
  return old;
}

/// The page of `id` in `old`, or null.
const CatalogPage* findOld(const OldPages& old, const PageId& id) {
  auto found = std::lower_bound(old.begin(), old.end(), id,
                                [](const auto& entry, const PageId& key) { return entry.first < key; });
  return found != old.end() && found->first == id ? found->second.get() : nullptr;
}

/// The identities of `pages`, sorted.
std::vector<PageId> keptPages(const CatalogPageList& pages) {
  std::vector<PageId> kept;
  kept.reserve(pages.size());
  for (const CatalogPagePtr& page : pages) kept.push_back(page->id);
  std::sort(kept.begin(), kept.end());
  return kept;
}

constexpr AnnotationPageAdmission kAdmission = AnnotationPageAdmission::relaxed;

/// A kept page whose stored mark list cannot be patched in place: it lost marks, or a position changed identity,
/// group, sticky-note kind or sticky parent.
bool needsRebuild(const CatalogPage& old, const CatalogPage& next) {
  if (next.marks.size() < old.marks.size()) return true;
  for (std::size_t i = 0; i < old.marks.size(); ++i) {
    const Mark& a = old.marks[i];
    const Mark& b = next.marks[i];
    if (a.id != b.id || a.groupId != b.groupId || a.sticky.has_value() != b.sticky.has_value() ||
        a.stickyParent != b.stickyParent)
      return true;
  }
  return false;
}

std::set<PageId> rebuildSet(const OldPages& old, const CatalogPageList& pages) {
  std::set<PageId> out;
  for (const CatalogPagePtr& page : pages) {
    const CatalogPage* found = findOld(old, page->id);
    if (found && found != page.get() && needsRebuild(*found, *page)) out.insert(page->id);
  }
  return out;
}

/// What a capture changes of the stored pages: the old pages it clears, in ascending identity order, and the pages
/// it writes, in catalog order.
struct PageChanges {
  struct Retired {
    PageId id;
    bool removed;  ///< its page record goes too; otherwise it is rebuilt
  };
  struct Written {
    const CatalogPage* page;
    const CatalogPage* previous;  ///< the old page of its identity, or null for a new page
    bool rebuild;
  };
  std::vector<Retired> retired;
  std::vector<Written> written;
};

/// The changes from `oldList` to `pages` in general: pages matched by identity wherever they stand.
PageChanges matchByIdentity(const CatalogPageList& oldList, const CatalogPageList& pages) {
  const OldPages old = oldPages(oldList);
  const std::vector<PageId> kept = keptPages(pages);
  const std::set<PageId> rebuild = rebuildSet(old, pages);
  PageChanges changes;
  for (const auto& [id, page] : old) {
    bool removed = !std::binary_search(kept.begin(), kept.end(), id);
    if (removed || rebuild.contains(id)) changes.retired.push_back({id, removed});
  }
  for (const CatalogPagePtr& page : pages) {
    const CatalogPage* previous = findOld(old, page->id);
    if (previous != page.get()) changes.written.push_back({page.get(), previous, rebuild.contains(page->id)});
  }
  return changes;
}

/// Whether every page keeps its position: the same identities in the same order.
bool samePositions(const CatalogPageList& oldList, const CatalogPageList& pages) {
  // A page object that stayed is not looked into: after a large opening its memory is seldom in the cache.
  return oldList.size() == pages.size() &&
         std::equal(oldList.begin(), oldList.end(), pages.begin(),
                    [](const CatalogPagePtr& a, const CatalogPagePtr& b) { return a == b || a->id == b->id; });
}

/// `matchByIdentity` for pages that kept their positions, as a save that edits marks leaves them. A catalog never
/// holds one identity twice, so the old page of each identity is the one at the same position, and nothing is
/// removed: only changed page objects need looking at, and no identity needs sorting but those rebuilt.
PageChanges matchByPosition(const CatalogPageList& oldList, const CatalogPageList& pages) {
  PageChanges changes;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const CatalogPage& old = *oldList[i];
    if (&old == pages[i].get()) continue;
    const bool rebuild = needsRebuild(old, *pages[i]);
    if (rebuild) changes.retired.push_back({old.id, false});
    changes.written.push_back({pages[i].get(), &old, rebuild});
  }
  std::sort(changes.retired.begin(), changes.retired.end(),
            [](const PageChanges::Retired& a, const PageChanges::Retired& b) { return a.id < b.id; });
  return changes;
}

bool sameLimits(const PageCatalog& a, const PageCatalog& b) {
  return a.limits().entries == b.limits().entries && a.limits().bytes == b.limits().bytes &&
         a.trimsHistory() == b.trimsHistory();
}

AnnotationTransaction retireOldPages(AnnotationObjects& objects, AnnotationTransaction transaction,
                                     const std::vector<PageChanges::Retired>& retired) {
  for (const PageChanges::Retired& page : retired) {
    AnnotationPageEdit edit = AnnotationPageEdit::open(objects, std::move(transaction), page.id, kAdmission);
    edit.clear();
    transaction = edit.takeTransaction();
    if (page.removed) transaction.erase(annotationPageKey(page.id));
  }
  return transaction;
}

AnnotationTransaction writePage(AnnotationObjects& objects, AnnotationTransaction transaction, const CatalogPage& page,
                                const CatalogPage* old, bool rebuild) {
  AnnotationObjectRef metadata = workspace::blob(objects, workspace::pageMetadata(page));
  if (!old) {
    AnnotationPageEdit edit =
        AnnotationPageEdit::create(objects, std::move(transaction), page.id, page.size, metadata, kAdmission);
    for (const Mark& mark : page.marks) edit.append(mark);
    return edit.takeTransaction();
  }
  require(page.size.width == old->size.width && page.size.height == old->size.height, "Editable page geometry changed");
  AnnotationPageEdit edit = AnnotationPageEdit::open(objects, std::move(transaction), page.id, kAdmission);
  edit.replaceMetadata(metadata);
  std::size_t kept = rebuild ? 0 : old->marks.size();
  for (std::size_t i = 0; i < kept; ++i)
    if (!sameMark(page.marks[i], old->marks[i])) edit.replace(page.marks[i].id, page.marks[i]);
  for (std::size_t i = kept; i < page.marks.size(); ++i) edit.append(page.marks[i]);
  return edit.takeTransaction();
}

}  // namespace

AnnotationWorkspace::AnnotationWorkspace(AnnotationObjects& objects, AnnotationDocument& document,
                                         std::vector<PageSize> sourcePageSizes, SourceGeometryPrecision precision)
    : objects_(objects), document_(document), sourcePageSizes_(std::move(sourcePageSizes)), precision_(precision) {}

AnnotationTransaction AnnotationWorkspace::capture(const AnnotationSnapshot& snapshot,
                                                   const std::optional<AnnotationObjectRef>& expected) {
  require(expected.has_value(), "Editable workspace migration is required");
  AnnotationCheckpoint base = document_.inspect(*expected);
  AnnotationTransaction transaction = document_.begin(expected);
  return capturePrepared(snapshot, base, std::move(transaction));
}

AnnotationTransaction AnnotationWorkspace::capturePrepared(const AnnotationSnapshot& snapshot,
                                                           const AnnotationCheckpoint& base,
                                                           AnnotationTransaction transaction) {
  if (!cache_ || cache_->checkpoint.root != base.root) restore(base);

  const CatalogPageList& oldList = cache_->snapshot.catalog.pages();
  const CatalogPageList& pages = snapshot.catalog.pages();
  const PageChanges changes =
      samePositions(oldList, pages) ? matchByPosition(oldList, pages) : matchByIdentity(oldList, pages);
  transaction = retireOldPages(objects_, std::move(transaction), changes.retired);
  for (const PageChanges::Written& page : changes.written)
    transaction = writePage(objects_, std::move(transaction), *page.page, page.previous, page.rebuild);
  Record record = writeRecords(transaction, snapshot, base);
  AnnotationCheckpoint prepared = transaction.prepare();
  remember(prepared, snapshot, std::move(record));
  return transaction;
}

void AnnotationWorkspace::remember(const AnnotationCheckpoint& checkpoint, const AnnotationSnapshot& snapshot,
                                   Record record) {
  // A capture that changed nothing leaves the cache as it is: the same checkpoint, and a snapshot that a fresh
  // copy would give again.
  const bool unchanged = cache_ && cache_->checkpoint.root == checkpoint.root && record == record_ &&
                         holdsCache(snapshot) && sameLimits(cache_->snapshot.catalog, snapshot.catalog);
  if (unchanged) return;
  cache_.emplace(Cache{checkpoint, {snapshot.catalog.withoutHistory(), snapshot.draft, snapshot.receipts}});
  record_ = std::move(record);
}

}  // namespace tolvo_pdf::drawing
