/*
 * Builds a searchable list of a document's annotations, one entry per top-level mark, page
 * bookmark or text story, in page order. A query validates its limits, normalises the search text,
 * then walks the pages held since construction, while resolve looks up a single page and mark in a
 * catalog given by the caller. Both use the same entry builders, so their kinds, bounds and
 * excerpts are formed alike. A separate pass groups notes that sit on exactly the same spot.
 */
#include "core/store/snapshot/AnnotationIndex.h"

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "core/drawing/geometry/NoteIcon.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::uint64_t kMaxQueryLimit = 2000;
constexpr std::size_t kMaxQueryBytes = 1024;
constexpr std::size_t kMaxNeedleUnits = 256;
constexpr std::size_t kMaxExcerptBytes = 384;

AnnotationEntryKind kindOf(Tool tool) {
  switch (tool) {
    case Tool::marker:
    case Tool::textHighlight: return AnnotationEntryKind::highlight;
    case Tool::note: return AnnotationEntryKind::comment;
    case Tool::stickyNote: return AnnotationEntryKind::sticky;
    case Tool::textBox: return AnnotationEntryKind::text;
    case Tool::image: return AnnotationEntryKind::image;
    case Tool::tape: return AnnotationEntryKind::tape;
    // Tools not named above are listed as ink, so a newly added tool lands here unless it gets its
    // own case.
    default: return AnnotationEntryKind::ink;
  }
}

std::string textOf(const Mark& mark) { return mark.richText ? mark.richText->plainText() : mark.text; }

bool continuation(char c) {
  // The cast matters because char may be signed, which would make bytes from 0x80 up compare as
  // negative.
  auto byte = static_cast<std::uint8_t>(c);
  return byte >= 0x80 && byte <= 0xBF;
}

std::string cut(std::string text) {
  if (text.size() <= kMaxExcerptBytes) return text;
  // Backs up to the start of a UTF-8 character so none is split. If a three-byte character fills
  // bytes 383 to 385, text[384] is a continuation byte, k drops to 383 and the whole character is
  // left out.
  std::size_t k = kMaxExcerptBytes;
  while (k > 0 && continuation(text[k])) --k;
  text.resize(k);
  return text;
}

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters pass unchanged, so accented
// capitals still differ from their small forms.
std::string folded(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trimmed(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

AnnotationEntry entry(const CatalogPage& page, std::uint64_t pageIndex, const Mark& mark, const std::string& text) {
  return {page.id, mark.id, pageIndex, kindOf(mark.tool), mark.bounds, cut(text), mark.locked};
}

// Joins the note's own text and that of its children, one per line, skipping empty ones and
// stopping once the excerpt is full.
AnnotationEntry stickyEntry(const CatalogPage& page, std::uint64_t pageIndex, const Mark& note,
                            const std::vector<const Mark*>& children) {
  AnnotationEntry out = entry(page, pageIndex, note, textOf(note));
  for (const Mark* child : children) {
    if (out.excerpt.size() >= kMaxExcerptBytes) break;
    std::string c = cut(textOf(*child));
    if (c.empty()) continue;
    if (!out.excerpt.empty()) out.excerpt.push_back('\n');
    out.excerpt += c;
    out.excerpt = cut(std::move(out.excerpt));
  }
  return out;
}

AnnotationEntry story(const CatalogPage& page, std::uint64_t pageIndex) {
  const PageTextStory& s = *page.story;
  // The first region on this page supplies the bounds, even if the story has several here.
  const PageTextRegion* region = nullptr;
  for (const PageTextRegion& r : s.regions)
    if (r.page == page.id) {
      region = &r;
      break;
    }
  require(region != nullptr, "Page text region missing");
  const text::FlowRegion& b = region->bounds;
  double w = page.size.width, h = page.size.height;
  // Dividing by the page size turns region units into page fractions: x 100 and width 200 on a
  // page 500 wide give 0.2 to 0.6.
  return {page.id,
          s.id,
          pageIndex,
          AnnotationEntryKind::text,
          {b.x / w, b.y / h, (b.x + b.width) / w, (b.y + b.height) / h},
          cut(s.text.plainText()),
          false};
}

AnnotationEntry bookmark(const CatalogPage& page, std::uint64_t pageIndex) {
  return {page.id, std::nullopt, pageIndex, AnnotationEntryKind::bookmark, {0, 0, 1, 1}, {}, false};
}

// The marks on each sticky note's paper, in page order.
std::map<MarkId, std::vector<const Mark*>> childrenOf(const CatalogPage& page) {
  // The pointers refer into page.marks, so the map must not outlive the page or a change to its
  // marks.
  std::map<MarkId, std::vector<const Mark*>> out;
  for (const Mark& mark : page.marks)
    if (!mark.stickyParent.isZero()) out[mark.stickyParent].push_back(&mark);
  return out;
}

}  // namespace

const char* annotationEntryKindWord(AnnotationEntryKind kind) {
  // The order must follow the enum's values, since the kind is used directly as the index.
  static const char* const words[kAnnotationEntryKinds] = {"highlight", "comment", "sticky", "text",
                                                           "bookmark",  "ink",     "image",  "tape"};
  auto index = static_cast<std::uint32_t>(kind);
  return index < kAnnotationEntryKinds ? words[index] : "";
}

AnnotationIndex::AnnotationIndex(const PageCatalog& catalog) : pages_(catalog.pages()), revision_(catalog.revision()) {}

AnnotationResults AnnotationIndex::query(const AnnotationQuery& query) const {
  require(query.limit >= 1 && query.limit <= kMaxQueryLimit && query.text.size() <= kMaxQueryBytes &&
              (!query.kind || static_cast<std::uint32_t>(*query.kind) < kAnnotationEntryKinds),
          "Invalid annotation query");
  // Blank-only text becomes empty here and so means no text filter.
  std::string needle = trimmed(query.text);
  if (!needle.empty()) require(noteTextUTF16(needle).size() <= kMaxNeedleUnits, "Annotation query too long");
  needle = folded(std::move(needle));

  AnnotationResults results;
  results.revision = revision_;
  results.entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(query.limit, pages_.size())));
  auto add = [&](AnnotationEntry e) {
    if (query.kind && *query.kind != e.kind) return;
    // Matches past the limit are still counted: five matches with a limit of 2 give total 5, two
    // entries and truncated set.
    ++results.total;
    if (results.entries.size() < query.limit) {
      results.entries.push_back(std::move(e));
    } else {
      results.truncated = true;
    }
  };
  auto matches = [&](const std::string& text) {
    // Searches the full text rather than the excerpt, so a hit may lie beyond what the entry
    // shows.
    return needle.empty() || folded(text).find(needle) != std::string::npos;
  };

  std::set<MarkId> storiesSeen;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const CatalogPage& page = *pages_[i];
    if (query.page && page.id != *query.page) continue;
    // A bookmark has no text to match, so any search text excludes it.
    if (page.bookmarked && needle.empty()) add(bookmark(page, i));
    std::map<MarkId, std::vector<const Mark*>> children = childrenOf(page);
    for (const Mark& mark : page.marks) {
      // Marks on a sticky note get no entry of their own; a match in one brings up the parent note
      // below.
      if (!mark.stickyParent.isZero()) continue;
      if (query.kind && *query.kind != kindOf(mark.tool)) continue;
      std::string text = textOf(mark);
      bool match = matches(text);
      auto held = mark.tool == Tool::stickyNote ? children.find(mark.id) : children.end();
      if (held != children.end()) {
        for (const Mark* child : held->second) match = match || matches(textOf(*child));
        if (match) add(stickyEntry(page, i, mark, held->second));
      } else if (match) {
        add(entry(page, i, mark, text));
      }
    }
    if (page.story) {
      // A story spanning several pages is listed once, at the first page reached. With a page
      // filter this check is skipped, so a later page of the story still shows it.
      if (!query.page && !storiesSeen.insert(page.story->id).second) continue;
      AnnotationEntry e = story(page, i);
      if (matches(page.story->text.plainText())) add(std::move(e));
    }
  }
  return results;
}

