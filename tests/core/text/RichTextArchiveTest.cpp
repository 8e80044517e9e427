/*
 * Checks the binary rich text archive against bytes packed by hand, and the storage charge against
 * worked sums. Packer writes the fields without using the codec, so an error shared by encoder and
 * decoder cannot hide in a round trip. Valid archives are compared in both directions, while
 * damaged ones are made by changing one part of a small valid archive and matched by message.
 * Several of these stop right after an excessive count, which shows that limits are applied before
 * the records are read.
 */
#include "core/text/RichTextArchive.h"

#include <bit>
#include <cmath>
#include <functional>

#include "core/text/StorageCharge.h"
#include "tests/core/text/TextFixtures.h"

namespace tolvo_pdf::text {
namespace {

using testing::errorOf;
using testing::paragraph;

/// Packs archive fields byte by byte, independently of the codec, in the order of the format's tables.
class Packer {
 public:
  Packer& raw(std::string_view bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Packer& u32(std::uint32_t value) {
    // Lowest byte first on any host: 0x0102 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  Packer& f64(double value) {
    // Copies the bit pattern and not the numeric value, so a negative zero keeps its sign.
    auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return *this;
  }
  // The length counts bytes, not characters: the second run of distinctText has two characters and
  // gets length 3.
  Packer& string(std::string_view value) { return u32(static_cast<std::uint32_t>(value.size())).raw(value); }

  /// A run record: text, family, face, link, size, red, green, blue, alpha, bold, italic, underline, strikethrough.
  Packer& run(std::string_view text, const CharacterStyle& s, std::uint32_t bold) {
    string(text).string(s.fontFamily).string(s.fontFace).string(s.link).f64(s.fontSize);
    f64(s.color.red).f64(s.color.green).f64(s.color.blue).f64(s.color.alpha);
    // The bold flag comes from the argument and s.bold is ignored, which lets a test write a value
    // such as 2 that a bool cannot hold.
    return u32(bold).u32(s.italic).u32(s.underline).u32(s.strikethrough);
  }
  /// A default paragraph record up to its run count (version 1 unless `lineHeight` is given).
  Packer& plainParagraph(std::optional<double> lineHeight = std::nullopt) {
    // In order: alignment, direction, list kind, start, id, checked, level and ancestor count. The
    // start is 1 even outside a list.
    u32(0).u32(0).u32(0).u32(1).u32(0).u32(0).u32(0).u32(0);
    for (int i = 0; i < 5; ++i) f64(0);
    // The line height follows the five spacings and comes before the run count, so leaving it out
    // shifts everything after it by 8 bytes.
    if (lineHeight) f64(*lineHeight);
    return *this;
  }

  std::vector<std::uint8_t> out;
};

/// Two paragraphs in which every field holds a value of its own, so that two swapped fields show.
RichText distinctText(double lineHeight) {
  ParagraphStyle listed;
  listed.alignment = TextAlignment::right;
  listed.direction = TextDirection::leftToRight;
  listed.listKind = ListKind::numbered;
  listed.listLevel = 1;
  listed.listStart = 7;
  // A paragraph at level 1 needs exactly one ancestor; a different number is a depth mismatch.
  listed.listAncestors = {{ListKind::checklist, 1, 0, true}};
  listed.headIndent = 11.5;
  listed.firstLineHeadIndent = 12.25;
  listed.lineSpacing = 3.5;
  listed.paragraphSpacingBefore = 4.75;
  listed.paragraphSpacing = 5.125;
  listed.lineHeightMultiple = lineHeight;
  CharacterStyle first;
  first.fontFamily = "Fam";
  first.fontFace = "Face";
  first.link = "https://x";
  first.fontSize = 13.5;
  first.color = {0.1, 0.2, 0.3, 0.4};
  first.bold = true;
  first.underline = true;
  CharacterStyle second;
  second.italic = true;
  second.strikethrough = true;
  return RichText::fromParagraphs({paragraph({{"ab", first}, {"c\xC3\xA9", second}}, listed), Paragraph()});
}

std::vector<std::uint8_t> packedDistinct(std::optional<double> lineHeight) {
  // The text supplies just the character styles for the runs. The paragraph fields are written out
  // as literals, so a value lost on the way into the text shows up here.
  const RichText text = distinctText(lineHeight.value_or(1));
  const auto& runs = text.paragraphs()[0].runs;
  Packer p;
  p.raw("TXRT").u32(lineHeight ? 2 : 1).u32(2);
  p.u32(3).u32(1);                       // alignment, direction
  // distinctText sets no list id, yet the numbered paragraph is stored with id 1, whereas a
  // default paragraph has 0.
  p.u32(2).u32(7).u32(1).u32(0);         // list kind, start, id, checked
  p.u32(1);                              // list level
  p.u32(1).u32(3).u32(1).u32(0).u32(1);  // one ancestor: kind, start, id, checked
  p.f64(11.5).f64(12.25).f64(3.5).f64(4.75).f64(5.125);
  if (lineHeight) p.f64(*lineHeight);
  p.u32(2).run("ab", runs[0].style, 1).run("c\xC3\xA9", runs[1].style, 0);
  // The second paragraph keeps the default multiple, written only in version 2.
  p.plainParagraph(lineHeight ? std::optional<double>(1.0) : std::nullopt).u32(1).run("", CharacterStyle{}, 0);
  return p.out;
}

TEST(RichTextArchive, WritesAndReadsTheFieldsInTableOrder) {
  // The unset case stands for the default multiple 1 and expects version 1; 1.5 needs version 2.
  for (std::optional<double> lineHeight : {std::optional<double>{}, std::optional<double>{1.5}}) {
    RichText text = distinctText(lineHeight.value_or(1));
    std::vector<std::uint8_t> packed = packedDistinct(lineHeight);
    EXPECT_EQ(requiresRichTextV2(text), lineHeight.has_value());
    EXPECT_EQ(encodeRichText(text), packed);
    EXPECT_EQ(decodeRichText(packed), text);
  }
  // Back at 1.0 the archive is version 1 again, 8 bytes shorter a paragraph.
  EXPECT_EQ(encodeRichText(distinctText(1.5)).size(), encodeRichText(distinctText(1)).size() + 16);
}

TEST(RichTextArchive, ReadsTheDefaultParagraphAndVersionTwoAtOne) {
  Packer v1;
  v1.raw("TXRT").u32(1).u32(1).plainParagraph().u32(1).run("", CharacterStyle{}, 0);
  EXPECT_EQ(decodeRichText(v1.out), RichText());
  EXPECT_EQ(encodeRichText(RichText()), v1.out);

  Packer v2;
  v2.raw("TXRT").u32(2).u32(1).plainParagraph(1.0).u32(1).run("", CharacterStyle{}, 0);
  EXPECT_EQ(decodeRichText(v2.out), RichText());
  // Version 2 at a multiple of 1 is readable but is not written again: encoding the same text
  // falls back to version 1, so these bytes do not survive a round trip.
  EXPECT_EQ(encodeRichText(decodeRichText(v2.out)), v1.out);

  // A negative zero is kept bit for bit.
  std::vector<Paragraph> negativeZero(1);
  negativeZero[0].style.headIndent = -0.0;
  auto bytes = encodeRichText(RichText::fromParagraphs(negativeZero));
  // The sign is read directly because -0.0 == 0.0 would hide its loss.
  EXPECT_TRUE(std::signbit(decodeRichText(bytes).paragraphs()[0].style.headIndent));
}

/// A one-paragraph archive whose parts the cases below change.
struct Parts {
  std::string magic = "TXRT";
  std::uint32_t version = 1;
  std::uint32_t paragraphs = 1;
  // Written as the ancestor count while the level stays 0, so even one ancestor contradicts the
  // level.
  std::uint32_t ancestors = 0;
  std::uint32_t runs = 1;
  std::string text = "a";
  double fontSize = 18;
  std::uint32_t bold = 0;
  std::string trailing;
};

std::vector<std::uint8_t> pack(const Parts& parts) {
  Packer p;
  p.raw(parts.magic).u32(parts.version).u32(parts.paragraphs);
  // With ancestors present the paragraph becomes a list item, so the wrong nesting is what gets
  // refused.
  std::uint32_t kind = parts.ancestors > 0 ? 1 : 0;
  p.u32(0).u32(0).u32(kind).u32(1).u32(0).u32(0);  // alignment, direction, list kind, start, id, checked
  p.u32(0).u32(parts.ancestors);                   // level, ancestor count
  for (std::uint32_t i = 0; i < parts.ancestors; ++i) p.u32(1).u32(1).u32(0).u32(0);
  for (int i = 0; i < 5; ++i) p.f64(0);
  if (parts.version == 2) p.f64(1);
  p.u32(parts.runs);
  CharacterStyle style;
  style.fontSize = parts.fontSize;
  // Writes at most one run whatever the count says. An archive claiming 16385 runs must therefore
  // fail on the count, or it would be reported as truncated; the same goes for 2049 paragraphs.
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(parts.runs, 1); ++i) p.run(parts.text, style, parts.bold);
  p.raw(parts.trailing);
  return p.out;
}

TEST(RichTextArchive, RefusesDamagedArchivesWithTheirMessages) {
  struct Case {
    const char* name;
    std::function<void(Parts&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"valid", [](Parts&) {}, ""},
      {"magic", [](Parts& p) { p.magic = "TXRS"; }, "Unsupported rich text archive"},
      {"version 3", [](Parts& p) { p.version = 3; }, "Unsupported rich text archive"},
      {"version 2", [](Parts& p) { p.version = 2; }, ""},
      {"no paragraphs", [](Parts& p) { p.paragraphs = 0; }, "Rich text paragraph limit"},
      {"2049 paragraphs", [](Parts& p) { p.paragraphs = 2049; }, "Rich text paragraph limit"},
      {"missing second paragraph", [](Parts& p) { p.paragraphs = 2; }, "Truncated rich text archive"},
      {"nine ancestors", [](Parts& p) { p.ancestors = 9; }, "Rich text list nesting limit"},
      {"no runs", [](Parts& p) { p.runs = 0; }, "Rich text run limit"},
      {"16385 runs", [](Parts& p) { p.runs = 16385; }, "Rich text run limit"},
      {"bold 2", [](Parts& p) { p.bold = 2; }, "Invalid rich text flag"},
      {"trailing zero", [](Parts& p) { p.trailing = std::string(1, '\0'); }, "Trailing rich text archive data"},
      {"font size 0", [](Parts& p) { p.fontSize = 0; }, "Rich text numeric style is out of range"},
      {"level without ancestors", [](Parts& p) { p.ancestors = 1; }, "List parent depth mismatch"},
  };
  for (const Case& c : cases) {
    Parts parts;
    c.change(parts);
    std::vector<std::uint8_t> bytes = pack(parts);
    // An empty expected message means that decoding must succeed.
    EXPECT_EQ(errorOf([&] { decodeRichText(bytes); }), c.message) << c.name;
  }
}

TEST(RichTextArchive, BoundsLengthsBeforeReading) {
  // Three bytes cut the magic itself short. The next case has a whole magic and lacks the version.
  EXPECT_EQ(errorOf([] { decodeRichText(std::vector<std::uint8_t>{'T', 'X', 'R'}); }), "Truncated rich text archive");
  EXPECT_EQ(errorOf([] {
              decodeRichText(std::vector<std::uint8_t>{'T', 'X', 'R', 'T'});
            }),
            "Truncated rich text archive");
  // These zero bytes have no valid magic either, so the message shows that the size is checked
  // first.
  EXPECT_EQ(errorOf([] { decodeRichText(std::vector<std::uint8_t>(kMaxRichTextArchiveBytes + 1)); }),
            "Rich text archive size limit");

  // A text length that points past the end is a string fault, not truncation.
  std::vector<std::uint8_t> cut = pack({});
  // Comes to 12 + 32 + 40 + 4 = 88, the offset of the first run's text length in a version 1
  // archive without ancestors.
  constexpr std::size_t kFirstTextLength = 12 + 8 * 4 + 5 * 8 + 4;  // header, integers, spacings, run count
  // Confirms that the offset hits the length of "a", so a changed layout fails here instead of
  // damaging some other field.
  ASSERT_EQ(cut[kFirstTextLength], 1);
  cut[kFirstTextLength] = 200;
  EXPECT_EQ(errorOf([&] { decodeRichText(cut); }), "Rich text archive string limit");

  // With two paragraphs the separator takes one byte of the text budget.
  auto twoParagraphs = [](std::size_t firstText) {
    Packer p;
    p.raw("TXRT").u32(1).u32(2);
    p.plainParagraph().u32(1).run(std::string(firstText, 'a'), CharacterStyle{}, 0);
    p.plainParagraph().u32(1).run("", CharacterStyle{}, 0);
    return p.out;
  };
  // The first text and the separator fill the budget exactly: (kMaxTextBytes - 1) + 1. One byte
  // more is refused below.
  EXPECT_EQ(decodeRichText(twoParagraphs(kMaxTextBytes - 1)).textBytes(), kMaxTextBytes);
  EXPECT_EQ(errorOf([&] { decodeRichText(twoParagraphs(kMaxTextBytes)); }), "Rich text archive string limit");

  // Runs are counted over the whole archive.
  Packer many;
  many.raw("TXRT").u32(1).u32(2).plainParagraph().u32(16000);
  CharacterStyle style;
  for (int i = 0; i < 16000; ++i) {
    // The flag alternates so that no two neighbouring runs are alike.
    style.bold = i % 2 == 1;
    many.run("a", style, style.bold);
  }
  // The total is 16000 + 385 = 16385, though neither count is too high alone. No run records
  // follow, so the total has to be checked as soon as the count is read.
  many.plainParagraph().u32(385);
  EXPECT_EQ(errorOf([&] { decodeRichText(many.out); }), "Rich text run limit");
}

TEST(StorageCharge, ChargesTheValueAndMeasuresItsAllocations) {
  // Follows the sum below: no text, 9 bytes for the font family, 128 for the paragraph and a fixed
  // 64, doubled, plus 384 for the run: 2 * 201 + 384 = 786.
  EXPECT_EQ(richTextPersistenceCharge(RichText()), 786u);
  // distinctText: T = 5 + 1, M = 3 + 4 + 9 + 9 + 9, 2 paragraphs, 3 runs, 1 ancestor.
  EXPECT_EQ(richTextPersistenceCharge(distinctText(1)), 2u * (6 + 34 + 256 + 64) + 384 * 3 + 64);

  std::vector<Paragraph> roomy(1);
  // Spare capacity survives the move into the text. It must not affect equality or the charge,
  // which depend on the value, but the measured storage has to include the 99 unused slots.
  roomy.reserve(100);
  RichText spacious = RichText::fromParagraphs(std::move(roomy));
  EXPECT_EQ(spacious, RichText());
  EXPECT_EQ(richTextPersistenceCharge(spacious), richTextPersistenceCharge(RichText()));
  EXPECT_EQ(richTextStorageBytes(spacious) - richTextStorageBytes(RichText()), 99 * sizeof(Paragraph));
  EXPECT_GE(richTextStorageBytes(RichText()), sizeof(RichText) + sizeof(Paragraph) + sizeof(text::Run) + 4);
}

}  // namespace
}  // namespace tolvo_pdf::text
