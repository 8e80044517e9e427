// Construction, the commit of a new state into the undo history, undo, redo and page lookups.

#include "core/archive/catalog/PageCatalog.h"

#include <algorithm>
#include <unordered_set>

#include "core/archive/catalog/CatalogRules.h"
#include "core/archive/catalog/HistoryTally.h"
#include "core/base/Error.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::uint64_t kMaxHistoryEntries = 4096;
constexpr std::uint64_t kMaxHistoryBytes = 536870912;

// Before any page is normalised: every mark's text charge (which refuses bad legacy metadata under any admission)
// and, under `standard`, the catalog's mark, point and text budgets.
void checkGivenMarks(const std::vector<CatalogPage>& pages, DrawingAdmission admission) {
  bool standard = admission == DrawingAdmission::standard;
  std::uint64_t marks = 0;
  std::uint64_t points = 0;
  std::uint64_t textBytes = 0;
  for (const CatalogPage& page : pages) {
    if (standard) {
      // Comparing with what is left of the budget avoids overflow, since `marks` never passes the
      // maximum.
      require(page.marks.size() <= Store::kMaxMarks - marks, "Catalog drawing count exceeded");
      marks += page.marks.size();
    }
    for (const Mark& mark : page.marks) {
      std::uint64_t charge = drawingTextStorageCharge(mark);
      if (!standard) continue;
      require(mark.points.size() <= Store::kMaxPoints - points && charge <= Store::kMaxTextBytes - textBytes,
              "Catalog drawing budget exceeded");
      points += mark.points.size();
      textBytes += charge;
    }
  }
}

}  // namespace

// `complete` starts out trimming its history and `standard` refusing when full; `setTrimsHistory`
// can change either later.
PageCatalog::PageCatalog(CatalogHistoryLimits limits, DrawingAdmission admission)
    : limits_(limits), trimHistory_(admission == DrawingAdmission::complete), admission_(admission) {}

PageCatalog::PageCatalog(std::vector<CatalogPage> pages, CatalogHistoryLimits limits, DrawingAdmission admission)
    : PageCatalog(limits, admission) {
  require(limits.entries >= 1 && limits.entries <= kMaxHistoryEntries && limits.bytes >= 1 &&
              limits.bytes <= kMaxHistoryBytes,
          "Invalid catalog history limits");
  require(!pages.empty() && pages.size() <= kMaxCatalogPages, "Invalid catalog page count");
  checkGivenMarks(pages, admission);
  pages_.reserve(pages.size());
  // Pages are normalised one by one, and the finished list is then validated as a whole.
  for (CatalogPage& page : pages) pages_.push_back(detail::normalize(std::move(page), admission));
  detail::validateState(pages_, admission);
}

// Commands are shared with the copy, but the tally is duplicated because each catalog goes on to
// update its own.
PageCatalog::PageCatalog(const PageCatalog& other)
    : pages_(other.pages_),
      history_(other.history_),
      cursor_(other.cursor_),
      revision_(other.revision_),
      limits_(other.limits_),
      trimHistory_(other.trimHistory_),
      admission_(other.admission_),
      commandSlots_(other.commandSlots_),
      tally_(other.tally_ ? std::make_unique<detail::HistoryTally>(*other.tally_) : nullptr) {}

PageCatalog& PageCatalog::operator=(const PageCatalog& other) {
  // The copy is complete before the move assignment starts, so a failed allocation leaves this
  // catalog untouched.
  if (this != &other) *this = PageCatalog(other);
  return *this;
}

PageCatalog::PageCatalog(PageCatalog&&) noexcept = default;
PageCatalog& PageCatalog::operator=(PageCatalog&&) noexcept = default;
PageCatalog::~PageCatalog() = default;

PageCatalog PageCatalog::withoutHistory() const {
  PageCatalog copy(limits_, admission_);
  // Copied separately because the constructor derives the flag from the admission, and
  // `setTrimsHistory` may have changed it since.
  copy.trimHistory_ = trimHistory_;
  copy.pages_ = pages_;
  return copy;
}

detail::HistoryTally& PageCatalog::tally() {
  // Built from the whole history, redo commands included; `commit` counts on this when it removes
  // the redo tail.
  if (!tally_) tally_ = std::make_unique<detail::HistoryTally>(detail::HistoryTally::of(history_, history_.size()));
  return *tally_;
}

std::uint64_t PageCatalog::historyBytes() const {
  if (history_.empty()) return detail::HistoryTally::estimateAlone(pages_);
  if (tally_) return tally_->estimate(pages_, commandSlots_);
  // A const method cannot store the tally, so without a cached one each call walks the whole
  // history.
  return detail::HistoryTally::of(history_, history_.size()).estimate(pages_, commandSlots_);
}

