/*
 * Builds small paragraph lists in memory and checks how RichText::fromParagraphs accepts, refuses
 * or normalises them. The builders at the top start from valid input and let a case change one
 * thing, so the message from errorOf points to that change; an empty message means the input was
 * accepted. A table covers the single rules, and the tests after it cover the order of checks,
 * byte totals, merging, list numbering, byte ranges and equality.
 */
#include <cmath>
#include <functional>
#include <limits>

#include "tests/core/text/TextFixtures.h"

namespace tolvo_pdf::text {
namespace {

using testing::errorOf;
using testing::paragraph;
using testing::plain;

std::vector<Paragraph> oneRun(std::string text, CharacterStyle style = {}) {
  std::vector<Paragraph> paragraphs;
  paragraphs.push_back(paragraph({{std::move(text), std::move(style)}}));
  return paragraphs;
}

// A default paragraph is valid as it stands, with one empty run, so a refusal can only come from
// what the callback changes in the style.
std::vector<Paragraph> withStyle(const std::function<void(ParagraphStyle&)>& change) {
  std::vector<Paragraph> paragraphs(1);
  change(paragraphs[0].style);
  return paragraphs;
}

std::vector<Paragraph> withCharacters(const std::function<void(CharacterStyle&)>& change) {
  CharacterStyle style;
  change(style);
  return oneRun("x", style);
}

std::vector<Paragraph> withLink(std::string link) { return oneRun("x", testing::linkStyle(std::move(link))); }

TEST(RichText, RefusesEachBrokenRuleWithItsMessage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    // A function rather than a finished list, so the large inputs are built one at a time and
    // freed after their check.
    std::function<std::vector<Paragraph>()> paragraphs;
    const char* message;  // "" when valid
  };
  const Case cases[] = {
      {"no paragraphs", [] { return std::vector<Paragraph>{}; }, "Rich text paragraph limit"},
      {"2049 paragraphs", [] { return std::vector<Paragraph>(2049); }, "Rich text paragraph limit"},
      {"2048 paragraphs", [] { return std::vector<Paragraph>(2048); }, ""},
      {"alignment 5", [] { return withStyle([](auto& s) { s.alignment = TextAlignment{5}; }); },
       "Invalid text alignment"},
      {"direction 3", [] { return withStyle([](auto& s) { s.direction = TextDirection{3}; }); },
       "Invalid text direction"},
      {"list kind 4", [] { return withStyle([](auto& s) { s.listKind = ListKind{4}; }); }, "Invalid list kind"},
      {"level 9",
       [] {
         // The kind is bullet because a plain paragraph may not be nested at all; here the level
         // itself is out of range.
         return withStyle([](auto& s) {
           s.listKind = ListKind::bullet;
           s.listLevel = 9;
         });
       },
       "Invalid list level/start"},
      {"start 0", [] { return withStyle([](auto& s) { s.listStart = 0; }); }, "Invalid list level/start"},
      {"plain nested", [] { return withStyle([](auto& s) { s.listLevel = 1; }); },
       "Non-list paragraph has list nesting"},
      {"bullet with start",
       [] {
         // The range of the start is checked on plain paragraphs too, as the case with start 0
         // shows. A start of 2 is in range, so this refusal is about the kind.
         return withStyle([](auto& s) {
           s.listKind = ListKind::bullet;
           s.listStart = 2;
         });
       },
       "Non-numbered paragraph has list start"},
      {"bullet checked",
       [] {
         return withStyle([](auto& s) {
           s.listKind = ListKind::bullet;
           s.checked = true;
         });
       },
       "Non-checklist paragraph is checked"},
      {"checklist with id",
       [] {
         return withStyle([](auto& s) {
           s.listKind = ListKind::checklist;
           s.listId = 3;
         });
       },
       "Non-numbered list identity"},
      {"two ancestors at level 1",
       [] {
         // Ancestors, when given, must match the level in number: level 1 needs one entry, not
         // two. An empty list is allowed, and fromParagraphs then fills it in.
         return withStyle([](auto& s) {
           s.listKind = ListKind::bullet;
           s.listLevel = 1;
           s.listAncestors.resize(2);
         });
       },
       "List parent depth mismatch"},
      {"parent kind 0",
       [] {
         // An ancestor holds kind, start, id and checked flag, in that order. The other values are
         // neutral, so only the kind is at fault: a parent has to be a list itself.
         return withStyle([](auto& s) {
           s.listKind = ListKind::bullet;
           s.listLevel = 1;
           s.listAncestors = {{ListKind::none, 1, 0, false}};
         });
       },
       "Invalid parent list kind"},
      {"parent start 1000000",
       [] {
         return withStyle([](auto& s) {
           s.listKind = ListKind::bullet;
           s.listLevel = 1;
           s.listAncestors = {{ListKind::numbered, 1000000, 0, false}};
         });
       },
       "Invalid parent list start"},
      {"bullet parent with id",
       [] {
         return withStyle([](auto& s) {
           s.listKind = ListKind::bullet;
           s.listLevel = 1;
           s.listAncestors = {{ListKind::bullet, 1, 4, false}};
         });
       },
       "Non-numbered parent definition"},
      {"numbered parent checked",
       [] {
         return withStyle([](auto& s) {
           s.listKind = ListKind::bullet;
           s.listLevel = 1;
           s.listAncestors = {{ListKind::numbered, 1, 0, true}};
         });
       },
       "Non-checklist parent is checked"},
      {"NaN indent", [&] { return withStyle([&](auto& s) { s.headIndent = nan; }); },
       "Rich text numeric style is out of range"},
      {"line height 0.5", [] { return withStyle([](auto& s) { s.lineHeightMultiple = 0.5; }); },
       "Rich text numeric style is out of range"},
      {"negative zero spacing", [] { return withStyle([](auto& s) { s.paragraphSpacing = -0.0; }); }, ""},
      {"no runs", [] { return std::vector<Paragraph>{paragraph({})}; }, "Rich text run limit"},
      {"16385 runs",
       [] {
         // 8192 + 8193 makes 16385 runs. They share one style and would merge into one run per
         // paragraph, so the limit counts runs as given, before merging.
         std::vector<Paragraph> paragraphs(2);
         paragraphs[0].runs.assign(8192, text::Run{"a", {}});
         paragraphs[1].runs.assign(8193, text::Run{"a", {}});
         return paragraphs;
       },
       "Rich text run limit"},
      {"empty run after a letter",
       [] {
         // An empty run is there to give an empty paragraph its character style. Next to text it
         // is refused, not dropped, even with the same style as its neighbour.
         return std::vector<Paragraph>{paragraph({{"a", {}}, {"", {}}})};
       },
       "Empty runs are only valid in empty paragraphs"},
      {"line feed", [] { return oneRun("a\nb"); }, "Unsupported rich text control or paragraph separator"},
      {"carriage return", [] { return oneRun("a\rb"); }, "Unsupported rich text control or paragraph separator"},
      {"U+0085", [] { return oneRun("\xC2\x85"); }, "Unsupported rich text control or paragraph separator"},
      {"U+2029", [] { return oneRun("\xE2\x80\xA9"); }, "Unsupported rich text control or paragraph separator"},
      {"tab and U+2028 in text", [] { return oneRun("a\tb\xE2\x80\xA8"); }, ""},
      {"overlong", [] { return oneRun("\xC0\x80"); }, "Invalid rich text UTF-8"},
      {"overlong three bytes", [] { return oneRun("\xE0\x80\x80"); }, "Invalid rich text Unicode scalar"},
      {"surrogate", [] { return oneRun("\xED\xA0\x80"); }, "Invalid rich text Unicode scalar"},
      {"lone lead at the end", [] { return oneRun("a\xE2"); }, "Truncated rich text UTF-8"},
      {"bad continuation", [] { return oneRun("\xE2\x41\x41"); }, "Invalid rich text continuation"},
      {"above U+10FFFF", [] { return oneRun("\xF4\x90\x80\x80"); }, "Invalid rich text Unicode scalar"},
      {"empty family", [] { return withCharacters([](auto& s) { s.fontFamily = ""; }); },
       "Rich text font family must contain 1–256 UTF-8 bytes"},
      {"257-byte family", [] { return withCharacters([](auto& s) { s.fontFamily = std::string(257, 'F'); }); },
       "Rich text font family must contain 1–256 UTF-8 bytes"},
      {"tab in family", [] { return withCharacters([](auto& s) { s.fontFamily = "A\tB"; }); },
       "Unsupported rich text control or paragraph separator"},
      {"blank family", [] { return withCharacters([](auto& s) { s.fontFamily = "   "; }); }, "Blank font family"},
      {"256-byte face", [] { return withCharacters([](auto& s) { s.fontFace = std::string(256, 'f'); }); }, ""},
      {"257-byte face", [] { return withCharacters([](auto& s) { s.fontFace = std::string(257, 'f'); }); },
       "Rich text font face exceeds 256 bytes"},
      {"size 0.5", [] { return withCharacters([](auto& s) { s.fontSize = 0.5; }); },
       "Rich text numeric style is out of range"},
      {"NaN alpha", [&] { return withCharacters([&](auto& s) { s.color.alpha = nan; }); },
       "Rich text numeric style is out of range"},
      {"2049-byte link", [] { return withLink("http://" + std::string(2042, 'h')); },
       "Rich text link exceeds 2048 bytes"},
      {"line break in link", [] { return withLink("http://a\xE2\x80\xA8"); }, "Line break in rich text metadata"},
      {"capital scheme", [] { return withLink("HTTPS://h"); }, ""},
      {"ftp", [] { return withLink("ftp://host"); }, "Unsupported rich text link scheme"},
      {"no colon", [] { return withLink("host"); }, "Rich text link must be absolute"},
      {"bare mailto", [] { return withLink("mailto:"); }, "Invalid rich text link"},
      {"space after host", [] { return withLink("http://host path"); }, "Invalid rich text link"},
      {"no slashes", [] { return withLink("http:h"); }, "HTTP link requires a host"},
      {"slashes only", [] { return withLink("http://"); }, "HTTP link requires a host"},
      {"mailto name", [] { return withLink("mailto:ann"); }, ""},
  };
  // The malformed UTF-8 cases fail for different reasons. C0 can't start a scalar, a lone E2 lacks
  // two bytes, and 41 isn't a continuation byte. E0 80 80, ED A0 80 and F4 90 80 80 have the right
  // shape but decode to 0 in too long a form, to surrogate D800 and to 110000, hence the scalar
  // message.
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { RichText::fromParagraphs(c.paragraphs()); }), c.message) << c.name;
  }
}

