// Single pages of an editable checkpoint: for the restore, and for the opening preview within a budget.

#include <algorithm>
#include <cstring>

#include "core/archive/catalog/CatalogArchive.h"
#include "core/drawing/store/Store.h"
#include "core/store/AnnotationMark.h"
#include "core/store/AnnotationPage.h"
#include "core/sync/AnnotationWorkspace.h"
#include "core/sync/workspace/MarksBuiltAhead.h"
#include "core/sync/workspace/WorkspaceRecords.h"

namespace tolvo_pdf::drawing {
namespace {

using namespace workspace;

constexpr std::string_view kPageEntryMagic = "TLVOWPG1";
constexpr std::size_t kPageEntryPayloadBytes = 40;

struct PageEntry {
  PageId page;
  MarkId story;  ///< zero: none
  std::vector<AnnotationObjectRef> children;
};

std::optional<PageEntry> decodeEntry(AnnotationObjects& objects, const AnnotationObjectRef& ref) {
  AnnotationObject object = objects.read(ref);
  if (object.kind != AnnotationObjectKind::node || object.payload.size() != kPageEntryPayloadBytes ||
      !startsWith(object.payload, kPageEntryMagic))
    return std::nullopt;
  PageEntry entry;
  std::memcpy(entry.page.bytes.data(), object.payload.data() + 8, 16);
  std::memcpy(entry.story.bytes.data(), object.payload.data() + 24, 16);
  entry.children = std::move(object.children);
  return entry;
}

/// The page that the metadata blob describes, checked to be exactly the page of the record without content.
CatalogPage readMetadata(AnnotationObjects& objects, const AnnotationPage& view) {
  PageCatalog catalog =
      decodePageCatalog(readBlob(objects, view.state().metadata, kMaxPageMetadataBytes), kCatalogHistoryLimits);
  const PageSize& size = view.state().size;
  bool valid = catalog.pageCount() == 1;
  if (valid) {
    const CatalogPage& page = catalog.page(0);
    valid = page.id == view.state().pageId && page.marks.empty() && !page.story && page.size.width == size.width &&
            page.size.height == size.height;
  }
  require(valid, "Invalid editable page metadata");
  return catalog.page(0);
}

void readDrawings(AnnotationPage& view, const std::optional<AnnotationPagePreviewBudget>& budget,
                  std::vector<Mark>& marks, MarksBuiltAhead* ahead, std::size_t position) {
  // The record's count is checked against the marks read only at the end: it sizes no more than a page may hold.
  marks.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(view.state().count, Store::kMaxMarks)));
  std::uint64_t samples = 0;
  std::uint64_t order = 0;
  bool after = false;
  for (;;) {
    // The listing opens and checks each mark's stored form to cross-check it against the indexes; its reader is the
    // one that a fresh open of the same immutable objects would give, so the metadata is not decoded twice.
    std::vector<AnnotationPageMark> listed = view.scanMarks(order, after);
    if (listed.empty()) break;
    for (AnnotationPageMark& mark : listed) {
      if (budget) {
        require(mark.reader.sampleCount <= budget->samples - samples, "Opening page exceeds display sample budget");
        samples += mark.reader.sampleCount;
      }
      // Checked and built on a helper while the marks and pages after it are read, in its place: within the room
      // reserved for the marks the page claims, which stays where it is while the page is read and moved. A page
      // that holds more marks than it claims grows only once the marks given are built.
      if (ahead && marks.size() == marks.capacity()) ahead->settle();
      if (ahead && mark.reader.samplesInOneBatch() && marks.size() < marks.capacity()) {
        Mark& place = marks.emplace_back();
        ahead->give(position, view.state().count, place, mark.reader.detachSamples());
      } else {
        marks.push_back(mark.reader.wholeMark());
      }
    }
    order = listed.back().item.order;
    after = true;
  }
}

}  // namespace

