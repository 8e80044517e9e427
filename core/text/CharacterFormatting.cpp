/*
 * Applies a partial character style to a stretch of rich text by building new paragraphs and runs,
 * leaving the input as it was. Paragraphs are walked with a running plain-text position: those
 * clear of the half-open range are copied, the others have their runs split at its ends. Patched
 * styles are checked only when RichText::fromParagraphs rebuilds the text.
 */
#include "core/text/CharacterFormatting.h"

#include "core/text/TextPositions.h"

namespace tolvo_pdf::text {
namespace {

// Tests whether a field is engaged, not its value, so an engaged false clears bold.
CharacterStyle patched(CharacterStyle style, const CharacterStylePatch& patch) {
  if (patch.fontFamily) style.fontFamily = *patch.fontFamily;
  if (patch.fontFace) style.fontFace = *patch.fontFace;
  if (patch.link) style.link = *patch.link;
  if (patch.fontSize) style.fontSize = *patch.fontSize;
  if (patch.color) style.color = *patch.color;
  if (patch.bold) style.bold = *patch.bold;
  if (patch.italic) style.italic = *patch.italic;
  if (patch.underline) style.underline = *patch.underline;
  if (patch.strikethrough) style.strikethrough = *patch.strikethrough;
  return style;
}

/// The runs of one paragraph that starts at plain-text position `start`, with [from, to) patched.
std::vector<Run> patchedRuns(const std::vector<Run>& runs, std::uint64_t start, std::uint64_t from, std::uint64_t to,
                             const CharacterStylePatch& patch) {
  std::vector<Run> out;
  // A contiguous range adds at most two runs, one for each end that falls inside a run.
  out.reserve(runs.size() + 2);
  for (const Run& run : runs) {
    std::uint64_t end = start + run.text.size();
    if (run.text.empty()) {
      // The run of an empty paragraph: patched when its position lies in the range.
      out.push_back(from <= start && start < to ? Run{{}, patched(run.style, patch)} : run);
    } else if (end <= from || start >= to) {
      out.push_back(run);
    } else {
      // Offsets within the run: for "abcdef" at 10 and range [12, 14), low is 2 and high 4, giving
      // "ab", "cd" patched and "ef".
      std::uint64_t low = std::max(start, from) - start;
      std::uint64_t high = std::min(end, to) - start;
      if (low > 0) out.push_back({run.text.substr(0, low), run.style});
      out.push_back({run.text.substr(low, high - low), patched(run.style, patch)});
      if (high < run.text.size()) out.push_back({run.text.substr(high), run.style});
    }
    start = end;
  }
  return out;
}

}  // namespace

CharacterStyle applying(const CharacterStyle& style, const CharacterStylePatch& patch) {
  std::vector<Paragraph> one;
  // An empty run is enough to put the style through the checks.
  one.emplace_back(ParagraphStyle{}, std::vector<Run>{Run{{}, patched(style, patch)}});
  return RichText::fromParagraphs(std::move(one)).paragraphs().front().runs.front().style;
}

RichText formatCharacters(const RichText& text, TextRange range, const CharacterStylePatch& patch) {
  validateTextRange(text, range);
  if (range.length == 0) return text;
  const std::uint64_t from = range.offset;
  const std::uint64_t to = range.offset + range.length;
  std::vector<Paragraph> paragraphs;
  paragraphs.reserve(text.paragraphs().size());
  std::uint64_t start = 0;
  for (const Paragraph& paragraph : text.paragraphs()) {
    std::uint64_t end = start + detail::textLength(paragraph);
    // Strict on the left so that an empty paragraph at `from`, where start and end both equal it,
    // still gets patched.
    if (start >= to || end < from) {
      paragraphs.push_back(paragraph);
    } else {
      paragraphs.emplace_back(paragraph.style, patchedRuns(paragraph.runs, start, from, to, patch));
    }
    // The break between paragraphs takes one position.
    start = end + 1;
  }
  return RichText::fromParagraphs(std::move(paragraphs));
}

}  // namespace tolvo_pdf::text