TEST(RichText, ReportsTheFirstPassBeforeListNumbering) {
  // The inconsistent list start comes first in the text, the bad alignment later: the first pass wins.
  std::vector<Paragraph> paragraphs(3);
  // Both items claim list 7, yet one starts it at 1 and the other at 2. Each is valid by itself,
  // so the conflict shows only when the numbering compares them.
  for (int i = 0; i < 2; ++i) {
    paragraphs[i].style.listKind = ListKind::numbered;
    paragraphs[i].style.listId = 7;
    paragraphs[i].style.listStart = static_cast<std::uint32_t>(i + 1);
  }
  EXPECT_EQ(errorOf([&] { RichText::fromParagraphs(paragraphs); }), "Inconsistent numbered list start");
  // The list conflict is still there, but the alignment is reported now. Doing the checks and the
  // numbering in a single loop would change this message.
  paragraphs[2].style.alignment = TextAlignment{9};
  EXPECT_EQ(errorOf([&] { RichText::fromParagraphs(paragraphs); }), "Invalid text alignment");
}

TEST(RichText, BoundsTextAndMetadataOnRunningTotals) {
  EXPECT_EQ(RichText::fromParagraphs(oneRun(std::string(kMaxTextBytes, 'a'))).textBytes(), kMaxTextBytes);
  std::vector<Paragraph> halves(2);
  // Twice 524288 bytes makes 1048576, and the separator between the paragraphs adds one more,
  // 1048577 in all.
  halves[0].runs[0].text.assign(524288, 'a');
  halves[1].runs[0].text.assign(524288, 'b');
  EXPECT_EQ(errorOf([&] { RichText::fromParagraphs(halves); }), "Rich text byte limit");

  // 16384 runs of alternating faces with 256-byte families pass 4 MiB on the last runs.
  std::vector<Paragraph> many(8);
  // Each pair of runs costs 256 + 260 bytes. After 8128 pairs the total is 4194048, the next run
  // brings it to exactly 4194304, and run 16258 goes over.
  for (std::size_t i = 0; i < many.size(); ++i) {
    many[i].runs.clear();
    for (int r = 0; r < 2048; ++r) {
      CharacterStyle style;
      style.fontFamily.assign(256, 'F');
      // Alternating the face keeps neighbours unequal. With one style throughout, each paragraph
      // would merge into a single run and the total would be only 8 x 256 bytes.
      style.fontFace = r % 2 ? "Bold" : "";
      many[i].runs.push_back({"a", style});
    }
  }
  EXPECT_EQ(errorOf([&] { RichText::fromParagraphs(many); }), "Rich text metadata limit");
}

