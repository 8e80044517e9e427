/*
 * Edits list kind, nesting and ticks of a text's paragraphs, and works out the marker strings
 * shown beside them. Each edit checks its range, changes a copy of the paragraphs and hands the
 * copy to `RichText::fromParagraphs`, so the given text stays as it was. New numbered lists take
 * provisional ids from a counter that starts at `freshIdBase`, and `fromParagraphs` then renumbers
 * them. Nesting is edited on a chain, the ancestors plus the paragraph's own level, which
 * `listChain` builds and `takeChain` stores back. The edits run from first to last paragraph,
 * because each one looks at the already changed paragraph before it.
 */
#include "core/text/Lists.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "core/base/Error.h"
#include "core/text/TextPositions.h"

namespace tolvo_pdf::text {
namespace {

using Chain = std::vector<ListAncestor>;

/// The paragraph's ancestors, then its own level.
Chain listChain(const ParagraphStyle& style) {
  Chain chain;
  chain.reserve(style.listAncestors.size() + 1);
  chain = style.listAncestors;
  chain.push_back({style.listKind, style.listStart, style.listId, style.checked});
  return chain;
}

/// Gives `style` the list place that `chain` describes: its last entry is the paragraph's own level.
void takeChain(ParagraphStyle& style, Chain chain) {
  // `own` refers into `chain`, so its fields must be read before `pop_back` destroys that entry. A
  // chain of three entries gives level 2 and two ancestors.
  const ListAncestor& own = chain.back();
  style.listKind = own.kind;
  style.listStart = own.start;
  style.listId = own.listId;
  style.checked = own.checked;
  style.listLevel = static_cast<std::uint32_t>(chain.size() - 1);
  chain.pop_back();
  style.listAncestors = std::move(chain);
}

// Start 1 and id 0 are the values the model requires outside numbered lists. Head indents are not
// touched.
void makePlain(ParagraphStyle& style) {
  style.listKind = ListKind::none;
  style.listLevel = 0;
  style.listStart = 1;
  style.listId = 0;
  style.listAncestors.clear();
  style.checked = false;
}

bool isList(const ParagraphStyle& style) { return style.listKind != ListKind::none; }

/// The same list level, whether or not ticked.
bool sameLevel(const ListAncestor& a, const ListAncestor& b) {
  // `setChecklistChecked` writes an item's own flag, not the copies in its sub-items' ancestors,
  // so comparing `checked` here could cut sub-items off from their parent.
  return a.kind == b.kind && a.start == b.start && a.listId == b.listId;
}

/// The first `count` entries of both are the same levels; false when either is shorter.
bool samePrefix(const Chain& a, const Chain& b, std::size_t count) {
  // `std::equal` gets no end for `b`, so this size check is what keeps it inside both chains. A
  // `count` of 0 matches any two chains.
  if (a.size() < count || b.size() < count) return false;
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(count), b.begin(), sameLevel);
}

/// One more than the largest list id of the text, so that new lists never meet existing ones.
std::uint32_t freshIdBase(const RichText& text) {
  std::uint32_t largest = 0;
  for (const Paragraph& paragraph : text.paragraphs()) {
    largest = std::max(largest, paragraph.style.listId);
    // An id may survive only as an ancestor of some sub-item, so the ancestors count too. Without
    // numbered lists the result is 1, which keeps 0 free to mean "no list".
    for (const ListAncestor& ancestor : paragraph.style.listAncestors) largest = std::max(largest, ancestor.listId);
  }
  return largest + 1;
}

detail::SelectedParagraphs validatedSelection(const RichText& text, TextRange range) {
  validateTextRange(text, range);
  return detail::selectedParagraphs(text, range);
}

/// Makes the paragraph at `index` numbered, joining the list of the paragraph before it where it may.
void makeNumbered(std::vector<Paragraph>& paragraphs, std::size_t index, bool firstSelected,
                  std::optional<std::uint32_t> restart, std::uint32_t& nextId) {
  ParagraphStyle& style = paragraphs[index].style;
  // Without a restart an item that is already numbered keeps its list, even if the paragraph
  // before belongs to another one.
  if (!restart && style.listKind == ListKind::numbered) return;
  style.listKind = ListKind::numbered;
  style.checked = false;
  style.listStart = restart.value_or(1);
  style.listId = 0;
  if (index > 0) {
    const ParagraphStyle& before = paragraphs[index - 1].style;
    bool sameList = before.listKind == ListKind::numbered && before.listLevel == style.listLevel &&
                    before.listAncestors == style.listAncestors;
    if (sameList && !restart) {
      style.listStart = before.listStart;
      style.listId = before.listId;
      return;
    }
    // The first selected paragraph never joins here, so a restart opens a new list even below a
    // list with the same start. With restart 5 on three plain paragraphs, the first takes a fresh
    // id and the next two copy it.
    if (sameList && !firstSelected && before.listStart == *restart) {
      style.listId = before.listId;
      return;
    }
  }
  style.listId = nextId++;
}

/// Whether the paragraph is a sub-item of the item whose chain is `chain`.
bool isSubItem(const ParagraphStyle& style, const Chain& chain) {
  // `chain` ends with the item's own level, so a sub-item's ancestors must begin with the whole
  // chain. An item of equal or lesser depth fails the level test.
  std::size_t level = chain.size() - 1;
  return isList(style) && style.listLevel > level && samePrefix(style.listAncestors, chain, chain.size());
}

/// The new chain of item `item` moved one level in, judged against the paragraph before it (already moved).
Chain indentedChain(const ParagraphStyle& item, const ParagraphStyle* before, std::uint32_t& nextId) {
  // The result has two entries more than `item` has ancestors: the new parent, then the item
  // itself.
  const std::size_t level = item.listLevel;
  const Chain own = listChain(item);
  const Chain previous = before && isList(*before) ? listChain(*before) : Chain{};
  Chain chain = item.listAncestors;
  // The parent is the level that the preceding paragraph has at the item's present depth, provided
  // the levels above agree. Otherwise a copy of the item's own level serves as parent.
  bool continuesParent = previous.size() > level && samePrefix(previous, item.listAncestors, level);
  chain.push_back(continuesParent ? previous[level] : own.back());
  ListAncestor entry = own.back();
  if (entry.kind == ListKind::numbered) {
    // After a numbered sub-item of the same parent the item continues that list, so its number
    // follows on. Otherwise it opens a new list at 1 and does not carry its old start inward.
    bool continuesSubList = previous.size() > level + 1 && samePrefix(previous, chain, level + 1) &&
                            previous[level + 1].kind == ListKind::numbered;
    if (continuesSubList) {
      entry.start = previous[level + 1].start;
      entry.listId = previous[level + 1].listId;
    } else {
      entry.start = 1;
      entry.listId = nextId++;
    }
  }
  chain.push_back(entry);
  return chain;
}

/// The new chain of item `item` moved one level out: it takes over its parent's level.
Chain outdentedChain(const ParagraphStyle& item) {
  // Needs at least one ancestor, since `back()` on an empty chain is undefined; `indentItem`
  // returns early for level 0. A numbered parent passes on its id, so the item joins the parent's
  // list.
  Chain chain = item.listAncestors;
  if (item.listKind == ListKind::checklist && chain.back().kind == ListKind::checklist) {
    // The parent entry carries the parent's tick; the moved item keeps its own.
    chain.back().checked = item.checked;
  }
  return chain;
}

/// Moves the item at `index` and its sub-items; returns the index after the last sub-item.
std::size_t indentItem(std::vector<Paragraph>& paragraphs, std::size_t index, int direction, std::uint32_t& nextId) {
  const ParagraphStyle& item = paragraphs[index].style;
  // A copy, because the loop below rewrites the item while still needing the old chain's length.
  const Chain chain = listChain(item);
  std::size_t end = index + 1;
  std::uint32_t deepest = item.listLevel;
  while (end < paragraphs.size() && isSubItem(paragraphs[end].style, chain)) {
    deepest = std::max(deepest, paragraphs[end].style.listLevel);
    ++end;
  }
  // An item that cannot move still returns `end`, so its sub-items are skipped with it and the
  // group keeps its shape.
  if ((direction < 0 && item.listLevel == 0) || (direction > 0 && deepest == kMaxListLevel)) return end;
  const ParagraphStyle* before = index > 0 ? &paragraphs[index - 1].style : nullptr;
  Chain moved = direction > 0 ? indentedChain(item, before, nextId) : outdentedChain(item);
  for (std::size_t i = index; i < end; ++i) {
    Chain old = listChain(paragraphs[i].style);
    Chain rewritten = moved;
    // The old leading levels are swapped for `moved` and the deeper ones kept. Moving a level 0
    // item in replaces one entry by two, so its level 2 sub-item goes from three entries to four,
    // level 3.
    rewritten.insert(rewritten.end(), old.begin() + static_cast<std::ptrdiff_t>(chain.size()), old.end());
    takeChain(paragraphs[i].style, std::move(rewritten));
  }
  return end;
}

}  // namespace

