/*
 * Checks a document's paragraphs and reports the first broken rule through `require` or `fail`.
 * Control runs from the paragraph list to each paragraph's style, then to its runs, and for each
 * run to its text, its character style and that style's link. One `Totals` is carried through the
 * whole walk, so the byte, metadata and run limits apply to the document and not to a single
 * paragraph. The order of the checks decides which message a text with several faults gets, so
 * moving a check changes what callers see.
 */
#include <cmath>
#include <string_view>

#include "core/base/Error.h"
#include "core/base/Utf8.h"
#include "core/text/RichTextRules.h"

namespace tolvo_pdf::text::detail {
namespace {

enum class TextUse : std::uint8_t { runText, metadata };

// Shared by the paragraph and the character checks, so the message alone doesn't tell which number
// was out of range.
constexpr const char* kNumericRange = "Rich text numeric style is out of range";

// Compares as unsigned, so a negative value cast into the enum turns large and is refused. `last`
// has to be the highest enumerator, and the numbering must have no gaps.
template <typename Enum>
bool atMost(Enum value, Enum last) {
  return static_cast<std::uint32_t>(value) <= static_cast<std::uint32_t>(last);
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

/// Names what is wrong with the sequence at `offset`, which the decoder has refused.
[[noreturn]] void refuseSequence(std::string_view text, std::size_t offset) {
  auto lead = static_cast<unsigned char>(text[offset]);
  // 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. For a byte that cannot lead a sequence the length
  // means nothing, but the next test refuses it before the length is used.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms, and a lead
  // above 0xF4 would pass U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) fail("Invalid rich text UTF-8");
  // Has to come before the loop, which indexes up to `length - 1` bytes past `offset` without a
  // bounds check.
  if (text.size() - offset < length) fail("Truncated rich text UTF-8");
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(static_cast<unsigned char>(text[offset + i]))) fail("Invalid rich text continuation");
  }
  // Lead, length and continuation bytes are good here, so the value itself is at fault, as in ED
  // A0 80, which spells the surrogate U+D800.
  fail("Invalid rich text Unicode scalar");
}

// A line feed is below 0x20 and so is refused in run text too: a paragraph break is a new
// `Paragraph`, not a character. TAB must be decided first, as it lies in the same range. U+2028
// passes here because the caller refuses it with a message of its own.
bool isRefusedControl(char32_t scalar, TextUse use) {
  if (scalar == U'\t') return use == TextUse::metadata;
  return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F) || scalar == 0x2029;
}

/// Run text may hold TABs and line breaks (U+2028); font names and links may hold neither.
void checkText(std::string_view text, TextUse use) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    auto byte = static_cast<unsigned char>(text[offset]);
    char32_t scalar;
    if (byte < 0x80) {
      scalar = byte;
      ++offset;
    } else {
      // `next` moves `offset`, while the error report needs the place where the sequence began.
      std::size_t at = offset;
      auto decoded = utf8::next(text, offset);
      if (!decoded) refuseSequence(text, at);
      scalar = *decoded;
    }
    if (isRefusedControl(scalar, use)) fail("Unsupported rich text control or paragraph separator");
    if (scalar == 0x2028 && use == TextUse::metadata) fail("Line break in rich text metadata");
  }
}

// Written so that NaN fails; a negative zero passes as zero.
bool within(double value, double low, double high) { return value >= low && value <= high; }

void checkParagraphStyle(const ParagraphStyle& style) {
  require(atMost(style.alignment, TextAlignment::justified), "Invalid text alignment");
  require(atMost(style.direction, TextDirection::rightToLeft), "Invalid text direction");
  require(atMost(style.listKind, ListKind::checklist), "Invalid list kind");
  require(style.listLevel <= kMaxListLevel && style.listStart >= 1 && style.listStart <= kMaxListStart,
          "Invalid list level/start");
  // Fields that don't apply to the paragraph's kind must hold their neutral value: level 0, start
  // 1, id 0, not checked. Code that changes a kind has to reset them as well.
  bool numbered = style.listKind == ListKind::numbered;
  require(style.listKind != ListKind::none || style.listLevel == 0, "Non-list paragraph has list nesting");
  require(numbered || style.listStart == 1, "Non-numbered paragraph has list start");
  require(style.listKind == ListKind::checklist || !style.checked, "Non-checklist paragraph is checked");
  require(numbered || style.listId == 0, "Non-numbered list identity");

  // An empty chain is accepted at any level; otherwise there is one ancestor for each level above,
  // so level 2 needs exactly 2.
  require(style.listAncestors.empty() || style.listAncestors.size() == style.listLevel, "List parent depth mismatch");
  for (const ListAncestor& ancestor : style.listAncestors) {
    require(ancestor.kind != ListKind::none && atMost(ancestor.kind, ListKind::checklist), "Invalid parent list kind");
    require(ancestor.start >= 1 && ancestor.start <= kMaxListStart, "Invalid parent list start");
    require(ancestor.kind == ListKind::numbered || (ancestor.start == 1 && ancestor.listId == 0),
            "Non-numbered parent definition");
    require(ancestor.kind == ListKind::checklist || !ancestor.checked, "Non-checklist parent is checked");
  }

  require(within(style.headIndent, 0, kMaxIndent) && within(style.firstLineHeadIndent, 0, kMaxIndent) &&
              within(style.lineHeightMultiple, kMinLineHeightMultiple, kMaxLineHeightMultiple) &&
              within(style.lineSpacing, 0, kMaxLineSpacing) &&
              within(style.paragraphSpacingBefore, 0, kMaxParagraphSpacing) &&
              within(style.paragraphSpacing, 0, kMaxParagraphSpacing),
          kNumericRange);
}