void PageCatalog::commit(CatalogPageList next) {
  detail::validateState(next, admission_);
  // The limit is tested against the applied commands, not the recorded ones, because a commit
  // discards the redo tail. With 128 entries allowed, a cursor at 128 throws, but after one undo
  // it is 127 and the edit passes.
  require(trimHistory_ || cursor_ < limits_.entries,
          "Catalog undo history limit reached — save and reload before continuing");

  // The candidate history is candidate[first..]: the applied commands and the new one, less those trimmed. Its
  // command array is charged as a copy of the applied commands that grew by one, or as re-created when trimmed.
  std::vector<std::shared_ptr<const Command>> candidate;
  candidate.reserve(cursor_ + 1);
  candidate.assign(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(cursor_));
  // `next` is copied into the command, not moved, because the estimate and the new `pages_` still
  // need it.
  candidate.push_back(std::make_shared<const Command>(Command{pages_, next}));
  std::size_t first = 0;
  // Models an array that doubles when full: 5 applied commands give 10 slots, and none gives 1.
  std::size_t slots = std::max<std::size_t>(2 * cursor_, 1);
  if (trimHistory_ && candidate.size() > limits_.entries) {
    // With a limit of 128 and 129 candidates, `first` becomes 1 and the oldest command is left
    // out.
    first = candidate.size() - limits_.entries;
    slots = limits_.entries;
  }

  // The tally follows the candidate; should the commit fail it no longer matches the history and is dropped.
  try {
    detail::HistoryTally& counted = tally();
    // Commands that were undone leave the tally first, as the new edit replaces them.
    for (std::size_t i = cursor_; i < history_.size(); ++i) counted.remove(*history_[i]);
    counted.add(*candidate.back());
    for (std::size_t i = 0; i < first; ++i) counted.remove(*candidate[i]);
    // Drops the oldest command each round until the estimate fits. With 3 commands left, one round
    // leaves 2 and sets `slots` to 2.
    while (counted.estimate(next, slots) > limits_.bytes) {
      std::size_t count = candidate.size() - first;
      // Down to the new command alone and still over budget, `complete` gives up that command too
      // and keeps the edit. Under `standard` the same case fails the check below, even when
      // trimming is on.
      if (admission_ == DrawingAdmission::complete && count < 2) {
        // The change is made but cannot be undone.
        for (std::size_t i = first; i < candidate.size(); ++i) counted.remove(*candidate[i]);
        first = candidate.size();
        slots = 0;
        break;
      }
      require(trimHistory_ && count >= 2, "Catalog undo history byte limit reached");
      counted.remove(*candidate[first]);
      ++first;
      slots = count - 1;
    }
  } catch (...) {
    // The tally may be half updated here, while `history_` is untouched; the next call to
    // `tally()` rebuilds it from there.
    tally_.reset();
    throw;
  }

  // The members change only from here on, after the checks and the estimate have finished with
  // `next`.
  pages_ = std::move(next);
  candidate.erase(candidate.begin(), candidate.begin() + static_cast<std::ptrdiff_t>(first));
  history_.swap(candidate);
  // The cursor stands at the end, so nothing can be redone; if every command was trimmed it is 0
  // and nothing can be undone.
  cursor_ = history_.size();
  commandSlots_ = slots;
  ++revision_;
}

bool PageCatalog::undo() {
  if (cursor_ == 0) return false;
  // At cursor 3 this restores the `before` list of command 2. The command stays recorded for redo,
  // so the tally needs no update.
  pages_ = history_[cursor_ - 1]->before;
  --cursor_;
  // The revision goes up on undo as well, so returning to an earlier state does not bring back its
  // old number.
  ++revision_;
  return true;
}

bool PageCatalog::redo() {
  if (cursor_ == history_.size()) return false;
  // The cursor is the index of the first undone command, so it is read before it advances.
  pages_ = history_[cursor_]->after;
  ++cursor_;
  ++revision_;
  return true;
}

std::optional<std::size_t> PageCatalog::indexOf(PageId id) const {
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i]->id == id) return i;
  return std::nullopt;
}

std::size_t PageCatalog::requireIndex(PageId id) const {
  auto index = indexOf(id);
  require(index.has_value(), "Unknown catalog page");
  return *index;
}

PageSize PageCatalog::displayedSize(PageId id) const {
  const CatalogPage& page = *pages_[requireIndex(id)];
  // An odd rotation swaps the sides: a 595 by 842 page with rotation 1 is shown as 842 by 595.
  if (page.rotation % 2 == 1) return {page.size.height, page.size.width};
  return page.size;
}

CatalogPageList PageCatalog::retainedPages() const {
  CatalogPageList out;
  // Pages are told apart by address, so two separate objects with equal content are both returned.
  std::unordered_set<const CatalogPage*> seen;
  auto take = [&](const CatalogPageList& list) {
    for (const auto& page : list)
      if (seen.insert(page.get()).second) out.push_back(page);
  };
  take(pages_);
  // Covers the whole history, undone commands included, since redo can make their pages current
  // again.
  for (const auto& command : history_) {
    take(command->before);
    take(command->after);
  }
  return out;
}

std::size_t PageCatalog::insertionPoint(const std::optional<PageId>& before) const {
  // Without an id the result is one past the last page, which means the end; an unknown id throws.
  return before ? requireIndex(*before) : pages_.size();
}

}  // namespace tolvo_pdf::drawing