RichText setListKind(const RichText& text, TextRange range, ListKind kind, std::optional<std::uint32_t> restart) {
  detail::SelectedParagraphs selected = validatedSelection(text, range);
  require(static_cast<std::uint32_t>(kind) <= static_cast<std::uint32_t>(ListKind::checklist), "Invalid list kind");
  require(!restart || (kind == ListKind::numbered && *restart >= 1 && *restart <= kMaxListStart),
          "Invalid list restart");
  std::vector<Paragraph> paragraphs = text.paragraphs();
  std::uint32_t nextId = freshIdBase(text);
  for (std::size_t i = selected.first; i <= selected.last; ++i) {
    ParagraphStyle& style = paragraphs[i].style;
    switch (kind) {
      case ListKind::none: makePlain(style); break;
      case ListKind::numbered: makeNumbered(paragraphs, i, i == selected.first, restart, nextId); break;
      default:
        // An item already of this kind is left alone, which preserves its tick. Level and
        // ancestors stay in either case.
        if (style.listKind != kind) {
          style.listKind = kind;
          style.listStart = 1;
          style.listId = 0;
          style.checked = false;
        }
    }
  }
  return RichText::fromParagraphs(std::move(paragraphs));
}

RichText changeIndent(const RichText& text, TextRange range, int direction) {
  detail::SelectedParagraphs selected = validatedSelection(text, range);
  require(direction == 1 || direction == -1, "Indent direction must be +1 or -1");
  std::vector<Paragraph> paragraphs = text.paragraphs();
  std::uint32_t nextId = freshIdBase(text);
  std::size_t i = selected.first;
  while (i <= selected.last) {
    if (!isList(paragraphs[i].style)) {
      detail::shiftIndents(paragraphs[i].style, kPlainIndentStep * direction);
      ++i;
    } else {
      // The jump keeps selected sub-items from moving twice and may pass `selected.last`. With
      // item 3, sub-items 4 and 5, and a selection of 3 to 4, all three move and `i` becomes 6.
      i = indentItem(paragraphs, i, direction, nextId);
    }
  }
  return RichText::fromParagraphs(std::move(paragraphs));
}

