/*
 * Finds the link that a caret or a selected range refers to. The text is first flattened into
 * stretches with document byte offsets; a caret then picks one of them, while a range combines
 * those it overlaps. The stretches view strings inside the text and must not outlive it, but the
 * returned target owns a copy of the link.
 */
#include <string_view>

#include "core/text/CharacterFormatting.h"

namespace tolvo_pdf::text {
namespace {

/// A maximal stretch of a paragraph whose non-empty runs carry one link value (possibly none).
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t paragraphEnd = 0;
  std::string_view link;  // into the text's runs
};

std::vector<Span> spansOf(const RichText& text) {
  std::vector<Span> spans;
  std::uint64_t position = 0;
  for (const Paragraph& paragraph : text.paragraphs()) {
    std::size_t first = spans.size();
    for (const Run& run : paragraph.runs) {
      // A paragraph without text therefore yields no span.
      if (run.text.empty()) continue;
      std::uint64_t end = position + run.text.size();
      // Runs "ab" and "cd" with the same link become one span of 4 bytes, even if their fonts
      // differ. The test against `first` keeps spans within their paragraph.
      if (spans.size() > first && spans.back().end == position && spans.back().link == run.style.link) {
        spans.back().end = end;
      } else {
        spans.push_back({position, end, 0, run.style.link});
      }
      position = end;
    }
    // The paragraph's end is known only after its last run.
    for (std::size_t i = first; i < spans.size(); ++i) spans[i].paragraphEnd = position;
    ++position;  // the separator
  }
  return spans;
}

std::optional<TextLinkTarget> caretTarget(const std::vector<Span>& spans, std::uint64_t caret) {
  const Span* found = nullptr;
  for (const Span& span : spans) {
    // Where two spans meet, the caret belongs to the one that starts there.
    if (span.start <= caret && caret < span.end) {
      found = &span;
      break;
    }
  }
  if (!found) {
    // A caret at the end of a paragraph that ends in a link still edits that link.
    for (const Span& span : spans) {
      if (span.end == caret && span.paragraphEnd == caret) {
        found = &span;
        break;
      }
    }
  }
  if (!found || found->link.empty()) return std::nullopt;
  return TextLinkTarget{{found->start, found->end - found->start}, std::string(found->link), true};
}

std::optional<TextLinkTarget> rangeTarget(const std::vector<Span>& spans, TextRange range) {
  const std::uint64_t end = range.offset + range.length;
  std::optional<TextLinkTarget> target;
  bool agree = true;
  for (const Span& span : spans) {
    // Spans that merely touch the range don't count: for 2 to 5, one ending at 2 or starting at 5
    // is skipped.
    if (span.start >= end || span.end <= range.offset) continue;
    if (!target) {
      target = TextLinkTarget{range, std::string(span.link), false};
    } else if (agree && *target->link != span.link) {
      // An unset link means that the selected text disagrees, while an empty one means that none
      // of it is linked. The loop goes on, because a later span may still set `containsLink`.
      agree = false;
      target->link.reset();
    }
    if (!span.link.empty()) target->containsLink = true;
  }
  // Stays empty when the range covers no text, such as a lone separator.
  return target;
}

}  // namespace

std::optional<TextLinkTarget> textLinkTarget(const RichText& text, TextRange range) {
  validateTextRange(text, range);
  std::vector<Span> spans = spansOf(text);
  return range.length == 0 ? caretTarget(spans, range.offset) : rangeTarget(spans, range);
}

}  // namespace tolvo_pdf::text