CatalogPage AnnotationWorkspace::readPageRecord(const AnnotationCheckpoint& checkpoint,
                                                const AnnotationObjectRef& entryRef,
                                                const std::optional<AnnotationObjectRef>& storyTree,
                                                const std::map<MarkId, std::shared_ptr<const PageTextStory>>& stories,
                                                std::set<MarkId>& consumed,
                                                std::optional<AnnotationPagePreviewBudget> budget,
                                                MarksBuiltAhead* ahead, std::size_t position) {
  std::optional<PageEntry> entry = decodeEntry(objects_, entryRef);
  require(entry && entry->children.size() <= 1, "Invalid editable page entry");
  AnnotationPage view(objects_, document_, checkpoint, entry->page);
  if (budget) require(view.state().count <= budget->marks, "Opening page exceeds display mark budget");
  CatalogPage page = readMetadata(objects_, view);

  if (!entry->story.isZero()) {
    auto story = stories.find(entry->story);
    bool owned = story != stories.end() && entry->children.size() == 1;
    if (owned) {
      AnnotationTree tree(objects_);
      std::optional<AnnotationObjectRef> node = storyTree ? tree.find(storyTree, idKey(entry->story)) : std::nullopt;
      owned = node && *node == entry->children[0];
    }
    require(owned, "Editable story ownership mismatch");
    page.story = story->second;
    consumed.insert(entry->story);
  } else {
    require(entry->children.empty(), "Unbound editable story");
  }

  try {
    readDrawings(view, budget, page.marks, ahead, position);
    require(page.marks.size() == view.state().count, "Editable drawing count mismatch");
  } catch (...) {
    // The helpers may still be building marks in this page's places.
    if (ahead) ahead->settle();
    throw;
  }
  return page;
}

void AnnotationWorkspace::readPageRecordsAhead(const AnnotationCheckpoint& checkpoint,
                                               std::span<const AnnotationTreeEntry> entries) {
  std::vector<AnnotationObjectRef> records;
  records.reserve(entries.size());
  try {
    for (const AnnotationTreeEntry& listed : entries) {
      std::optional<PageEntry> entry = decodeEntry(objects_, listed.ref);
      if (!entry) break;
      std::optional<AnnotationObjectRef> record = document_.find(checkpoint, annotationPageKey(entry->page));
      if (!record) break;
      records.push_back(std::move(*record));
    }
  } catch (const Error&) {
    // Met again, where it belongs, when that page is read.
  }
  objects_.readAhead(records);
}

AnnotationPagePreview AnnotationWorkspace::readPage(const AnnotationCheckpoint& checkpoint, std::uint64_t index,
                                                    std::optional<AnnotationPagePreviewBudget> budget) {
  std::optional<AnnotationObjects::OpeningBatch> batch;
  if (!objects_.batchActive()) batch.emplace(objects_);
  require(checkpoint.root.has_value(), "Annotation preview checkpoint is missing");
  State root = state(objects_, document_, checkpoint);
  require(index < root.pages, "Annotation preview page is out of range");
  AnnotationTree tree(objects_);
  std::optional<AnnotationObjectRef> entryRef = tree.find(root.pageIndex, positionKey(index));
  require(entryRef.has_value(), "Annotation preview page is missing");
  std::optional<PageEntry> entry = decodeEntry(objects_, *entryRef);
  require(entry.has_value(), "Invalid annotation preview page");

  std::map<MarkId, std::shared_ptr<const PageTextStory>> stories;
  if (!entry->story.isZero()) {
    require(!budget || budget->completeTextPresentation, "Opening page requires complete text presentation");
    std::optional<AnnotationObjectRef> node =
        root.stories ? tree.find(root.stories, idKey(entry->story)) : std::nullopt;
    require(node.has_value(), "Annotation preview story is missing");
    stories.emplace(entry->story, readStory(objects_, *node, entry->story));
  }
  std::set<MarkId> consumed;
  CatalogPage page = readPageRecord(checkpoint, *entryRef, root.stories, stories, consumed, budget);

  if (const auto* source = std::get_if<PDFPageSource>(&page.backing)) {
    bool fits = source->assetKey == objects_.annotationNamespace().source && source->page < sourcePageSizes_.size() &&
                sourceGeometryMatches(page.size, sourcePageSizes_[source->page], precision_);
    require(fits, "Annotation preview source geometry mismatch");
  }
  return {std::move(page), *checkpoint.root, index, root.pages};
}

}  // namespace tolvo_pdf::drawing
