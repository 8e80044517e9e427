/*
 * Draws random texts bottom up: pieces make the characters of a run, styled runs make a paragraph,
 * paragraphs make a text. The open list entries pass from one paragraph to the next, so a later
 * paragraph can continue, deepen or leave a list. A text that the model rejects is dropped and
 * drawn again with the engine already advanced, so callers receive only accepted texts.
 */
#include "RandomText.h"

#include "core/base/Error.h"

namespace tolvo_pdf::macos::testing {
namespace {

const char* const kPieces[] = {"a",
                               "word",
                               " ",
                               "\t",
                               "é",
                               "\xEF\xBB\xBF",
                               "\xF0\x9F\x98\x80",
                               "ب",
                               "سلام",
                               "中文",
                               "e\xCC\x81",
                               "\xE2\x80\xA8",
                               "Z",
                               "42",
                               "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"};
const char* const kFamilies[] = {"Helvetica", "DejaVu Sans", "Liberation Serif", "No Such Family", "DejaVu Serif"};
// Repeated entries weight the draw: the first value fills three of six slots, so about half of the
// draws take it.
const char* const kFaces[] = {"", "", "", "DejaVuSans-Bold", "LiberationSerif-Italic", "NoSuch-Face"};
const char* const kLinks[] = {
    "", "", "", "https://example.com/a?b=1", "mailto:someone@example.org", "http://example.org/%C3%A9"};
const double kSizes[] = {9, 12.5, 18, 36};

}  // namespace

std::string RandomText::characters(std::size_t maxPieces) {
  std::string text;
  // The upper bound is inclusive, and zero pieces is a valid draw: with maxPieces 4 the count runs
  // from 0 to 4.
  std::size_t count = static_cast<std::size_t>(below(static_cast<int>(maxPieces) + 1));
  for (std::size_t i = 0; i < count; ++i) text += kPieces[below(std::size(kPieces))];
  return text;
}

text::CharacterStyle RandomText::style() {
  text::CharacterStyle style;
  style.fontFamily = kFamilies[below(std::size(kFamilies))];
  style.fontFace = kFaces[below(std::size(kFaces))];
  style.fontSize = kSizes[below(std::size(kSizes))];
  std::uniform_real_distribution<double> unit(0, 1);
  if (below(3) == 0) style.color = {unit(random_), unit(random_), unit(random_), below(2) ? 1.0 : unit(random_)};
  style.bold = below(3) == 0;
  style.italic = below(3) == 0;
  style.underline = below(4) == 0;
  style.strikethrough = below(6) == 0;
  style.link = kLinks[below(std::size(kLinks))];
  return style;
}

text::ParagraphStyle RandomText::paragraphStyle(std::vector<text::ListAncestor>& open) {
  text::ParagraphStyle style;
  style.alignment = static_cast<text::TextAlignment>(below(5));
  style.direction = static_cast<text::TextDirection>(below(3));
  if (below(3) == 0) style.headIndent = below(40);
  if (below(3) == 0) style.firstLineHeadIndent = below(40);
  if (below(4) == 0) style.lineSpacing = below(8);
  if (below(4) == 0) style.paragraphSpacingBefore = below(12);
  if (below(4) == 0) style.paragraphSpacing = below(12);
  if (below(4) == 0) style.lineHeightMultiple = 1.0 + below(7) * 0.5;
  // Lists: go deeper, stay, climb out or leave the list.
  int choice = below(5);
  if (choice == 0) {
    open.clear();
    return style;
  }
  if (choice == 1 && !open.empty()) open.pop_back();
  std::size_t level = open.size();
  // Choices 3 and 4 go one level deeper, but never beyond three open entries; choice 2 keeps the
  // nesting as it is.
  if (choice >= 3 && level < 3) level += 1;
  while (open.size() < level) {
    auto kind = static_cast<text::ListKind>(1 + below(3));
    // The start is computed from the id (ids 1, 2, 3 start at 3, 6, 9), so entries that share an
    // id agree on their start.
    std::uint32_t id = kind == text::ListKind::numbered ? static_cast<std::uint32_t>(1 + below(3)) : 0;
    open.push_back({kind, id ? id * 3 : 1, id, kind == text::ListKind::checklist && below(2)});
  }
  if (open.empty()) return style;
  text::ListAncestor own = open.back();
  style.listKind = own.kind;
  style.listStart = own.start;
  style.listId = own.listId;
  style.checked = own.checked;
  // Levels count from zero: with three open entries the paragraph is at level 2 and has two
  // ancestors.
  style.listLevel = static_cast<std::uint32_t>(open.size() - 1);
  style.listAncestors.assign(open.begin(), open.end() - 1);
  return style;
}

text::RichText RandomText::next(std::size_t maxParagraphs) {
  for (;;) {
    std::vector<text::Paragraph> paragraphs;
    std::vector<text::ListAncestor> open;
    // maxParagraphs must be at least 1, because below(0) would ask for an empty range.
    std::size_t count = 1 + static_cast<std::size_t>(below(static_cast<int>(maxParagraphs)));
    for (std::size_t p = 0; p < count; ++p) {
      std::vector<text::Run> runs;
      std::size_t runCount = 1 + static_cast<std::size_t>(below(4));
      // Braces evaluate left to right, so the characters are drawn before the style and a seed
      // repeats its sequence.
      for (std::size_t r = 0; r < runCount; ++r) runs.push_back({characters(4), style()});
      std::erase_if(runs, [](const text::Run& run) { return run.text.empty(); });
      // An empty paragraph still keeps one run, which carries its character style.
      if (runs.empty()) runs.push_back({"", style()});
      paragraphs.emplace_back(paragraphStyle(open), std::move(runs));
    }
    try {
      return text::RichText::fromParagraphs(std::move(paragraphs));
    } catch (const Error&) {
      // The generator may break a rule of the model now and then (a start for one list twice): draw again.
    }
  }
}

}  // namespace tolvo_pdf::macos::testing
