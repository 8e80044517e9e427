#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"

namespace tolvo_pdf::drawing {

/// The kinds of annotation that the notes list shows; the editor channel names them by `annotationEntryKindWord`.
enum class AnnotationEntryKind : std::uint32_t {
  highlight = 0,  ///< marker and text highlight
  comment = 1,    ///< note
  sticky = 2,     ///< sticky note, with what lies on its paper
  text = 3,       ///< text box, and page text stories
  bookmark = 4,   ///< a bookmarked page
  ink = 5,        ///< every other drawing
  image = 6,
  tape = 7,
};
constexpr std::uint32_t kAnnotationEntryKinds = 8;

/// "highlight", "comment", "sticky", "text", "bookmark", "ink", "image" or "tape".
const char* annotationEntryKindWord(AnnotationEntryKind kind);

struct AnnotationQuery {
  std::string text;  ///< at most 1024 bytes; trimmed, it is matched with ASCII letters folded
  std::optional<AnnotationEntryKind> kind;
  std::optional<PageId> page;
  std::uint64_t limit = 0;  ///< 1..2000 entries returned
};

struct AnnotationEntry {
  PageId page;
  std::optional<MarkId> mark;  ///< the mark or story; none for a bookmark
  std::uint64_t pageIndex = 0;
  AnnotationEntryKind kind = AnnotationEntryKind::ink;
  TextBox bounds;       ///< normalised page units
  std::string excerpt;  ///< at most 384 bytes, never cut inside a UTF-8 sequence
  bool locked = false;
};

struct AnnotationResults {
  std::uint64_t revision = 0;  ///< the catalog revision the results were computed from
  std::vector<AnnotationEntry> entries;
  std::uint64_t total = 0;  ///< every match, also those not returned
  bool truncated = false;
};

/// Notes at one exact anchor: indices, ascending, into the marks given to `coincidentNotes`.
struct CoincidentNotes {
  std::vector<std::uint64_t> indices;
};

/// A snapshot of a catalog's pages for listing and searching its annotations: bookmarks, the top-level marks of
/// each page (a sticky note with what lies on its paper) and page text stories. It shares the catalog's immutable
/// pages and nothing is precomputed; any number of threads may query one index at once.
class AnnotationIndex {
 public:
  explicit AnnotationIndex(const PageCatalog& catalog);

  /// Matches in scan order: pages in catalog order; within a page its bookmark, its top-level marks in order, then
  /// its story (listed once, on its first page, unless a page is asked for).
  AnnotationResults query(const AnnotationQuery& query) const;

  /// The entry that reveals `mark` on `page`, or the page's bookmark when no mark is given; reads `catalog`.
  static std::optional<AnnotationEntry> resolve(const PageCatalog& catalog, PageId page, std::optional<MarkId> mark);

 private:
  CatalogPageList pages_;
  std::uint64_t revision_ = 0;
};

/// Groups the notes among `marks` that sit on exactly the same anchor (page and bounds): groups of at least two, in
/// the order their anchors first occur. Marks other than notes are ignored.
std::vector<CoincidentNotes> coincidentNotes(std::span<const Mark> marks);

}  // namespace tolvo_pdf::drawing