std::optional<AnnotationEntry> AnnotationIndex::resolve(const PageCatalog& catalog, PageId page,
                                                        std::optional<MarkId> mark) {
  std::optional<std::size_t> index = catalog.indexOf(page);
  if (!index) return std::nullopt;
  const CatalogPage& p = catalog.page(*index);
  // No mark id stands for the page's bookmark, mirroring the entry that bookmark() builds.
  if (!mark) {
    if (p.bookmarked) return bookmark(p, *index);
    return std::nullopt;
  }
  for (const Mark& m : p.marks) {
    if (m.id != *mark) continue;
    if (!m.stickyParent.isZero()) return std::nullopt;
    if (m.tool == Tool::stickyNote) {
      std::map<MarkId, std::vector<const Mark*>> children = childrenOf(p);
      auto held = children.find(m.id);
      return stickyEntry(p, *index, m, held == children.end() ? std::vector<const Mark*>{} : held->second);
    }
    return entry(p, *index, m, textOf(m));
  }
  // Story ids share the MarkId type with marks, and marks are tried first.
  if (p.story && p.story->id == *mark) return story(p, *index);
  return std::nullopt;
}

std::vector<CoincidentNotes> coincidentNotes(std::span<const Mark> marks) {
  using Anchor = std::tuple<std::int32_t, double, double, double, double>;
  std::map<Anchor, std::size_t> groupOf;
  std::vector<CoincidentNotes> groups;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const Mark& m = marks[i];
    if (m.tool != Tool::note) continue;
    const TextBox& b = m.bounds;
    // Must run before the map insert: a NaN coordinate would break the ordering that std::map
    // relies on.
    bool valid = m.page >= 0 && std::isfinite(b.left) && std::isfinite(b.top) && std::isfinite(b.right) &&
                 std::isfinite(b.bottom) && 0 <= b.left && b.left < b.right && b.right <= 1 && 0 <= b.top &&
                 b.top < b.bottom && b.bottom <= 1;
    require(valid, "Invalid note group anchor");
    // groups.size() is the index the new group gets just below. Coordinates are compared exactly,
    // with no tolerance.
    auto [at, added] = groupOf.emplace(Anchor{m.page, b.left, b.top, b.right, b.bottom}, groups.size());
    if (added) groups.emplace_back();
    groups[at->second].indices.push_back(i);
  }
  std::vector<CoincidentNotes> out;
  // Drops notes that stand alone. If notes 0 and 3 share a box and note 1 does not, the result is
  // one group holding 0 and 3.
  for (CoincidentNotes& group : groups)
    if (group.indices.size() >= 2) out.push_back(std::move(group));
  return out;
}

}  // namespace tolvo_pdf::drawing
