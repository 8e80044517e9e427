#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvo_pdf::text {

// Limits of every rich text. `RichText::fromParagraphs` enforces them; the archive reader bounds its counts by them.
inline constexpr std::size_t kMaxParagraphs = 2048;
inline constexpr std::size_t kMaxRuns = 16384;
inline constexpr std::uint64_t kMaxTextBytes = 1048576;      ///< plain text, separators included
inline constexpr std::uint64_t kMaxMetadataBytes = 4194304;  ///< font families, faces and links of all runs
inline constexpr std::size_t kMaxFontFamilyBytes = 256;
inline constexpr std::size_t kMaxFontFaceBytes = 256;
inline constexpr std::size_t kMaxLinkBytes = 2048;
inline constexpr std::uint32_t kMaxListLevel = 8;
inline constexpr std::uint32_t kMaxListStart = 999999;
inline constexpr double kMinFontSize = 1;
inline constexpr double kMaxFontSize = 512;
inline constexpr double kMaxIndent = 2048;
inline constexpr double kMaxLineSpacing = 256;
inline constexpr double kMaxParagraphSpacing = 512;
inline constexpr double kMinLineHeightMultiple = 1;
inline constexpr double kMaxLineHeightMultiple = 4;

inline constexpr const char* kDefaultFontFamily = "Helvetica";
inline constexpr double kDefaultFontSize = 18;

/// sRGB components and opacity, each 0..1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  bool operator==(const Color&) const = default;
};

/// The look of a run of characters. Equality compares the fields in declaration order, doubles as numbers.
struct CharacterStyle {
  std::string fontFamily = kDefaultFontFamily;  ///< 1..256 bytes, not only spaces
  std::string fontFace;                         ///< 0..256 bytes; empty when no face is chosen
  double fontSize = kDefaultFontSize;           ///< points, 1..512
  Color color;                                  ///< opaque black by default
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  std::string link;  ///< 0..2048 bytes, an absolute http, https or mailto link; empty: no link

  bool operator==(const CharacterStyle&) const = default;
};

/// Characters of one style. The text is UTF-8 without paragraph separators; U+2028 breaks a line inside it.
struct Run {
  std::string text;
  CharacterStyle style;

  bool operator==(const Run&) const = default;
};

// Values outside the named ones can be stored, so that validation sees and refuses them.
enum class ListKind : std::uint32_t { none = 0, bullet = 1, numbered = 2, checklist = 3 };
enum class TextAlignment : std::uint32_t { natural = 0, left = 1, center = 2, right = 3, justified = 4 };
enum class TextDirection : std::uint32_t { natural = 0, leftToRight = 1, rightToLeft = 2 };

/// One enclosing list level of a list paragraph.
struct ListAncestor {
  ListKind kind = ListKind::bullet;  ///< bullet, numbered or checklist
  std::uint32_t start = 1;           ///< first number of that level, 1..999999; 1 unless numbered
  std::uint32_t listId = 0;          ///< identity of that numbered list; 0 unless numbered
  bool checked = false;              ///< only a checklist level may be checked

  bool operator==(const ListAncestor&) const = default;
};

/// The layout of a paragraph and its place in a list. Equality compares the fields in declaration order.
struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::natural;
  TextDirection direction = TextDirection::natural;
  ListKind listKind = ListKind::none;
  std::uint32_t listLevel = 0;  ///< nesting depth of a list paragraph, 0..8 (0 outermost); 0 outside lists
  std::uint32_t listStart = 1;  ///< number of the first item of a numbered list, 1..999999; 1 otherwise
  std::uint32_t listId = 0;     ///< identity of the numbered list; 0 for other kinds
  /// Outermost first; empty or exactly `listLevel` entries (exactly `listLevel` after `fromParagraphs`).
  std::vector<ListAncestor> listAncestors;
  bool checked = false;               ///< a ticked checklist item
  double headIndent = 0;              ///< points, 0..2048: indent of every line
  double firstLineHeadIndent = 0;     ///< points, 0..2048: indent of the first line
  double lineSpacing = 0;             ///< points, 0..256: extra space between lines
  double paragraphSpacingBefore = 0;  ///< points, 0..512
  double paragraphSpacing = 0;        ///< points, 0..512: space after the paragraph
  double lineHeightMultiple = 1;      ///< 1..4; exactly 1 means that none is set

  bool operator==(const ParagraphStyle&) const = default;
};

/// A paragraph: a style and at least one run. An empty paragraph has one run of empty text, whose style is the
/// style that typing in the paragraph takes.
struct Paragraph {
  /// The default paragraph style and one empty run of the default character style.
  Paragraph();
  Paragraph(ParagraphStyle style, std::vector<Run> runs);

  ParagraphStyle style;
  std::vector<Run> runs;

  bool operator==(const Paragraph&) const = default;
};

/// A range of bytes of `RichText::plainText()`, in which each paragraph separator counts one byte. A range of
/// length 0 is a caret position.
struct TextRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  bool operator==(const TextRange&) const = default;
};

/// Validated, immutable rich text. Every value satisfies these invariants:
/// - 1..2048 paragraphs, at most 16384 runs and 1 MiB of plain text, at most 4 MiB of font names and links;
/// - run text is UTF-8 without controls (TAB excepted), U+007F..U+009F or U+2029; font names and links have no
///   controls at all, no U+2028 and no U+2029;
/// - within a paragraph no two neighbouring runs have equal styles, and only the run of an empty paragraph is empty;
/// - every list paragraph has exactly `listLevel` ancestors, every numbered level a non-zero list id, and list ids
///   count 1, 2, 3, ... in order of first appearance.
/// A value is safe to share between threads; edits make new values.
class RichText {
 public:
  /// One empty paragraph in the default styles, the same value as `fromParagraphs({Paragraph()})`.
  RichText();

  /// Checks every limit and rule, numbers the lists and merges neighbouring runs of equal style. Throws `Error`
  /// with the message of the first rule broken, in a fixed order; the input is consumed either way.
  static RichText fromParagraphs(std::vector<Paragraph> paragraphs);

  const std::vector<Paragraph>& paragraphs() const { return paragraphs_; }
  /// Length of `plainText()`: the bytes of all runs plus one separator between neighbouring paragraphs.
  std::uint64_t textBytes() const { return textBytes_; }
  /// Bytes of the font families, faces and links of all runs.
  std::uint64_t metadataBytes() const { return metadataBytes_; }

  /// The runs' texts, paragraphs joined by one line feed.
  std::string plainText() const;

  /// Equal paragraphs (styles field by field, doubles as numbers; runs' bytes and styles) and byte counters.
  bool operator==(const RichText& other) const;

 private:
  RichText(std::vector<Paragraph> paragraphs, std::uint64_t textBytes, std::uint64_t metadataBytes);

  std::vector<Paragraph> paragraphs_;
  std::uint64_t textBytes_ = 0;
  std::uint64_t metadataBytes_ = 0;
};

/// Refuses a range that leaves the text ("Text formatting range is outside the document") or whose start or end
/// falls inside a UTF-8 scalar ("Text formatting range splits a UTF-8 scalar"). Every range edit begins with it.
void validateTextRange(const RichText& text, TextRange range);

}  // namespace tolvo_pdf::text
