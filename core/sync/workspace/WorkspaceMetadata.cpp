// The record writer: the workspace records of a snapshot, updated from those of the base checkpoint.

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
  const CatalogPageList pages = snapshot.catalog.pages();
  const CatalogPageList* previous = cachedPagesOf(base);
  annotationSourcePages(snapshot, objects_.annotationNamespace().source, sourcePageSizes_, precision_);
  if (snapshot.draft) validateTextDraft(*snapshot.draft, snapshot.catalog);

  State old = base ? state(objects_, document_, *base) : State{};
  NextTrees trees(objects_, old);
  std::map<MarkId, AnnotationObjectRef> storyNodes;
  writePages(objects_, pages, previous, trees, storyNodes);
  dropSurplusPages(pages.size(), old.pages, trees);
  dropUnreferencedStories(objects_, old, storyNodes, trees);
  writeReceipts(objects_, snapshot.receipts, old, trees);

  State next;
  next.pages = pages.size();
  next.receipts = snapshot.receipts.size();
  next.pageIndex = trees.pages.materialize();
  next.stories = trees.stories.materialize();
  next.applications = trees.applications.materialize();
  next.receiptLog = trees.receiptLog.materialize();
  if (snapshot.draft) next.draft = blob(objects_, encodeTextDraft(*snapshot.draft));
  transaction.put({kWorkspaceRootKey, stageState(objects_, next)});
  transaction.requireReaderFloor(kEditableReaderFloor);
}

const CatalogPageList* AnnotationWorkspace::cachedPagesOf(const std::optional<AnnotationCheckpoint>& base) const {
  if (!base || !cache_ || cache_->checkpoint.root != base->root) return nullptr;
  return &cache_->snapshot.catalog.pages();
}

}  // namespace tolvo_pdf::drawing
