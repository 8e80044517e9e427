// The flat view of a catalog, and marks, bookmarks, backings and Tape states taken back from it.

#include <set>
#include <span>
#include <unordered_set>

#include "core/archive/catalog/CatalogRules.h"
#include "core/archive/catalog/PageCatalog.h"
#include "core/base/Error.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {
namespace {

// `sameMarks` of the marks of `all` at `positions` against `stored`, without gathering them first.
bool sameMarksAt(const std::vector<Mark>& all, std::span<const std::size_t> positions,
                 const std::vector<Mark>& stored) {
  if (positions.size() != stored.size()) return false;
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (!detail::sameMark(all[positions[i]], stored[i])) return false;
  return true;
}

}  // namespace

// Index i means the same page in ids, sizes, rotations and backings, and in the `page` of each
// mark. Pages with 2, 0 and 3 marks give five marks with page 0, 0, 2, 2, 2.
CatalogProjection PageCatalog::project() const {
  CatalogProjection out;
  std::size_t markCount = 0;
  for (const auto& page : pages_) markCount += page->marks.size();
  out.pageIds.reserve(pages_.size());
  out.sizes.reserve(pages_.size());
  out.rotations.reserve(pages_.size());
  out.backings.reserve(pages_.size());
  out.marks.reserve(markCount);
  std::unordered_set<MarkId, detail::IdentityHash> stories;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const CatalogPage& page = *pages_[i];
    out.pageIds.push_back(page.id);
    out.sizes.push_back(page.size);
    out.rotations.push_back(page.rotation);
    out.backings.push_back(page.backing);
    // A story that spans several pages is listed once, at the first page that holds it.
    if (page.story && stories.insert(page.story->id).second) out.stories.push_back(page.story);
    if (page.bookmarked) out.bookmarks.push_back(page.id);
    for (const Mark& mark : page.marks) {
      out.marks.push_back(mark);
      // Only the copy in the projection gets the catalog position; the stored mark is left alone.
      out.marks.back().page = static_cast<std::int32_t>(i);
    }
  }
  return out;
}

bool PageCatalog::replaceMarks(PageId id, std::vector<Mark> marks) {
  std::size_t index = requireIndex(id);
  CatalogPage page = *pages_[index];
  page.marks = std::move(marks);
  CatalogPagePtr normalized = detail::normalize(std::move(page), admission_);
  // Compared after `normalize`, so input that differs only in what normalizing evens out is no
  // change.
  if (detail::sameMarks(normalized->marks, pages_[index]->marks)) return false;
  CatalogPageList next = pages_;
  next[index] = std::move(normalized);
  commit(std::move(next));
  return true;
}

// The empty braces make an empty optional, which keeps the bookmarks as they are. An empty list
// passed through `replaceProjectedContent` instead removes them all.
bool PageCatalog::replaceProjectedMarks(std::vector<Mark> marks) { return replaceProjection(std::move(marks), {}); }

bool PageCatalog::replaceProjectedContent(std::vector<Mark> marks, const std::vector<PageId>& bookmarks) {
  return replaceProjection(std::move(marks), bookmarks);
}