RichText setChecklistChecked(const RichText& text, TextRange range, bool checked) {
  detail::SelectedParagraphs selected = validatedSelection(text, range);
  std::vector<Paragraph> paragraphs = text.paragraphs();
  for (std::size_t i = selected.first; i <= selected.last; ++i) {
    if (paragraphs[i].style.listKind == ListKind::checklist) paragraphs[i].style.checked = checked;
  }
  return RichText::fromParagraphs(std::move(paragraphs));
}

std::string numberedListMarker(std::uint32_t number, std::uint32_t level) {
  require(number > 0, "List marker number must be positive");
  std::string marker;
  if (level == 1 || level == 2) {
    char first = level == 1 ? 'A' : 'a';
    std::uint32_t rest = number - 1;
    marker.push_back(static_cast<char>(first + rest % 26));
    while (rest >= 26) {
      // Letters have no zero digit, hence the minus one. For 28, `rest` is 27 and gives B, then 27
      // / 26 - 1 = 0 gives A: "AB.". The loop condition keeps the subtraction from wrapping.
      rest = rest / 26 - 1;
      marker.insert(marker.begin(), static_cast<char>(first + rest % 26));
    }
  } else {
    // A 32-bit number has at most 10 digits, so the buffer suffices. `to_chars` writes no
    // terminator, so the end comes from `written.ptr`.
    char digits[16];
    auto written = std::to_chars(digits, digits + sizeof digits, number);
    marker.assign(digits, written.ptr);
  }
  marker.push_back('.');
  return marker;
}

std::vector<std::string> listMarkers(const RichText& text) {
  std::vector<std::string> markers;
  markers.reserve(text.paragraphs().size());
  std::unordered_map<std::uint32_t, std::uint32_t> numbers;
  for (const Paragraph& paragraph : text.paragraphs()) {
    const ParagraphStyle& style = paragraph.style;
    switch (style.listKind) {
      case ListKind::bullet: markers.emplace_back("\u2022"); break;
      case ListKind::checklist: markers.emplace_back(style.checked ? "\u2611" : "\u2610"); break;
      case ListKind::numbered: {
        // The map holds the last number given per list id. The first item inserts its start and
        // later ones add one, so a list starting at 5 gives 5, 6, 7 even with other paragraphs
        // between.
        auto [entry, inserted] = numbers.try_emplace(style.listId, style.listStart);
        if (!inserted) ++entry->second;
        markers.push_back(numberedListMarker(entry->second, style.listLevel));
        break;
      }
      // Plain paragraphs get an empty entry so that marker and paragraph indexes stay equal.
      default: markers.emplace_back();
    }
  }
  return markers;
}

}  // namespace tolvo_pdf::text
