/*
 * Checks the two edits on rich text, replaceText and insertParagraphBreak, by applying them to
 * short documents and comparing text, styles and caret. Ranges are a start and a length in bytes
 * of the plain text, where each separator between paragraphs counts as one. An edit returns a new
 * value, so one source text serves several checks. Most expectations settle which neighbour gives
 * its style to new text or a new paragraph.
 */
#include "core/text/TextEditing.h"

#include "tests/core/text/TextFixtures.h"

namespace tolvo_pdf::text {
namespace {

using testing::errorOf;
using testing::paragraph;
using testing::plain;

CharacterStyle italicStyle() {
  CharacterStyle style;
  style.italic = true;
  return style;
}

// Bold covers bytes 0 to 3 and italic 3 to 5, so offset 3 is the boundary where the choice of
// style shows.
RichText boldThenItalic() {
  return RichText::fromParagraphs({paragraph({{"abc", testing::boldStyle()}, {"de", italicStyle()}})});
}

TEST(ReplaceText, InsertsInTheStyleOfTheNextCharacter) {
  RichText text = boldThenItalic();
  // Nothing follows offset 5, so the last character gives the style and x joins the italic run.
  RichText atEnd = replaceText(text, {5, 0}, "x", std::nullopt);
  EXPECT_EQ(atEnd.plainText(), "abcdex");
  EXPECT_EQ(atEnd.paragraphs()[0].runs.back().text, "dex");
  RichText atStart = replaceText(text, {0, 0}, "x", std::nullopt);
  EXPECT_EQ(atStart.paragraphs()[0].runs.front().text, "xabc");
  RichText atBoundary = replaceText(text, {3, 0}, "x", std::nullopt);
  EXPECT_EQ(atBoundary.paragraphs()[0].runs.back().text, "xde");
  // A given style wins over both neighbours. The default style equals neither bold nor italic, so
  // x stays a run of its own.
  RichText given = replaceText(text, {3, 0}, "x", CharacterStyle{});
  EXPECT_EQ(given.paragraphs()[0].runs.size(), 3u);
  EXPECT_EQ(replaceText(text, {2, 0}, "", std::nullopt), text);
}

TEST(ReplaceText, JoinsAndSplitsParagraphs) {
  ParagraphStyle centered;
  centered.alignment = TextAlignment::center;
  ParagraphStyle right;
  right.alignment = TextAlignment::right;
  RichText text = RichText::fromParagraphs({paragraph({{"AA", {}}}, centered), paragraph({{"BB", {}}}, right)});

  // Byte 2 is the separator. Removing it joins the paragraphs, and the first one's style stays.
  RichText joined = replaceText(text, {2, 1}, "", std::nullopt);
  ASSERT_EQ(joined.paragraphs().size(), 1u);
  EXPECT_EQ(joined.plainText(), "AABB");
  EXPECT_EQ(joined.paragraphs()[0].style.alignment, TextAlignment::center);

  // Swapping the separator for a line feed leaves two paragraphs, and the second keeps its own
  // alignment instead of copying the first.
  RichText kept = replaceText(text, {2, 1}, "\n", std::nullopt);
  ASSERT_EQ(kept.paragraphs().size(), 2u);
  EXPECT_EQ(kept.paragraphs()[1].style.alignment, TextAlignment::right);

  RichText split = replaceText(text, {1, 0}, "x\ny", std::nullopt);
  EXPECT_EQ(split.plainText(), "Ax\nyA\nBB");
  EXPECT_EQ(split.paragraphs()[1].style.alignment, TextAlignment::center);

  // A split copies the whole paragraph style, the checked flag included, so the new item starts
  // out checked too.
  ParagraphStyle checked = testing::listStyle(ListKind::checklist);
  checked.checked = true;
  RichText item = RichText::fromParagraphs({paragraph({{"todo", {}}}, checked)});
  RichText two = replaceText(item, {4, 0}, "x\n", std::nullopt);
  ASSERT_EQ(two.paragraphs().size(), 2u);
  for (const Paragraph& p : two.paragraphs()) EXPECT_EQ(p.style, checked);
}

TEST(ReplaceText, EmptiedParagraphKeepsItsFirstStyle) {
  // All text goes, but the paragraph still needs one run. It is empty and takes the bold style of
  // the first removed character.
  RichText emptied = replaceText(boldThenItalic(), {0, 5}, "", std::nullopt);
  ASSERT_EQ(emptied.paragraphs()[0].runs.size(), 1u);
  EXPECT_EQ(emptied.paragraphs()[0].runs[0], (text::Run{"", testing::boldStyle()}));
}

TEST(ReplaceText, RefusesOverBudgetsAndBadText) {
  RichText big = plain({std::string(kMaxTextBytes - 1, 'a')});
  EXPECT_EQ(errorOf([&] { replaceText(big, {0, 0}, "bb", std::nullopt); }), "Text replacement exceeds budget");
  // Removed bytes are taken off before the new ones count: limit - 1 - 1 + 2 is exactly the limit.
  EXPECT_EQ(replaceText(big, {0, 1}, "bb", std::nullopt).textBytes(), kMaxTextBytes);
  EXPECT_EQ(errorOf([&] {
              replaceText(plain({""}), {0, 0}, std::string(kMaxTextBytes + 1, 'a'), std::nullopt);
            }),
            "Text replacement exceeds budget");

  RichText many = RichText::fromParagraphs(std::vector<Paragraph>(2047));
  EXPECT_EQ(replaceText(many, {0, 0}, "\n", std::nullopt).paragraphs().size(), 2048u);
  EXPECT_EQ(errorOf([&] {
              replaceText(many, {0, 0}, "\n\n", std::nullopt);
            }),
            "Text replacement exceeds paragraph budget");
  // The removed separator counts too: 2047 paragraphs less 1 plus 2 gives 2048. Without the
  // removal, the same two line feeds make 2049.
  EXPECT_EQ(errorOf([&] { replaceText(many, {0, 1}, "\n\n", std::nullopt); }), "");

  EXPECT_EQ(errorOf([&] {
              replaceText(plain({"a"}), {0, 0}, "\r", std::nullopt);
            }),
            "Unsupported rich text control or paragraph separator");
  EXPECT_EQ(errorOf([&] { replaceText(plain({"a"}), {0, 0}, "\xE2\x82", std::nullopt); }), "Truncated rich text UTF-8");
  CharacterStyle tiny;
  tiny.fontSize = 0.5;
  EXPECT_EQ(errorOf([&] { replaceText(plain({"a"}), {0, 0}, "b", tiny); }), "Rich text numeric style is out of range");
}

TEST(InsertParagraphBreak, SplitsAtTheCaret) {
  ParagraphStyle indented;
  indented.headIndent = 12;
  RichText text = RichText::fromParagraphs({paragraph({{"abcd", {}}}, indented)});
  TextEdit edit = insertParagraphBreak(text, {2, 0}, std::nullopt);
  EXPECT_EQ(edit.text.plainText(), "ab\ncd");
  EXPECT_EQ(edit.text.paragraphs()[1].style, indented);
  // The caret lands after the new separator: 2 letters plus 1 byte is offset 3.
  EXPECT_EQ(edit.selection, (TextRange{3, 0}));

  TextEdit replaced = insertParagraphBreak(text, {1, 2}, std::nullopt);
  EXPECT_EQ(replaced.text.plainText(), "a\nd");
  EXPECT_EQ(replaced.selection, (TextRange{2, 0}));

  TextEdit styled = insertParagraphBreak(boldThenItalic(), {5, 0}, testing::boldStyle());
  EXPECT_EQ(styled.text.paragraphs()[1].runs[0], (text::Run{"", testing::boldStyle()}));
  // With no style given, the new empty paragraph takes that of the last character before the
  // caret. At offset 0 the empty paragraph comes first and takes the style of the character after
  // it.
  TextEdit unstyled = insertParagraphBreak(boldThenItalic(), {5, 0}, std::nullopt);
  EXPECT_EQ(unstyled.text.paragraphs()[1].runs[0], (text::Run{"", italicStyle()}));
  TextEdit before = insertParagraphBreak(boldThenItalic(), {0, 0}, std::nullopt);
  EXPECT_EQ(before.text.paragraphs()[0].runs[0], (text::Run{"", testing::boldStyle()}));

  CharacterStyle tiny;
  tiny.fontSize = 0.5;
  // The style is checked even though both halves keep their text and neither needs an empty run.
  EXPECT_EQ(errorOf([&] { insertParagraphBreak(text, {2, 0}, tiny); }), "Rich text numeric style is out of range");
}

TEST(InsertParagraphBreak, MovesAnEmptyItemOutOfItsList) {
  RichText bullet = RichText::fromParagraphs({paragraph({{"", {}}}, testing::listStyle(ListKind::bullet))});
  // In an empty item the break adds no paragraph. It takes the item out of the list, and the caret
  // stays put.
  TextEdit plainEdit = insertParagraphBreak(bullet, {0, 0}, std::nullopt);
  EXPECT_EQ(plainEdit.text.paragraphs().size(), 1u);
  EXPECT_EQ(plainEdit.text.paragraphs()[0].style, ParagraphStyle{});
  EXPECT_EQ(plainEdit.selection, (TextRange{0, 0}));

  RichText nested = RichText::fromParagraphs({paragraph({{"top", {}}}, testing::listStyle(ListKind::numbered)),
                                              paragraph({{"", {}}}, testing::listStyle(ListKind::bullet, 2))});
  // Offset 4 is the empty item, after "top" and its separator. It moves up one level, from 2 to 1,
  // and so keeps one ancestor.
  TextEdit out = insertParagraphBreak(nested, {4, 0}, std::nullopt);
  const ParagraphStyle& moved = out.text.paragraphs()[1].style;
  EXPECT_EQ(moved.listLevel, 1u);
  EXPECT_EQ(moved.listKind, ListKind::bullet);  // its former parent level, inherited from its own kind
  EXPECT_EQ(moved.listAncestors.size(), 1u);
  EXPECT_EQ(out.selection, (TextRange{4, 0}));
}

}  // namespace
}  // namespace tolvo_pdf::text