TEST(RichText, MergesEqualNeighboursAndCountsBytes) {
  std::vector<Paragraph> paragraphs;
  // The first two runs have equal styles and become one; the bold run stays apart. The 5 letters
  // and 1 separator make 6 text bytes.
  paragraphs.push_back(paragraph({{"ab", {}}, {"cd", {}}, {"e", testing::boldStyle()}}));
  paragraphs.push_back(paragraph({{"", {}}}));
  RichText text = RichText::fromParagraphs(paragraphs);
  ASSERT_EQ(text.paragraphs()[0].runs.size(), 2u);
  EXPECT_EQ(text.paragraphs()[0].runs[0].text, "abcd");
  EXPECT_EQ(text.textBytes(), 6u);
  EXPECT_EQ(text.metadataBytes(), 27u);  // three runs after merging, "Helvetica" each
  EXPECT_EQ(text.plainText(), "abcde\n");
  // Separators stand between paragraphs, not after the last one, so three empty paragraphs give
  // two line feeds.
  EXPECT_EQ(plain({"", "", ""}).plainText(), "\n\n");
}

std::vector<ParagraphStyle> stylesOf(const RichText& text) {
  std::vector<ParagraphStyle> styles;
  for (const Paragraph& p : text.paragraphs()) styles.push_back(p.style);
  return styles;
}

