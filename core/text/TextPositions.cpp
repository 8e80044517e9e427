/*
 * Translates document byte positions into paragraphs and runs, and cuts stretches of runs out of a
 * paragraph. Every lookup walks from the start, adding up text sizes and one byte for each
 * paragraph separator.
 */
#include "core/text/TextPositions.h"

#include "core/base/Error.h"

namespace tolvo_pdf::text::detail {

std::uint64_t textLength(const Paragraph& paragraph) {
  std::uint64_t length = 0;
  for (const Run& run : paragraph.runs) length += run.text.size();
  return length;
}

ParagraphAt paragraphAt(const RichText& text, std::uint64_t position) {
  std::uint64_t start = 0;
  const auto& paragraphs = text.paragraphs();
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    std::uint64_t end = start + textLength(paragraphs[i]);
    // A position at a paragraph's end belongs to it: with "abc" and "de", 3 is in the first and 4
    // starts the second.
    if (end >= position) return {i, start};
    start = end + 1;
  }
  fail("Text position is outside the document");
}

SelectedParagraphs selectedParagraphs(const RichText& text, TextRange range) {
  // Uses the last byte covered, so a selection ending at the start of a paragraph leaves that one
  // out: above "abc" and "de", offset 0 with length 4 selects just the first.
  std::uint64_t lastByte = range.length == 0 ? range.offset : range.offset + range.length - 1;
  return {paragraphAt(text, range.offset).index, paragraphAt(text, lastByte).index};
}

std::vector<Run> sliceRuns(const Paragraph& paragraph, std::uint64_t from, std::uint64_t to) {
  std::vector<Run> slice;
  // The paragraph must have a run. Its last style serves when `from` lies at the end of the text.
  const CharacterStyle* current = &paragraph.runs.back().style;
  std::uint64_t start = 0;
  for (const Run& run : paragraph.runs) {
    std::uint64_t end = start + run.text.size();
    if (start <= from && from < end) current = &run.style;
    std::uint64_t low = std::max(start, from);
    std::uint64_t high = std::min(end, to);
    // Runs "abc" and "def" cut from 2 to 5 give "c" and "de".
    if (low < high) slice.push_back({run.text.substr(low - start, high - low), run.style});
    if (end > from && end >= to) break;  // the style at `from` is known and the stretch is complete
    start = end;
  }
  if (slice.empty()) slice.push_back({{}, *current});
  return slice;
}

// The reference points into `paragraph` and is valid only while its runs stay unchanged.
const CharacterStyle& styleAt(const Paragraph& paragraph, std::uint64_t at) {
  std::uint64_t start = 0;
  for (const Run& run : paragraph.runs) {
    std::uint64_t end = start + run.text.size();
    if (start <= at && at < end) return run.style;
    start = end;
  }
  return paragraph.runs.back().style;
}

void shiftIndents(ParagraphStyle& style, double step) {
  for (double* indent : {&style.headIndent, &style.firstLineHeadIndent}) {
    *indent += step;
    // A step of -18 on an indent of 10 gives 0; no upper limit is applied here.
    if (*indent <= 0) *indent = 0;
  }
}

}  // namespace tolvo_pdf::text::detail
