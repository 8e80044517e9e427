// The catalog state check: the invariants that span pages, run on every state before it becomes current.

#include <unordered_map>
#include <unordered_set>

#include "core/archive/catalog/CatalogRules.h"
#include "core/base/Error.h"
#include "core/drawing/store/Store.h"
#include "core/text/StorageCharge.h"

namespace tolvo_pdf::drawing::detail {
namespace {

// A set of mark identities sized once for the whole walk: one probe array instead of a node per mark, since the
// check runs at every commit over every mark of the catalog.
class MarkIdSet {
 public:
  // Sizes the table to a power of two, so a mask can stand in for a modulo, and to at least twice
  // `count`, so half of it stays empty. 8 marks get 16 slots and 10 get 32. It has to run before
  // `insert` and `contains`, with no more than `count` identities to follow.
  void reserve(std::size_t count) {
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    slots_.assign(slots, MarkId{});
  }
  /// Adds a non-zero identity; false when it was there already.
  bool insert(MarkId id) {
    std::size_t mask = slots_.size() - 1;
    // Starts at the hashed slot and steps onward, wrapping from the last slot to the first. The
    // loop has no bound of its own: it ends because empty slots remain.
    for (std::size_t i = IdentityHash{}(id)&mask;; i = (i + 1) & mask) {
      if (slots_[i].isZero()) {
        slots_[i] = id;
        return true;
      }
      if (slots_[i] == id) return false;
    }
  }
  bool contains(MarkId id) const {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = IdentityHash{}(id)&mask;; i = (i + 1) & mask) {
      // Nothing is ever removed, so an empty slot on the path that `insert` would have taken
      // proves the identity absent.
      if (slots_[i].isZero()) return false;
      if (slots_[i] == id) return true;
    }
  }

 private:
  std::vector<MarkId> slots_;
};

// The claim of a story on one page. Both pointers borrow from stories that the page list keeps
// alive during the walk.
struct Region {
  const PageTextStory* story = nullptr;
  const PageTextRegion* region = nullptr;
};

// The running sets and totals of one walk over a page list.
class StateWalk {
 public:
  StateWalk(const CatalogPageList& pages, DrawingAdmission admission)
      : pages_(pages), standard_(admission == DrawingAdmission::standard) {}

  // Visits the pages first and then runs the checks that need complete sets. A story's identity
  // may collide with a mark on a later page, and a region may name a page that comes later.
  void run() {
    require(!pages_.empty() && pages_.size() <= kMaxCatalogPages, "Invalid catalog page count");
    std::size_t marks = 0;
    // A null page counts as zero marks here, so that `visit` can refuse it with its own message.
    for (const auto& page : pages_) marks += page ? page->marks.size() : 0;
    markIds_.reserve(marks);
    pageIds_.reserve(pages_.size());
    for (const auto& page : pages_) visit(page.get());
    for (const auto& [id, story] : stories_) require(!markIds_.contains(id), "Story identity collides with a drawing");
    for (const auto& page : pages_) {
      auto region = regions_.find(page->id);
      // Catches a page that a story claims but that does not point back to it. If a story has
      // regions on A and B and only A holds it, the check fails at B.
      require(region == regions_.end() || page->story.get() == region->second.story, "Missing page text story owner");
    }
    for (const auto& [id, region] : regions_) require(pageIds_.contains(id), "Missing page text story page");
    require(!standard_ || markCount_ <= Store::kMaxMarks, "Catalog drawing count exceeded");
  }

 private:
  void visit(const CatalogPage* page) {
    require(page != nullptr, "Missing catalog page");
    validatePage(*page);
    require(pageIds_.insert(page->id).second, "Duplicate catalog page identity");
    if (page->story) visitStory(*page);
    for (const Mark& mark : page->marks) visitMark(*page, mark);
  }