RichText listText(const std::vector<ParagraphStyle>& styles) {
  std::vector<Paragraph> paragraphs;
  for (const ParagraphStyle& style : styles) paragraphs.push_back(paragraph({{"item", {}}}, style));
  return RichText::fromParagraphs(std::move(paragraphs));
}

TEST(RichText, NumbersListsInOrderOfFirstAppearance) {
  ParagraphStyle numbered = testing::listStyle(ListKind::numbered);
  ParagraphStyle bullet = testing::listStyle(ListKind::bullet);
  auto ids = [](const RichText& text) {
    std::vector<std::uint32_t> out;
    for (const ParagraphStyle& style : stylesOf(text)) out.push_back(style.listId);
    return out;
  };
  EXPECT_THAT(ids(listText({numbered, numbered, numbered})), ::testing::ElementsAre(1, 1, 1));
  // A bullet at the same level ends the numbered list, so the item after it opens list 2. The
  // bullet itself has id 0.
  EXPECT_THAT(ids(listText({numbered, bullet, numbered})), ::testing::ElementsAre(1, 0, 2));

  ParagraphStyle seven = numbered, three = numbered;
  seven.listId = 7;
  three.listId = 3;
  // Given ids only say which items belong together. They are replaced in order of appearance, not
  // of size, so 7 becomes 1 and 3 becomes 2.
  EXPECT_THAT(ids(listText({seven, seven, three})), ::testing::ElementsAre(1, 1, 2));
  // Items that share a given id must agree on the start. Without an id, a different start opens a
  // new list, as restarted does below.
  ParagraphStyle sevenAtFive = seven;
  sevenAtFive.listStart = 5;
  EXPECT_EQ(errorOf([&] { listText({seven, sevenAtFive}); }), "Inconsistent numbered list start");

  // A deep item without ancestors after a plain paragraph: numbered parents with fresh ids.
  RichText deep = listText({ParagraphStyle{}, testing::listStyle(ListKind::numbered, 2)});
  const ParagraphStyle& item = deep.paragraphs()[1].style;
  // The parents get their ids first, in the order of the ancestor list, so the item itself ends up
  // with 3.
  EXPECT_THAT(item.listAncestors, ::testing::ElementsAre(ListAncestor{ListKind::numbered, 1, 1, false},
                                                         ListAncestor{ListKind::numbered, 1, 2, false}));
  EXPECT_EQ(item.listId, 3u);

  // A sub-item without ancestors inherits its parent's chain; a different start opens a new list.
  ParagraphStyle child = testing::listStyle(ListKind::bullet, 1);
  ParagraphStyle restarted = numbered;
  restarted.listStart = 4;
  RichText nested = listText({numbered, child, numbered, restarted});
  EXPECT_THAT(nested.paragraphs()[1].style.listAncestors,
              ::testing::ElementsAre(ListAncestor{ListKind::numbered, 1, 1, false}));
  // The third item continues list 1: the bullet before it is one level deeper and doesn't end the
  // list, unlike the bullet at the same level above.
  EXPECT_THAT(ids(nested), ::testing::ElementsAre(1, 0, 1, 2));

  // Renumbering a normalised text changes nothing.
  EXPECT_EQ(RichText::fromParagraphs(nested.paragraphs()), nested);
}

