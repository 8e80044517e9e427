/*
 * Builds validated rich text, flattens it to plain text and checks byte ranges against it.
 * `fromParagraphs` checks the input, numbers the lists and merges runs, in that order, then stores
 * the byte totals that `plainText`, equality and range checks rely on.
 */
#include "core/text/RichText.h"

#include "core/base/Error.h"
#include "core/text/RichTextRules.h"

namespace tolvo_pdf::text {
namespace {

constexpr const char* kOutside = "Text formatting range is outside the document";

std::uint64_t metadataOf(const CharacterStyle& style) {
  return style.fontFamily.size() + style.fontFace.size() + style.link.size();
}

/// Merges neighbouring runs of equal style in place and adds the text and metadata bytes of what remains.
void mergeRuns(std::vector<Run>& runs, std::uint64_t& textBytes, std::uint64_t& metadataBytes) {
  // Entries before `kept` are finished, and each run is compared with the last of them, so a row
  // of equal runs collapses into one.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (kept > 0 && runs[kept - 1].style == runs[i].style) {
      runs[kept - 1].text += runs[i].text;
      continue;
    }
    if (kept != i) runs[kept] = std::move(runs[i]);
    ++kept;
  }
  runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(kept), runs.end());
  // Counted after merging, since a merged run holds its font names and link once: two equal
  // "Helvetica" runs without face or link count 9 bytes, not 18.
  for (const Run& run : runs) {
    textBytes += run.text.size();
    metadataBytes += metadataOf(run.style);
  }
}

}  // namespace

Paragraph::Paragraph() : runs(1) {}

Paragraph::Paragraph(ParagraphStyle style, std::vector<Run> runs) : style(std::move(style)), runs(std::move(runs)) {}

// The counters must match what `fromParagraphs` computes for this value, because equality compares
// them.
RichText::RichText() : paragraphs_(1), textBytes_(0), metadataBytes_(metadataOf(CharacterStyle{})) {}

RichText::RichText(std::vector<Paragraph> paragraphs, std::uint64_t textBytes, std::uint64_t metadataBytes)
    : paragraphs_(std::move(paragraphs)), textBytes_(textBytes), metadataBytes_(metadataBytes) {}

RichText RichText::fromParagraphs(std::vector<Paragraph> paragraphs) {
  detail::checkParagraphs(paragraphs);
  detail::numberLists(paragraphs);
  // One separator between neighbours; the check above has refused an empty vector, which would
  // wrap here.
  std::uint64_t textBytes = paragraphs.size() - 1;
  std::uint64_t metadataBytes = 0;
  for (Paragraph& paragraph : paragraphs) mergeRuns(paragraph.runs, textBytes, metadataBytes);
  return RichText(std::move(paragraphs), textBytes, metadataBytes);
}

std::string RichText::plainText() const {
  std::string text;
  text.reserve(textBytes_);
  for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
    if (i > 0) text.push_back('\n');
    for (const Run& run : paragraphs_[i].runs) text += run.text;
  }
  return text;
}

bool RichText::operator==(const RichText& other) const {
  // The counters decide most unequal pairs at once; the result is that of comparing the paragraphs first.
  return textBytes_ == other.textBytes_ && metadataBytes_ == other.metadataBytes_ && paragraphs_ == other.paragraphs_;
}

void validateTextRange(const RichText& text, TextRange range) {
  require(range.offset <= text.textBytes(), kOutside);
  // Subtracting avoids the overflow that offset plus length could cause, and the line before keeps
  // the difference from wrapping.
  require(range.length <= text.textBytes() - range.offset, kOutside);
  // Both ends, in text order. A position on a separator or at the very end always stands between scalars.
  const std::uint64_t ends[2] = {range.offset, range.offset + range.length};
  std::size_t next = 0;
  std::uint64_t start = 0;
  for (const Paragraph& paragraph : text.paragraphs()) {
    for (const Run& run : paragraph.runs) {
      std::uint64_t end = start + run.text.size();
      for (; next < 2 && ends[next] < end; ++next) {
        auto byte = static_cast<unsigned char>(run.text[ends[next] - start]);
        // Continuation bytes have the form 10xxxxxx. In "é", bytes C3 A9, offset 1 meets A9 and is
        // refused.
        require((byte & 0xC0) != 0x80, "Text formatting range splits a UTF-8 scalar");
      }
      start = end;
    }
    while (next < 2 && ends[next] <= start) ++next;
    if (next == 2) return;
    ++start;  // the separator
  }
}

}  // namespace tolvo_pdf::text