  void visitStory(const CatalogPage& page) {
    const PageTextStory* story = page.story.get();
    auto [known, added] = stories_.try_emplace(story->id, story);
    // Stories are found by identity but compared by pointer, so two objects with one identity are
    // refused even when their contents match.
    require(known->second == story, "Divergent page text story identity");
    if (added) {
      addRichText(text::richTextPersistenceCharge(story->text));
      for (const PageTextRegion& region : story->regions) {
        bool entered = regions_.try_emplace(region.page, Region{story, &region}).second;
        // A page can belong to one region only, so more regions than pages can't be valid; the
        // size test ends a long region list early.
        require(entered && regions_.size() <= pages_.size(), "Overlapping or excessive story ownership");
      }
    }
    auto region = regions_.find(page.id);
    // The page must be among its story's regions, and the region must fit this page's unrotated
    // size. On a page 612 wide, a region at x 500 with width 200 ends at 700 and is refused.
    bool inside = region != regions_.end() && region->second.story == story &&
                  region->second.region->bounds.x + region->second.region->bounds.width <= page.size.width &&
                  region->second.region->bounds.y + region->second.region->bounds.height <= page.size.height;
    require(inside, "Page text region outside its owner page");
  }

  void visitMark(const CatalogPage& page, const Mark& mark) {
    // The zero test comes first because the set uses zero for an empty slot.
    require(!mark.id.isZero() && markIds_.insert(mark.id), "Duplicate or missing catalog drawing identity");
    require(mark.page == 0, "Catalog marks must be page-local");
    if (!mark.groupId.isZero()) {
      // The first member ties its group to a page; each later member must sit on that page.
      auto [group, added] = groups_.try_emplace(mark.groupId, page.id);
      require(added || group->second == page.id, "Drawing group spans catalog pages");
    }
    ++markCount_;
    // Only the standard admission has budgets to sum. A complete one still has each mark's legacy metadata
    // checked, which its text charge does, and need not reach for its points, which lie elsewhere in memory.
    if (!standard_) {
      if (!mark.legacyMetadata.empty()) (void)drawingTextStorageCharge(mark);
      return;
    }
    std::uint64_t charge = drawingTextStorageCharge(mark);
    // Compares with the room left instead of adding first, so no sum can overflow. The totals stay
    // within their limits, which keeps the subtractions from wrapping.
    require(mark.points.size() <= Store::kMaxPoints - points_ && charge <= Store::kMaxTextBytes - textBytes_,
            "Catalog drawing budget exceeded");
    points_ += mark.points.size();
    textBytes_ += charge;
    if (mark.richText) addRichText(text::richTextPersistenceCharge(*mark.richText));
    // An image shared by several marks is charged once, by object.
    if (mark.image && images_.insert(mark.image.get()).second) {
      encoded_ += mark.image->encoded.size();
      // Four bytes a pixel, widened first so the product is formed in 64 bits: 1000 by 500 gives
      // 2,000,000.
      decoded_ += std::uint64_t{mark.image->width} * mark.image->height * 4;
      require(images_.size() <= Store::kMaxImages && encoded_ <= Store::kMaxEncodedImageBytes &&
                  decoded_ <= Store::kMaxDecodedImageBytes,
              "Catalog image budget exceeded");
    }
  }

  void addRichText(std::uint64_t charge) {
    // Stories and marks draw on one shared total, which is held to its limit only under the
    // standard admission.
    richText_ += charge;
    require(!standard_ || richText_ <= Store::kMaxRichTextCharge, "Catalog rich text budget exceeded");
  }

  const CatalogPageList& pages_;
  bool standard_;
  std::unordered_set<PageId, IdentityHash> pageIds_;
  MarkIdSet markIds_;
  std::unordered_map<MarkId, PageId, IdentityHash> groups_;
  std::unordered_map<MarkId, const PageTextStory*, IdentityHash> stories_;
  std::unordered_map<PageId, Region, IdentityHash> regions_;
  std::unordered_set<const ImageAsset*> images_;
  std::uint64_t points_ = 0;
  std::uint64_t textBytes_ = 0;
  std::uint64_t richText_ = 0;
  std::uint64_t encoded_ = 0;
  std::uint64_t decoded_ = 0;
  std::uint64_t markCount_ = 0;
};

}  // namespace

void validateState(const CatalogPageList& pages, DrawingAdmission admission) { StateWalk(pages, admission).run(); }

}  // namespace tolvo_pdf::drawing::detail
