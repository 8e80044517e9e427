/*
 * Checks character formatting on rich text: validating a style patch, applying it to a byte range,
 * and finding the link that a caret or a range points at. Ranges are an offset and a length in
 * UTF-8 bytes over the paragraphs joined by one-byte separators, so the expected numbers come from
 * counting that joined text. Refusals are compared by their message through errorOf.
 */
#include "core/text/CharacterFormatting.h"

#include "tests/core/text/TextFixtures.h"

namespace tolvo_pdf::text {
namespace {

using testing::errorOf;
using testing::paragraph;
using testing::plain;

CharacterStylePatch boldPatch() {
  CharacterStylePatch patch;
  patch.bold = true;
  return patch;
}

TEST(Applying, PatchesAndValidatesAStyle) {
  CharacterStyle linked = testing::linkStyle("https://example.org");
  EXPECT_EQ(applying(linked, {}), linked);
  CharacterStylePatch unlink;
  // An engaged empty link removes the link, whereas an unset field, as in the empty patch above,
  // leaves it alone.
  unlink.link = "";
  EXPECT_EQ(applying(linked, unlink).link, "");
  CharacterStylePatch family;
  family.fontFamily = "";
  EXPECT_EQ(errorOf([&] { applying({}, family); }), "Rich text font family must contain 1–256 UTF-8 bytes");
  CharacterStylePatch size;
  size.fontSize = 600;
  EXPECT_EQ(errorOf([&] { applying({}, size); }), "Rich text numeric style is out of range");
  CharacterStylePatch ftp;
  ftp.link = "ftp://host";
  EXPECT_EQ(errorOf([&] { applying({}, ftp); }), "Unsupported rich text link scheme");
}

TEST(FormatCharacters, SplitsAndMergesRuns) {
  RichText six = plain({"abcdef"});
  RichText formatted = formatCharacters(six, {2, 2}, boldPatch());
  const auto& runs = formatted.paragraphs()[0].runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "ab");
  EXPECT_EQ(runs[1].text, "cd");
  EXPECT_TRUE(runs[1].style.bold);
  EXPECT_FALSE(runs[2].style.bold);
  // The range is bold already, so a second pass must give back an equal value.
  EXPECT_EQ(formatCharacters(formatted, {2, 2}, boldPatch()), formatted);

  RichText bold = RichText::fromParagraphs({paragraph({{"abcdef", testing::boldStyle()}})});
  // The patch changes nothing inside this single bold run, which must not stay cut into ab, cd and
  // ef.
  EXPECT_EQ(formatCharacters(bold, {2, 2}, boldPatch()), bold);

  CharacterStylePatch invalid;
  invalid.fontSize = 0;
  // An empty range formats nothing and does not even refuse font size 0; with one byte in the
  // range the same patch throws.
  EXPECT_EQ(formatCharacters(six, {3, 0}, invalid), six);
  EXPECT_EQ(errorOf([&] { formatCharacters(six, {3, 1}, invalid); }), "Rich text numeric style is out of range");
  // Offset 3 plus length 4 ends at 7, past the 6 bytes of text.
  EXPECT_EQ(errorOf([&] {
              formatCharacters(six, {3, 4}, boldPatch());
            }),
            "Text formatting range is outside the document");
}

TEST(FormatCharacters, ReachesEmptyParagraphsOnlyInsideTheRange) {
  RichText text = plain({"ab", "", "cd"});  // the empty paragraph sits at position 3
  // Bytes 1 to 4 are b, two separators and c. The empty paragraph's position 3 lies among them, so
  // its empty run turns bold too.
  RichText wide = formatCharacters(text, {1, 4}, boldPatch());
  const auto& p = wide.paragraphs();
  EXPECT_FALSE(p[0].runs[0].style.bold);
  EXPECT_TRUE(p[0].runs[1].style.bold);
  EXPECT_TRUE(p[1].runs[0].style.bold);
  EXPECT_TRUE(p[2].runs[0].style.bold);
  EXPECT_EQ(p[2].runs[0].text, "c");
  // This range ends at 2, before position 3, so the empty paragraph keeps its style.
  RichText narrow = formatCharacters(text, {0, 2}, boldPatch());
  EXPECT_FALSE(narrow.paragraphs()[1].runs[0].style.bold);
  EXPECT_TRUE(narrow.paragraphs()[0].runs[0].style.bold);
}

TEST(TextLinkTarget, FindsTheLinkUnderACaretOrARange) {
  const std::string home = "https://home.example";
  const std::string away = "https://away.example";
  std::vector<Paragraph> paragraphs;
  paragraphs.push_back(
      paragraph({{"see ", {}}, {"home", testing::linkStyle(home)}, {" or ", {}}, {"away", testing::linkStyle(away)}}));
  paragraphs.push_back(paragraph({{"end", testing::linkStyle(home)}}));
  paragraphs.push_back(Paragraph());
  // "see home or away\nend\n": home at 4..8, away at 12..16, end at 17..20, the empty paragraph at 21.
  RichText text = RichText::fromParagraphs(paragraphs);

  auto inside = textLinkTarget(text, {5, 0});
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->range, (TextRange{4, 4}));
  EXPECT_EQ(inside->link, home);
  EXPECT_TRUE(inside->containsLink);

  // No run follows a caret at a paragraph's end, so the run before it counts: 16 is the end of
  // away.
  auto atParagraphEnd = textLinkTarget(text, {16, 0});
  ASSERT_TRUE(atParagraphEnd);
  EXPECT_EQ(atParagraphEnd->range, (TextRange{12, 4}));
  EXPECT_EQ(atParagraphEnd->link, away);
  EXPECT_FALSE(textLinkTarget(text, {8, 0}));   // after "home", followed by unlinked text
  EXPECT_FALSE(textLinkTarget(text, {21, 0}));  // an empty paragraph
  EXPECT_FALSE(textLinkTarget(text, {1, 0}));

  // Unlinked "see " and linked "home" disagree, so link is unset while containsLink still reports
  // that one was met.
  auto mixed = textLinkTarget(text, {0, 8});
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->range, (TextRange{0, 8}));
  EXPECT_FALSE(mixed->link);
  EXPECT_TRUE(mixed->containsLink);

  auto same = textLinkTarget(text, {5, 15});  // "ome or away\nend": home, unlinked, away, end
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->link);

  // The text is "one", a separator and "two", 7 bytes. The separator carries no link and does not
  // spoil the agreement of the two runs.
  auto bothHome = textLinkTarget(RichText::fromParagraphs({paragraph({{"one", testing::linkStyle(home)}}),
                                                           paragraph({{"two", testing::linkStyle(home)}})}),
                                 {0, 7});
  ASSERT_TRUE(bothHome);
  EXPECT_EQ(bothHome->link, home);

  // A range wholly without links agrees on an engaged empty string, unlike the unset link of a
  // mixed range.
  auto unlinked = textLinkTarget(text, {0, 3});
  ASSERT_TRUE(unlinked);
  EXPECT_EQ(unlinked->link, "");
  EXPECT_FALSE(unlinked->containsLink);

  EXPECT_FALSE(textLinkTarget(text, {20, 1}));  // only the separator before the empty paragraph
}

}  // namespace
}  // namespace tolvo_pdf::text
