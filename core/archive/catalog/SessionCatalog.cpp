// Catalogs built from flat drawing sessions of one source PDF, and a catalog's pages replaced by such a session.

#include <set>

#include "core/archive/catalog/CatalogRules.h"
#include "core/archive/catalog/PageCatalog.h"
#include "core/archive/session/SessionArchive.h"
#include "core/base/Error.h"

namespace tolvo_pdf::drawing {

PageCatalog PageCatalog::fromSession(const Session& session, CatalogHistoryLimits limits) {
  // The round trip through the archive validates the session and normalises its marks.
  return fromDecodedSession(
      decodeSession(encodeSession(session), session.source, session.pageSizes, SourceGeometryPrecision::exact), limits);
}

// Expects a session that has already been decoded: pageIds must run parallel to pageSizes, and
// each mark's page must be an index below the page count, because both are used for indexing here
// without another check.
PageCatalog PageCatalog::fromDecodedSession(Session decoded, CatalogHistoryLimits limits) {
  std::set<PageId> bookmarked(decoded.bookmarks.begin(), decoded.bookmarks.end());
  std::vector<CatalogPage> pages;
  pages.reserve(decoded.pageSizes.size());
  for (std::size_t i = 0; i < decoded.pageSizes.size(); ++i) {
    PageId id = decoded.pageIds[i];
    pages.push_back({.id = id,
                     .size = decoded.pageSizes[i],
                     .backing = PDFPageSource{decoded.source, i},
                     .bookmarked = bookmarked.contains(id)});
  }
  // Marks arrive in one flat list and are dealt out to their pages in list order, so the relative
  // order within a page is kept. The index is read before page is reset to 0: a mark of page 2
  // ends up in pages[2] with page 0.
  for (Mark& mark : decoded.marks) {
    auto index = static_cast<std::size_t>(mark.page);
    mark.page = 0;
    pages[index].marks.push_back(std::move(mark));
  }
  return PageCatalog(std::move(pages), limits, DrawingAdmission::standard);
}

// Builds a complete candidate first and commits only after every check has passed, so a failed
// requirement leaves the present pages as they were. Returns false, with no commit, when nothing
// differs.
bool PageCatalog::replaceSourceSession(const Session& session) {
  for (const auto& page : pages_) require(!page->story, "Legacy session replacement cannot preserve page text stories");
  PageCatalog candidate = fromSession(session, limits_);
  require(candidate.pages_.size() == pages_.size(), "Session page count differs");
  // Page i must still be backed by the same source page, unrotated and with exactly equal sizes.
  // The count check above makes the shared index valid for both lists.
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const CatalogPage& mine = *pages_[i];
    const CatalogPage& theirs = *candidate.pages_[i];
    require(sameBacking(mine.backing, theirs.backing) && mine.rotation == 0 && mine.size.width == theirs.size.width &&
                mine.size.height == theirs.size.height,
            "Session requires original source-order pages");
  }
  bool same = true;
  for (std::size_t i = 0; i < pages_.size() && same; ++i) {
    const CatalogPage& mine = *pages_[i];
    const CatalogPage& theirs = *candidate.pages_[i];
    same = mine.id == theirs.id && mine.bookmarked == theirs.bookmarked && detail::sameMarks(mine.marks, theirs.marks);
  }
  if (same) return false;
  commit(std::move(candidate.pages_));
  return true;
}

}  // namespace tolvo_pdf::drawing