// Folds ASCII letters only and does not depend on the locale.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `lower` must already be in lower case, since just `scheme` is folded.
bool schemeIs(std::string_view scheme, std::string_view lower) {
  if (scheme.size() != lower.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (lowerAscii(scheme[i]) != lower[i]) return false;
  }
  return true;
}

void checkLink(std::string_view link) {
  require(link.size() <= kMaxLinkBytes, "Rich text link exceeds 2048 bytes");
  checkText(link, TextUse::metadata);
  // An empty link means that the run has none.
  if (link.empty()) return;
  // The first colon ends the scheme; a later one, such as that before a port, stays in `rest`.
  std::size_t colon = link.find(':');
  require(colon != std::string_view::npos, "Rich text link must be absolute");
  std::string_view scheme = link.substr(0, colon);
  bool web = schemeIs(scheme, "http") || schemeIs(scheme, "https");
  require(web || schemeIs(scheme, "mailto"), "Unsupported rich text link scheme");
  std::string_view rest = link.substr(colon + 1);
  require(link.find(' ') == std::string_view::npos && !rest.empty(), "Invalid rich text link");
  // A rest of just "//" has size 2 and is refused; the host itself isn't parsed.
  if (web) require(rest.size() > 2 && rest.starts_with("//"), "HTTP link requires a host");
}

void checkCharacterStyle(const CharacterStyle& style) {
  require(!style.fontFamily.empty() && style.fontFamily.size() <= kMaxFontFamilyBytes,
          "Rich text font family must contain 1–256 UTF-8 bytes");
  checkText(style.fontFamily, TextUse::metadata);
  require(style.fontFamily.find_first_not_of(' ') != std::string::npos, "Blank font family");
  require(style.fontFace.size() <= kMaxFontFaceBytes, "Rich text font face exceeds 256 bytes");
  checkText(style.fontFace, TextUse::metadata);
  const Color& color = style.color;
  require(within(style.fontSize, kMinFontSize, kMaxFontSize) && within(color.red, 0, 1) && within(color.green, 0, 1) &&
              within(color.blue, 0, 1) && within(color.alpha, 0, 1),
          kNumericRange);
  checkLink(style.link);
}

std::uint64_t metadataOf(const CharacterStyle& style) {
  return style.fontFamily.size() + style.fontFace.size() + style.link.size();
}

/// Running totals of the first pass. Limits are tested on them before each run is examined.
struct Totals {
  std::uint64_t textBytes = 0;
  std::uint64_t metadataBytes = 0;
  std::size_t runs = 0;
};

void checkRun(const Run& run, bool onlyRun, Totals& totals) {
  // Subtracting from the limit avoids an overflowing sum: with 10 bytes left, a run of 10 passes
  // and one of 11 fails. A passing run keeps the total within the limit, so the next subtraction
  // cannot wrap.
  require(run.text.size() <= kMaxTextBytes - totals.textBytes, "Rich text byte limit");
  totals.textBytes += run.text.size();
  checkText(run.text, TextUse::runText);
  checkCharacterStyle(run.style);
  std::uint64_t metadata = metadataOf(run.style);
  require(metadata <= kMaxMetadataBytes - totals.metadataBytes, "Rich text metadata limit");
  totals.metadataBytes += metadata;
  // An empty run exists to carry the style of a paragraph without text.
  require(onlyRun || !run.text.empty(), "Empty runs are only valid in empty paragraphs");
}

}  // namespace

void checkParagraphs(const std::vector<Paragraph>& paragraphs) {
  // The emptiness test must come before `size() - 1` below, which would wrap for no paragraphs.
  require(!paragraphs.empty() && paragraphs.size() <= kMaxParagraphs, "Rich text paragraph limit");
  Totals totals;
  // Three paragraphs start the count at 2.
  totals.textBytes = paragraphs.size() - 1;  // the separators
  for (const Paragraph& paragraph : paragraphs) {
    checkParagraphStyle(paragraph.style);
    require(!paragraph.runs.empty() && paragraph.runs.size() <= kMaxRuns - totals.runs, "Rich text run limit");
    totals.runs += paragraph.runs.size();
    for (const Run& run : paragraph.runs) checkRun(run, paragraph.runs.size() == 1, totals);
  }
}

}  // namespace tolvo_pdf::text::detail