// `marks` is the complete new content: a page that no mark names ends up without marks. Pages that
// come out equal keep their shared object, and all changed pages go into one commit.
bool PageCatalog::replaceProjection(std::vector<Mark> marks, const std::optional<std::vector<PageId>>& bookmarks) {
  std::set<PageId> bookmarked;
  if (bookmarks) {
    // Called only for its checks; unknown or duplicate bookmark ids throw.
    selected(*bookmarks);
    bookmarked.insert(bookmarks->begin(), bookmarks->end());
  }
  bool standard = admission_ == DrawingAdmission::standard;
  require(!standard || marks.size() <= Store::kMaxMarks, "Catalog drawing count exceeded");
  std::uint64_t points = 0;
  std::uint64_t textBytes = 0;
  std::vector<std::size_t> perPage(pages_.size(), 0);
  for (const Mark& mark : marks) {
    require(mark.page >= 0 && static_cast<std::size_t>(mark.page) < pages_.size(),
            "Projected drawing page out of range");
    if (standard) {
      std::uint64_t charge = drawingTextStorageCharge(mark);
      // Both running sums stay within their limits, so the subtractions cannot wrap and no sum can
      // overflow.
      require(mark.points.size() <= Store::kMaxPoints - points && charge <= Store::kMaxTextBytes - textBytes,
              "Catalog drawing budget exceeded");
      points += mark.points.size();
      textBytes += charge;
    }
    ++perPage[static_cast<std::size_t>(mark.page)];
  }

  // The marks of each page, in input order, by position in `marks`. They are compared where they lie, as if their
  // page index were already 0, and moved only into the pages that change.
  std::vector<std::size_t> start(pages_.size() + 1, 0);
  // A counting sort by page. For three pages and marks on pages 2, 0, 2, 0, 2, the counts 2, 0, 3
  // give starts 0, 2, 2, 5 and `order` becomes 1, 3, 0, 2, 4.
  for (std::size_t i = 0; i < pages_.size(); ++i) start[i + 1] = start[i] + perPage[i];
  std::vector<std::size_t> order(marks.size());
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (std::size_t k = 0; k < marks.size(); ++k) {
    // The page must be read before the next line resets it.
    auto page = static_cast<std::size_t>(marks[k].page);
    marks[k].page = 0;
    order[fill[page]++] = k;
  }

  CatalogPageList next = pages_;
  bool changed = false;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const CatalogPage& current = *pages_[i];
    bool flag = bookmarks ? bookmarked.contains(current.id) : current.bookmarked;
    std::span<const std::size_t> mine(order.data() + start[i], perPage[i]);
    if (flag == current.bookmarked && sameMarksAt(marks, mine, current.marks)) continue;
    std::vector<Mark> list;
    list.reserve(mine.size());
    // Each position occurs once in `order`, so no mark is moved twice or read after its move.
    for (std::size_t k : mine) list.push_back(std::move(marks[k]));
    // The values are matched to the fields by position, so they must follow the order in which
    // `CatalogPage` declares them.
    CatalogPage page{current.id, current.size, current.backing, current.rotation, flag, std::move(list), current.story};
    next[i] = detail::normalize(std::move(page), admission_);
    changed = true;
  }
  if (!changed) return false;
  commit(std::move(next));
  return true;
}

bool PageCatalog::setBackings(const std::vector<std::pair<PageId, PageBacking>>& backings) {
  CatalogPageList next = pages_;
  std::set<PageId> named;
  bool changed = false;
  for (const auto& [id, backing] : backings) {
    // A page named twice throws, even if both backings are equal.
    require(named.insert(id).second, "Duplicate background target");
    std::size_t index = requireIndex(id);
    if (sameBacking(pages_[index]->backing, backing)) continue;
    CatalogPage page = *pages_[index];
    page.backing = backing;
    // The anchors were set against the backing that is being replaced. A page whose backing stays
    // the same is skipped above and keeps them.
    for (Mark& mark : page.marks) mark.sourceAnchor.reset();
    detail::validatePage(page);
    next[index] = std::make_shared<const CatalogPage>(std::move(page));
    changed = true;
  }
  if (!changed) return false;
  commit(std::move(next));
  return true;
}

// Without `page` all pages are covered. Locked marks are left as they are, and the result is false
// when no mark would change.
bool setCatalogTapeRevealed(PageCatalog& catalog, bool revealed, std::optional<int> page) {
  require(!page || (*page >= 0 && static_cast<std::size_t>(*page) < catalog.pageCount()), "Invalid Tape page");
  auto candidate = [&](const Mark& mark, std::size_t index) {
    return mark.tool == Tool::tape && !mark.locked && (!page || static_cast<std::size_t>(*page) == index);
  };
  // A first pass without copying, so that a request with no effect does not gather all the marks.
  bool differs = false;
  for (std::size_t i = 0; i < catalog.pageCount() && !differs; ++i)
    for (const Mark& mark : catalog.page(i).marks)
      if (candidate(mark, i) && mark.tapeRevealed != revealed) differs = true;
  if (!differs) return false;

  // Marks of every page are collected, not just those of `page`, because `replaceProjectedMarks`
  // would take the absent ones as deleted.
  std::vector<Mark> marks;
  for (std::size_t i = 0; i < catalog.pageCount(); ++i)
    for (const Mark& mark : catalog.page(i).marks) {
      marks.push_back(mark);
      marks.back().page = static_cast<std::int32_t>(i);
      if (candidate(mark, i)) marks.back().tapeRevealed = revealed;
    }
  return catalog.replaceProjectedMarks(std::move(marks));
}

}  // namespace tolvo_pdf::drawing