TEST(RichText, ValidatesRangesAgainstScalarsAndSeparators) {
  // A range is a start and a length in bytes. Offset 2 lies inside the two-byte scalar, so it is
  // refused both as a start and as an end; offset 5 is the end of the text and still a valid
  // caret.
  RichText text = plain({"a\xC3\xA9", "b"});  // 61 C3 A9 | separator | 62
  EXPECT_EQ(errorOf([&] { validateTextRange(text, {2, 0}); }), "Text formatting range splits a UTF-8 scalar");
  EXPECT_EQ(errorOf([&] { validateTextRange(text, {0, 2}); }), "Text formatting range splits a UTF-8 scalar");
  EXPECT_EQ(errorOf([&] { validateTextRange(text, {3, 0}); }), "");
  EXPECT_EQ(errorOf([&] { validateTextRange(text, {1, 4}); }), "");
  EXPECT_EQ(errorOf([&] { validateTextRange(text, {5, 0}); }), "");
  EXPECT_EQ(errorOf([&] { validateTextRange(text, {6, 0}); }), "Text formatting range is outside the document");
  EXPECT_EQ(errorOf([&] { validateTextRange(text, {1, 5}); }), "Text formatting range is outside the document");
  EXPECT_EQ(errorOf([&] {
              // Start plus length wraps round to 0 in 64 bits, so a check on the plain sum would
              // take this for a small range and accept it.
              validateTextRange(text, {1, ~std::uint64_t{0}});
            }),
            "Text formatting range is outside the document");
  RichText one = plain({"a\xC3\xA9"});
  // No separator follows the last paragraph, so the text ends at 3 and this range would end at 4.
  EXPECT_EQ(errorOf([&] { validateTextRange(one, {1, 3}); }), "Text formatting range is outside the document");
}

TEST(RichText, DefaultIsOneEmptyParagraph) {
  RichText text;
  EXPECT_EQ(text, RichText::fromParagraphs({Paragraph()}));
  EXPECT_EQ(text.textBytes(), 0u);
  // The one empty run still counts the 9 bytes of its family name, "Helvetica".
  EXPECT_EQ(text.metadataBytes(), 9u);
  EXPECT_EQ(RichText::fromParagraphs(std::vector<Paragraph>(2048)).textBytes(), 2047u);
}

TEST(RichText, ComparesValuesFieldByField) {
  std::vector<Paragraph> paragraphs(1);
  paragraphs[0].runs[0].text = "x";
  RichText a = RichText::fromParagraphs(paragraphs);
  EXPECT_EQ(a, RichText::fromParagraphs(paragraphs));
  paragraphs[0].style.lineHeightMultiple = 1.5;
  EXPECT_NE(a, RichText::fromParagraphs(paragraphs));
  // Puts the line height back so that the next comparison differs in the indent alone.
  paragraphs[0].style.lineHeightMultiple = 1;
  paragraphs[0].style.headIndent = -0.0;  // a number equal to 0
  // -0.0 and 0 differ in their bits, so comparing raw memory would fail here.
  EXPECT_EQ(a, RichText::fromParagraphs(paragraphs));
  paragraphs[0].runs[0].style.link = "mailto:a";
  EXPECT_NE(a, RichText::fromParagraphs(paragraphs));
}

}  // namespace
}  // namespace tolvo_pdf::text
