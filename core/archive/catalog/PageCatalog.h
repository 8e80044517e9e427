#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/archive/catalog/CatalogPage.h"
#include "core/archive/catalog/CatalogProjection.h"
#include "core/archive/catalog/PageTextEdit.h"

namespace tolvo_pdf::drawing {

struct Session;

namespace detail {
class HistoryTally;
}

/// The limits of a catalog's undo history.
struct CatalogHistoryLimits {
  std::uint64_t entries = 0;  ///< most commands kept, 1..4096
  std::uint64_t bytes = 0;    ///< budget of the history estimate, 1..536870912
};

/// The limits that every catalog of the program is given: 128 commands and 64 MiB.
inline constexpr CatalogHistoryLimits kCatalogHistoryLimits{128, 67108864};

/// The ordered, undoable page list of one annotated document.
///
/// Every state passes the catalog state check before it becomes current. Every edit builds a new page list and ends
/// in one `commit`, which is one undo step; an edit that finds nothing to change returns false (or an empty result)
/// and records nothing, and an edit that throws `Error` leaves pages, history and revision exactly as they were.
///
/// Under admission `standard` the catalog budgets (10000 marks, 500000 points, 1 MiB of text, 16 MiB of rich text,
/// 128 images of 64 MiB encoded and 128 MiB decoded) refuse, and a full history refuses further edits; under
/// `complete` the budgets are skipped. While `trimsHistory()` holds, a history over its limits loses its oldest
/// commands instead of refusing the edit.
///
/// Not safe for concurrent use: one thread at a time, as its owner arranges. Pages and stories are immutable and
/// shared by reference counting, so copies, commands and projections may be handed to other threads.
class PageCatalog {
 public:
  /// One undo step: the whole page list before and after it. Unchanged pages are shared objects.
  struct Command {
    CatalogPageList before;
    CatalogPageList after;
  };

  /// Builds a catalog of `pages` with an empty history; each page is normalised under `admission`.
  PageCatalog(std::vector<CatalogPage> pages, CatalogHistoryLimits limits, DrawingAdmission admission);
  /// A catalog of PDF pages backed by the session's source, with the session's marks, ids and bookmarks; admission
  /// `standard`. The session is validated by writing and reading it.
  static PageCatalog fromSession(const Session& session, CatalogHistoryLimits limits);
  /// `fromSession` of a session that `decodeSession` has just returned, which is validated and normalised already:
  /// writing and reading it again would give it back as it is. Its marks move into the pages.
  static PageCatalog fromDecodedSession(Session session, CatalogHistoryLimits limits);

  PageCatalog(const PageCatalog& other);
  PageCatalog& operator=(const PageCatalog& other);
  PageCatalog(PageCatalog&&) noexcept;
  PageCatalog& operator=(PageCatalog&&) noexcept;
  ~PageCatalog();

  /// The same pages, limits, trim flag and admission, with an empty history and revision 0.
  PageCatalog withoutHistory() const;

  // Reading.
  const CatalogPageList& pages() const { return pages_; }
  std::size_t pageCount() const { return pages_.size(); }
  const CatalogPage& page(std::size_t index) const { return *pages_.at(index); }
  /// Advanced by every commit, undo and redo; 0 in a catalog just built.
  std::uint64_t revision() const { return revision_; }
  DrawingAdmission admission() const { return admission_; }
  const CatalogHistoryLimits& limits() const { return limits_; }
  bool trimsHistory() const { return trimHistory_; }
  /// Whether a history over its limits drops its oldest commands (true) or refuses the edit (false). Set by owners
  /// that keep no other way out of a full history; the pages and history stay as they are.
  void setTrimsHistory(bool trims) { trimHistory_ = trims; }
  bool canUndo() const { return cursor_ > 0; }
  bool canRedo() const { return cursor_ < history_.size(); }
  /// Commands that undo can step back through, and that redo can re-apply.
  std::size_t undoCount() const { return cursor_; }
  std::size_t redoCount() const { return history_.size() - cursor_; }
  /// Every recorded command, oldest first; the first `undoCount()` are applied.
  std::size_t historySize() const { return history_.size(); }
  const Command& command(std::size_t index) const { return *history_.at(index); }
  /// The history's memory as the commit estimates it, with the current pages as the newest list.
  std::uint64_t historyBytes() const;

