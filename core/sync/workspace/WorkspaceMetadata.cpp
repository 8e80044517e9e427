// The record writer: the workspace records of a snapshot, updated from those of the base checkpoint.

#include <algorithm>
#include <map>
#include <set>

#include "core/store/AnnotationWorkingTree.h"
#include "core/sync/AnnotationWorkspace.h"
#include "core/sync/workspace/WorkspaceRecords.h"

namespace tolvo_pdf::drawing {
namespace {

using namespace workspace;

/// The four trees of the next root record, edited in memory and staged once, with the roots that staging every
/// edit would give.
struct NextTrees {
  NextTrees(AnnotationObjects& objects, const State& old)
      : pages(objects, old.pageIndex),
        stories(objects, old.stories),
        applications(objects, old.applications),
        receiptLog(objects, old.receiptLog) {}

  AnnotationWorkingTree pages;
  AnnotationWorkingTree stories;
  AnnotationWorkingTree applications;
  AnnotationWorkingTree receiptLog;
};

void writePages(AnnotationObjects& objects, const CatalogPageList& pages, const CatalogPageList* previous,
                NextTrees& trees, std::map<MarkId, AnnotationObjectRef>& storyNodes) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const CatalogPage& page = *pages[i];
    if (!page.story && previous && i < previous->size() && (*previous)[i] == pages[i]) continue;
    const AnnotationObjectRef* node = nullptr;
    if (page.story) {
      auto [at, added] = storyNodes.try_emplace(page.story->id);
      if (added) {
        at->second = stageStory(objects, *page.story);
        trees.stories.put({idKey(page.story->id), at->second});
      }
      node = &at->second;
    }
    trees.pages.put({positionKey(i), stagePageEntry(objects, page.id, page.story.get(), node)});
  }
}

void dropSurplusPages(std::uint64_t pageCount, std::uint64_t oldPageCount, NextTrees& trees) {
  for (std::uint64_t i = pageCount; i < oldPageCount; ++i) trees.pages.erase(positionKey(i));
}

void dropUnreferencedStories(AnnotationObjects& objects, const State& old,
                             const std::map<MarkId, AnnotationObjectRef>& storyNodes, NextTrees& trees) {
  AnnotationTree tree(objects);
  forEachTreeEntry(tree, old.stories, [&](const AnnotationTreeEntry& entry) {
    MarkId id;
    std::copy(entry.key.begin(), entry.key.begin() + 16, id.bytes.begin());
    if (!storyNodes.contains(id)) trees.stories.erase(entry.key);
  });
}

void writeReceipts(AnnotationObjects& objects, const std::vector<AppliedAnnotationReceipt>& receipts, const State& old,
                   NextTrees& trees) {
  std::uint64_t retained = old.receipts;
  require(receipts.size() >= retained, "Consumed annotation applications must be retained");
  AnnotationTree tree(objects);
  for (std::uint64_t i = 0; i < receipts.size(); ++i) {
    AnnotationObjectRef record = objects.stage(AnnotationObjectKind::node, receiptPayload(receipts[i]), {});
    AnnotationKey key = idKey(receipts[i].applicationId);
    std::optional<AnnotationObjectRef> indexed = trees.applications.find(key);
    if (i < retained) {
      bool same = indexed && *indexed == record;
      if (same) {
        std::optional<AnnotationObjectRef> logged = tree.find(old.receiptLog, positionKey(i));
        same = logged && *logged == record;
      }
      require(same, "Consumed annotation application changed or reordered");
      continue;
    }
    require(!indexed, "Duplicate consumed annotation application");
    trees.applications.put({key, record});
    trees.receiptLog.put({positionKey(i), record});
  }
}

}  // namespace

void AnnotationWorkspace::metadata(AnnotationTransaction& transaction, const AnnotationSnapshot& snapshot,
                                   const std::optional<AnnotationCheckpoint>& base) {
  writeRecords(transaction, snapshot, base);
}

AnnotationWorkspace::Record AnnotationWorkspace::writeRecords(AnnotationTransaction& transaction,
                                                              const AnnotationSnapshot& snapshot,
                                                              const std::optional<AnnotationCheckpoint>& base) {
  // The snapshot is not changed while the records are written, so its page list is read where it is.
  const CatalogPageList& pages = snapshot.catalog.pages();
  const CatalogPageList* previous = cachedPagesOf(base);
  // A snapshot that holds what the cache holds passes the source check as the cached one did, and its receipts
  // are the ones that the cached checkpoint's trees hold, position by position.
  const bool cached = previous && holdsCache(snapshot);
  if (!cached) {
    annotationSourcePages(snapshot, objects_.annotationNamespace().source, sourcePageSizes_, precision_);
    if (snapshot.draft) validateTextDraft(*snapshot.draft, snapshot.catalog);
  }

  Record oldRecord;
  if (previous && record_) {
    oldRecord = record_;
  } else if (base) {
    oldRecord = std::make_shared<const StateRecord>(stateRecord(objects_, document_, *base));
  }
  static const State kNoState{};
  const State& old = oldRecord ? oldRecord->state : kNoState;
  NextTrees trees(objects_, old);
  std::map<MarkId, AnnotationObjectRef> storyNodes;
  // The cached pages are the ones the old records describe, and a page index without a story tree names no page
  // with a story: every page entry stays as it is.
  if (!(cached && !old.stories)) writePages(objects_, pages, previous, trees, storyNodes);
  dropSurplusPages(pages.size(), old.pages, trees);
  dropUnreferencedStories(objects_, old, storyNodes, trees);
  if (!cached) writeReceipts(objects_, snapshot.receipts, old, trees);

  State next;
  next.pages = pages.size();
  next.receipts = snapshot.receipts.size();
  next.pageIndex = trees.pages.materialize();
  next.stories = trees.stories.materialize();
  next.applications = trees.applications.materialize();
  next.receiptLog = trees.receiptLog.materialize();
  if (snapshot.draft) next.draft = blob(objects_, encodeTextDraft(*snapshot.draft));
  Record record = oldRecord;
  // An unchanged state encodes as the stored record, which the index already names under its key: staging it
  // again and putting it back would change nothing.
  if (!oldRecord || !sameState(next, old)) {
    AnnotationObjectRef ref = stageState(objects_, next);
    transaction.put({kWorkspaceRootKey, ref});
    record = std::make_shared<const StateRecord>(StateRecord{std::move(ref), std::move(next)});
  }
  transaction.requireReaderFloor(kEditableReaderFloor);
  return record;
}

const CatalogPageList* AnnotationWorkspace::cachedPagesOf(const std::optional<AnnotationCheckpoint>& base) const {
  if (!base || !cache_ || cache_->checkpoint.root != base->root) return nullptr;
  return &cache_->snapshot.catalog.pages();
}

bool AnnotationWorkspace::holdsCache(const AnnotationSnapshot& snapshot) const {
  if (!cache_) return false;
  const AnnotationSnapshot& cached = cache_->snapshot;
  auto sameReceipt = [](const AppliedAnnotationReceipt& x, const AppliedAnnotationReceipt& y) {
    return x.applicationId == y.applicationId && x.sourceTag == y.sourceTag && x.page == y.page &&
           x.outputId == y.outputId;
  };
  return !snapshot.draft && !cached.draft && snapshot.catalog.admission() == cached.catalog.admission() &&
         snapshot.catalog.pages() == cached.catalog.pages() &&
         std::equal(snapshot.receipts.begin(), snapshot.receipts.end(), cached.receipts.begin(), cached.receipts.end(),
                    sameReceipt);
}

}  // namespace tolvo_pdf::drawing
