/*
 * Builds edited copies of a rich text and leaves the input unchanged. Both edits validate the
 * range, find the paragraphs at its two ends, cut out the runs before and after it, and pass the
 * new paragraphs to `splice`, which sets them between copies of the untouched ones. Positions are
 * byte offsets over the whole document in which each paragraph separator counts as one byte.
 */
#include "core/text/TextEditing.h"

#include <algorithm>

#include "core/base/Error.h"
#include "core/text/CharacterFormatting.h"
#include "core/text/TextPositions.h"

namespace tolvo_pdf::text {
namespace {

/// Where a range starts and ends: the paragraphs and the positions inside them.
struct RangeEnds {
  detail::ParagraphAt first;
  detail::ParagraphAt last;
  std::uint64_t localStart = 0;
  std::uint64_t localEnd = 0;
};

// `range` must have been validated. For paragraphs "abc" and "de", offset 2 and length 3 start in
// the first at 2 and end at position 5, which is 1 byte into the second, as that one starts at 4.
RangeEnds rangeEnds(const RichText& text, TextRange range) {
  RangeEnds ends;
  ends.first = detail::paragraphAt(text, range.offset);
  ends.last = detail::paragraphAt(text, range.offset + range.length);
  ends.localStart = range.offset - ends.first.start;
  ends.localEnd = range.offset + range.length - ends.last.start;
  return ends;
}

/// A paragraph whose runs hold no text becomes one empty run of `style`; otherwise its empty runs go.
void tidy(Paragraph& paragraph, const CharacterStyle& style) {
  auto& runs = paragraph.runs;
  bool hasText = std::any_of(runs.begin(), runs.end(), [](const Run& run) { return !run.text.empty(); });
  if (!hasText) {
    // Validation demands a run in each paragraph and accepts an empty one only when it stands
    // alone.
    runs.assign(1, Run{{}, style});
  } else {
    std::erase_if(runs, [](const Run& run) { return run.text.empty(); });
  }
}

/// Replaces paragraphs [first, last] of `text` by `replacement` and validates the result.
RichText splice(const RichText& text, std::size_t first, std::size_t last, std::vector<Paragraph> replacement) {
  const auto& old = text.paragraphs();
  std::vector<Paragraph> paragraphs;
  // `last` is included: replacing paragraphs 1 to 2 of 5 by three gives 5 - 2 + 3 = 6.
  paragraphs.reserve(old.size() - (last - first + 1) + replacement.size());
  paragraphs.insert(paragraphs.end(), old.begin(), old.begin() + static_cast<std::ptrdiff_t>(first));
  std::move(replacement.begin(), replacement.end(), std::back_inserter(paragraphs));
  paragraphs.insert(paragraphs.end(), old.begin() + static_cast<std::ptrdiff_t>(last + 1), old.end());
  return RichText::fromParagraphs(std::move(paragraphs));
}

/// Moves an empty list item one level out; at the outermost level it leaves the list.
void outdentEmptyItem(ParagraphStyle& style) {
  if (style.listAncestors.empty()) {
    // All five fields are reset together, because validation refuses a non-list paragraph with a
    // level, start, id or check mark left over.
    style.listKind = ListKind::none;
    style.listLevel = 0;
    style.listStart = 1;
    style.listId = 0;
    style.checked = false;
    return;
  }
  // The last ancestor is the direct parent: an item at level 2 under [A, B] takes B's definition
  // at level 1 and keeps [A]. It is copied because `pop_back` destroys the element.
  ListAncestor parent = style.listAncestors.back();
  style.listAncestors.pop_back();
  style.listKind = parent.kind;
  style.listStart = parent.start;
  style.listId = parent.listId;
  style.checked = parent.checked;
  style.listLevel -= 1;
}

}  // namespace

RichText replaceText(const RichText& text, TextRange range, std::string_view replacement,
                     std::optional<CharacterStyle> style) {
  validateTextRange(text, range);
  // With nothing to remove or insert, the text comes back as it is and `style` isn't examined.
  if (range.length == 0 && replacement.empty()) return text;
  // The first test keeps the sum in the second from overflowing. A line feed counts one byte, just
  // like the separator it becomes.
  require(replacement.size() <= kMaxTextBytes && text.textBytes() - range.length + replacement.size() <= kMaxTextBytes,
          "Text replacement exceeds budget");
  RangeEnds ends = rangeEnds(text, range);
  const auto& old = text.paragraphs();
  auto lineFeeds = static_cast<std::size_t>(std::count(replacement.begin(), replacement.end(), '\n'));
  // With 5 paragraphs, a range from paragraph 1 to 3 and 2 line feeds, the result has 5 - 2 + 2 =
  // 5.
  require(old.size() - (ends.last.index - ends.first.index) + lineFeeds <= kMaxParagraphs,
          "Text replacement exceeds paragraph budget");
  const Paragraph& first = old[ends.first.index];
  const Paragraph& last = old[ends.last.index];
  // The empty patch changes no property; the call is made to check the style.
  CharacterStyle insertion = applying(style ? *style : detail::styleAt(first, ends.localStart), {});

  std::vector<Paragraph> made;
  made.reserve(lineFeeds + 1);
  Paragraph current(first.style, detail::sliceRuns(first, 0, ends.localStart));
  std::size_t pieceStart = 0;
  for (;;) {
    std::size_t lineFeed = replacement.find('\n', pieceStart);
    // For the last piece `lineFeed` is `npos`, and the oversized count makes `substr` take the
    // rest. A replacement that ends in a line feed gives an empty last piece, and so a new
    // paragraph for the tail.
    std::string_view piece = replacement.substr(pieceStart, lineFeed - pieceStart);
    current.runs.push_back({std::string(piece), insertion});
    if (lineFeed == std::string_view::npos) break;
    made.push_back(std::move(current));
    current = Paragraph(first.style, {});
    pieceStart = lineFeed + 1;
  }
  // When the range crosses paragraphs and the replacement holds a line feed, the tail keeps its
  // own paragraph's style. Without a line feed it joins the first paragraph and takes that style.
  if (ends.last.index > ends.first.index && lineFeeds > 0) current.style = last.style;
  std::vector<Run> tail = detail::sliceRuns(last, ends.localEnd, detail::textLength(last));
  std::move(tail.begin(), tail.end(), std::back_inserter(current.runs));
  made.push_back(std::move(current));
  // Slices and pieces may have left empty runs beside others, which validation in `splice` would
  // refuse.
  for (Paragraph& paragraph : made) tidy(paragraph, insertion);
  return splice(text, ends.first.index, ends.last.index, std::move(made));
}

TextEdit insertParagraphBreak(const RichText& text, TextRange range, std::optional<CharacterStyle> style) {
  validateTextRange(text, range);
  RangeEnds ends = rangeEnds(text, range);
  if (style) style = applying(*style, {});
  const auto& old = text.paragraphs();
  const Paragraph& first = old[ends.first.index];
  const Paragraph& last = old[ends.last.index];

  if (range.length == 0 && first.style.listKind != ListKind::none && detail::textLength(first) == 0) {
    Paragraph item = first;
    outdentEmptyItem(item.style);
    std::vector<Paragraph> one;
    one.push_back(std::move(item));
    return {splice(text, ends.first.index, ends.first.index, std::move(one)), {range.offset, 0}};
  }

  std::vector<Paragraph> halves;
  halves.emplace_back(first.style, detail::sliceRuns(first, 0, ends.localStart));
  // The second half takes the first paragraph's style even when its text comes from another one,
  // unlike the tail in `replaceText`.
  halves.emplace_back(first.style, detail::sliceRuns(last, ends.localEnd, detail::textLength(last)));
  for (Paragraph& half : halves) {
    // `sliceRuns` returns exactly one empty run for a half without text, so halves with text keep
    // their styles.
    if (style && half.runs.size() == 1 && half.runs.front().text.empty()) half.runs.front().style = *style;
  }
  return {splice(text, ends.first.index, ends.last.index, std::move(halves)), {range.offset + 1, 0}};
}

}  // namespace tolvo_pdf::text