  std::optional<std::size_t> indexOf(PageId id) const;
  /// Throws "Unknown catalog page" for an id that names no page.
  std::size_t requireIndex(PageId id) const;
  /// The size as shown: sides exchanged for an odd rotation.
  PageSize displayedSize(PageId id) const;
  /// Every distinct page object held by the pages and by the history, each once, current pages first.
  CatalogPageList retainedPages() const;

  // History.
  /// Checks `next`, records the change as one undo command within the history limits and makes it current.
  void commit(CatalogPageList next);
  bool undo();
  bool redo();

  // Page list edits.
  /// The positions, ascending, of the pages named by `ids`; empty for no ids.
  std::vector<std::size_t> selected(const std::vector<PageId>& ids) const;
  PageId insertPaper(PageSize size, PaperTemplate paper, std::optional<PageId> before);
  bool canErasePaper(PageId id) const;
  std::vector<std::size_t> removablePaperIndices() const;
  bool erasePaper(PageId id);
  bool erase(const std::vector<PageId>& ids);
  bool move(const std::vector<PageId>& ids, std::optional<PageId> before);
  bool setBookmark(PageId id, bool on);
  bool rotate(const std::vector<PageId>& ids, int turns);
  bool clearMarks(const std::vector<PageId>& ids);
  bool setPaper(const std::vector<PageId>& ids, const PaperTemplate& paper);
  bool setPaper(PageId id, const PaperTemplate& paper);

  // Copies with fresh identities.
  /// Copies the pages, in page order, before `before` or at the end; returns the copies' ids.
  std::vector<PageId> duplicate(const std::vector<PageId>& ids, std::optional<PageId> before);
  /// Inserts pages from elsewhere under new page, mark and story ids; returns the new ids in the pages' order.
  std::vector<PageId> insertPages(std::vector<CatalogPage> pages, std::optional<PageId> before);
  /// The same pages under new identities, with the same limits and admission and an empty history.
  PageCatalog copyWithFreshIdentities() const;

  // Projection and marks.
  CatalogProjection project() const;
  bool replaceMarks(PageId page, std::vector<Mark> marks);
  bool replaceProjectedMarks(std::vector<Mark> marks);
  bool replaceProjectedContent(std::vector<Mark> marks, const std::vector<PageId>& bookmarks);
  bool replaceProjection(std::vector<Mark> marks, const std::optional<std::vector<PageId>>& bookmarks);
  bool replaceSourceSession(const Session& session);
  bool setBackings(const std::vector<std::pair<PageId, PageBacking>>& backings);

  // Page text.
  PageTextCommit commitPageText(std::optional<MarkId> existing, text::RichText text,
                                std::vector<PageTextRegion> regions, std::vector<PageTextPaper> papers,
                                std::optional<PageId> before);
  MarkId createPageText(text::RichText text, std::vector<PageTextRegion> regions);
  bool replacePageText(MarkId story, const text::RichText& text);
  bool erasePageText(MarkId story);

 private:
  PageCatalog(CatalogHistoryLimits limits, DrawingAdmission admission);
  std::size_t insertionPoint(const std::optional<PageId>& before) const;
  detail::HistoryTally& tally();

  CatalogPageList pages_;
  // Commands are shared between copies of a catalog and never change once recorded.
  std::vector<std::shared_ptr<const Command>> history_;
  std::size_t cursor_ = 0;
  std::uint64_t revision_ = 0;
  CatalogHistoryLimits limits_;
  bool trimHistory_ = false;
  DrawingAdmission admission_ = DrawingAdmission::standard;
  // The slots of the command array that the estimate charges, as the array of commands would have grown.
  std::size_t commandSlots_ = 0;
  // The estimate's charges of every object the history holds; a cache, rebuilt when absent.
  std::unique_ptr<detail::HistoryTally> tally_;
};

/// Reveals or hides the unlocked Tape marks of the page at `page`, or of every page; one undo step, false when none
/// changes. Throws "Invalid Tape page" for an index outside the pages.
bool setCatalogTapeRevealed(PageCatalog& catalog, bool revealed, std::optional<int> page);

}  // namespace tolvo_pdf::drawing
