/*
 * Checks list editing and paragraph formatting, largely through the markers a reader would see.
 * The list cases typically build a list with numbered(), change it with setListKind or
 * changeIndent, and read it back with listMarkers, whose numbers and letters follow from the
 * kinds, levels and restarts of the neighbouring paragraphs. Where whole RichText values are
 * compared, stored state that markers do not show is covered as well. The range helpers count on
 * one-letter paragraphs, so tests with longer text write their ranges out, except for a caret in
 * paragraph 0.
 */
#include "core/text/Lists.h"

#include <cmath>

#include "core/text/ParagraphFormatting.h"
#include "tests/core/text/TextFixtures.h"

namespace tolvo_pdf::text {
namespace {

using ::testing::ElementsAre;
using testing::errorOf;
using testing::plain;

/// Paragraphs of one letter each: paragraph i starts at byte 2i.
RichText letters(std::size_t count) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) texts.push_back(std::string(1, static_cast<char>('a' + i)));
  return plain(texts);
}

// Runs from the first letter to just past the last one, leaving out the separator after it:
// paragraphsRange(1, 2) is {2, 3}, the bytes of b, a separator and c.
TextRange paragraphsRange(std::size_t first, std::size_t last) { return {2 * first, 2 * (last - first) + 1}; }
TextRange caretIn(std::size_t paragraph) { return {2 * paragraph, 0}; }

// The count must be at least 1, because count - 1 is unsigned and would wrap at zero.
RichText numbered(std::size_t count) {
  return setListKind(letters(count), paragraphsRange(0, count - 1), ListKind::numbered, std::nullopt);
}

TEST(ListMarkers, NameEveryKind) {
  ParagraphStyle ticked = testing::listStyle(ListKind::checklist);
  ticked.checked = true;
  RichText text = RichText::fromParagraphs({testing::paragraph({{"a", {}}}, ticked),
                                            testing::paragraph({{"b", {}}}, testing::listStyle(ListKind::checklist)),
                                            testing::paragraph({{"c", {}}}, testing::listStyle(ListKind::bullet)),
                                            testing::paragraph({{"d", {}}})});
  // The plain paragraph gets an empty entry rather than none, which keeps markers and paragraphs
  // aligned by index.
  EXPECT_THAT(listMarkers(text), ElementsAre("\u2611", "\u2610", "\u2022", ""));
}

TEST(ListMarkers, CountNumbersInBijectiveLettersAtLevelsOneAndTwo) {
  struct Case {
    std::uint32_t number;
    std::uint32_t level;
    const char* marker;
  };
  // The letters have no zero digit: 26 is Z, 27 is AA, 28 = 1 * 26 + 2 is AB, 702 = 26 * 26 + 26
  // is ZZ and 703 starts three letters. Level 1 uses capitals and level 2 small letters; levels 0,
  // 3 and 8 give decimals.
  const Case cases[] = {{1, 0, "1."},   {28, 1, "AB."},  {28, 2, "ab."},   {3, 3, "3."},          {26, 1, "Z."},
                        {27, 1, "AA."}, {702, 1, "ZZ."}, {703, 2, "aaa."}, {999999, 8, "999999."}};
  for (const Case& c : cases) EXPECT_EQ(numberedListMarker(c.number, c.level), c.marker) << c.number;
  EXPECT_EQ(errorOf([] { numberedListMarker(0, 1); }), "List marker number must be positive");
}

TEST(SetListKind, JoinsTheListBeforeAndRestartsWhereAsked) {
  RichText three = numbered(3);
  EXPECT_THAT(listMarkers(three), ElementsAre("1.", "2.", "3."));

  RichText dropped = setListKind(three, caretIn(2), ListKind::none, std::nullopt);
  EXPECT_THAT(listMarkers(dropped), ElementsAre("1.", "2.", ""));
  // Without a restart the paragraph joins the numbered list before it, so the result equals the
  // untouched list in full and not just in its markers.
  EXPECT_EQ(setListKind(dropped, caretIn(2), ListKind::numbered, std::nullopt), three);

  RichText five = numbered(5);
  // A restarted item stands apart from the list around it: the paragraphs after it go on from 2 to
  // 3, not from 5 to 6.
  EXPECT_THAT(listMarkers(setListKind(five, caretIn(2), ListKind::numbered, 5u)),
              ElementsAre("1.", "2.", "5.", "3.", "4."));
  // Two paragraphs in one call share the restart, giving 5 and 6, and the outer list again resumes
  // at 3.
  EXPECT_THAT(listMarkers(setListKind(five, paragraphsRange(2, 3), ListKind::numbered, 5u)),
              ElementsAre("1.", "2.", "5.", "6.", "3."));

  RichText bullets = setListKind(five, paragraphsRange(1, 2), ListKind::bullet, std::nullopt);
  EXPECT_THAT(listMarkers(bullets), ElementsAre("1.", "\u2022", "\u2022", "2.", "3."));  // the list goes on

  // A restart is refused at 0, at 1000000, and with a kind other than numbered, here bullet.
  EXPECT_EQ(errorOf([&] { setListKind(five, caretIn(0), ListKind::numbered, 0u); }), "Invalid list restart");
  EXPECT_EQ(errorOf([&] { setListKind(five, caretIn(0), ListKind::numbered, 1000000u); }), "Invalid list restart");
  EXPECT_EQ(errorOf([&] { setListKind(five, caretIn(0), ListKind::bullet, 2u); }), "Invalid list restart");
  EXPECT_EQ(errorOf([&] { setListKind(five, caretIn(0), ListKind{4}, std::nullopt); }), "Invalid list kind");
  // Both arguments are bad: the text has 9 bytes and the range ends at 10. The message shows that
  // the range is checked before the kind.
  EXPECT_EQ(errorOf([&] {
              setListKind(five, {1, 9}, ListKind{4}, std::nullopt);
            }),
            "Text formatting range is outside the document");
}

TEST(ChangeIndent, NestsItemsAndContinuesSubLists) {
  RichText five = numbered(5);
  // The indented item opens a list of its own at level 1, lettered from A, and the outer list
  // closes the gap: c is now 2.
  RichText second = changeIndent(five, caretIn(1), +1);
  EXPECT_THAT(listMarkers(second), ElementsAre("1.", "A.", "2.", "3.", "4."));
  // The paragraph before it is already at level 1, so c continues that sub-list as B instead of
  // opening another.
  RichText third = changeIndent(second, caretIn(2), +1);
  EXPECT_THAT(listMarkers(third), ElementsAre("1.", "A.", "B.", "2.", "3."));
  EXPECT_EQ(changeIndent(five, paragraphsRange(1, 2), +1), third);

  // Moving item 1 in takes its sub-items along, one level deeper each.
  RichText deeper = changeIndent(changeIndent(third, caretIn(2), +1), caretIn(0), +1);
  // The levels are now 1, 2, 3, 0, 0. Level 3 is decimal again, hence the first "1."; the second
  // belongs to d, now the first item left at level 0.
  EXPECT_THAT(listMarkers(deeper), ElementsAre("A.", "a.", "1.", "1.", "2."));

  // An item at level 0 cannot move further out, and the text comes back equal.
  EXPECT_EQ(changeIndent(five, caretIn(0), -1), five);
  // Item c was a sibling of b and not its sub-item, so it stays at level 1. It now hangs under b
  // and its letters start over at A.
  RichText back = changeIndent(third, caretIn(1), -1);
  EXPECT_THAT(listMarkers(back), ElementsAre("1.", "2.", "A.", "3.", "4."));
  EXPECT_EQ(back.paragraphs()[2].style.listLevel, 1u);

  EXPECT_EQ(errorOf([&] { changeIndent(five, caretIn(0), 2); }), "Indent direction must be +1 or -1");
}

TEST(ChangeIndent, OutdentCarriesSubItemsAndChecks) {
  ParagraphStyle ticked = testing::listStyle(ListKind::checklist, 1);
  ticked.checked = true;
  RichText text = RichText::fromParagraphs({testing::paragraph({{"a", {}}}, testing::listStyle(ListKind::checklist)),
                                            testing::paragraph({{"b", {}}}, ticked),
                                            testing::paragraph({{"c", {}}}, testing::listStyle(ListKind::bullet, 2))});
  RichText out = changeIndent(text, caretIn(1), -1);
  EXPECT_THAT(listMarkers(out), ElementsAre("\u2610", "\u2611", "\u2022"));
  EXPECT_EQ(out.paragraphs()[1].style.listLevel, 0u);
  EXPECT_EQ(out.paragraphs()[2].style.listLevel, 1u);
  // The bullet's ancestor at level 0 is now the ticked paragraph b, so the stored ancestor must
  // carry that tick.
  EXPECT_EQ(out.paragraphs()[2].style.listAncestors[0].checked, true);
}

TEST(ChangeIndent, StopsAtTheDeepestLevel) {
  std::vector<Paragraph> paragraphs;
  paragraphs.push_back(testing::paragraph({{"top", {}}}, testing::listStyle(ListKind::bullet, 0)));
  paragraphs.push_back(testing::paragraph({{"item", {}}}, testing::listStyle(ListKind::bullet, 0)));
  for (std::uint32_t level = 1; level <= 8; ++level) {
    paragraphs.push_back(testing::paragraph({{"sub", {}}}, testing::listStyle(ListKind::bullet, level)));
  }
  RichText text = RichText::fromParagraphs(paragraphs);
  // The range 4 to 14 covers "item" and reaches into the second "sub". The deepest sub-item is at
  // level 8 already, so moving "item" would push it too deep, and nothing moves at all.
  EXPECT_EQ(changeIndent(text, {4, 10}, +1), text);  // "item" and two of its sub-items, all held back
  // The next paragraph is at level 0 as well, so "top" has no sub-items to hold it back.
  RichText moved = changeIndent(text, caretIn(0), +1);
  EXPECT_NE(moved, text);
}

TEST(ChangeIndent, ShiftsPlainParagraphs) {
  RichText indented = changeIndent(plain({"a"}), caretIn(0), +1);
  EXPECT_EQ(indented.paragraphs()[0].style.headIndent, 24);
  EXPECT_EQ(indented.paragraphs()[0].style.firstLineHeadIndent, 24);
  ParagraphStylePatch ten;
  ten.headIndent = 10;
  ten.firstLineHeadIndent = 10;
  // One step is 24, so 10 - 24 would be negative and is held at 0.
  RichText back = changeIndent(formatParagraphs(plain({"a"}), caretIn(0), ten), caretIn(0), -1);
  EXPECT_EQ(back.paragraphs()[0].style.headIndent, 0);
  // The comparison with 0 also accepts -0.0, so the sign needs a check of its own.
  EXPECT_FALSE(std::signbit(back.paragraphs()[0].style.headIndent));
}

TEST(SetChecklistChecked, TicksOnlyChecklistItems) {
  RichText text = RichText::fromParagraphs({testing::paragraph({{"a", {}}}, testing::listStyle(ListKind::checklist)),
                                            testing::paragraph({{"b", {}}}, testing::listStyle(ListKind::bullet))});
  RichText ticked = setChecklistChecked(text, {0, 3}, true);
  EXPECT_THAT(listMarkers(ticked), ElementsAre("\u2611", "\u2022"));
  // Equality with the starting text shows that neither the tick nor the bullet beside it left
  // anything behind.
  EXPECT_EQ(setChecklistChecked(ticked, {0, 3}, false), text);
}

TEST(FormatParagraphs, ChangesTheParagraphsTheRangeTouches) {
  ParagraphStylePatch center;
  center.alignment = TextAlignment::center;
  auto centered = [&](TextRange range) {
    std::vector<bool> out;
    RichText formatted = formatParagraphs(plain({"ab", "cd", "ef", "gh"}), range, center);
    for (const Paragraph& p : formatted.paragraphs()) {
      out.push_back(p.style.alignment == TextAlignment::center);
    }
    return out;
  };
  // The paragraphs start at 0, 3, 6 and 9, so position 4 is in the second.
  EXPECT_THAT(centered({4, 0}), ElementsAre(false, true, false, false));
  EXPECT_THAT(centered({1, 6}), ElementsAre(true, true, true, false));    // to the first byte of the third
  // The end of a range is exclusive: it stops at 3, where the second paragraph starts, and does
  // not touch it.
  EXPECT_THAT(centered({1, 2}), ElementsAre(true, false, false, false));  // ends just after the separator
  EXPECT_THAT(centered({2, 0}), ElementsAre(true, false, false, false));  // a caret at a paragraph's end

  ParagraphStylePatch step;
  step.headIndent = 20;
  step.firstLineHeadIndent = 40;
  step.indentStep = -30;
  RichText shifted = formatParagraphs(plain({"a"}), {0, 0}, step);
  // The patch sets the indents first and applies the step afterwards: 20 - 30 is held at 0, and 40
  // - 30 leaves 10.
  EXPECT_EQ(shifted.paragraphs()[0].style.headIndent, 0);
  EXPECT_EQ(shifted.paragraphs()[0].style.firstLineHeadIndent, 10);

  ParagraphStylePatch wide;
  wide.indentStep = 600;
  EXPECT_EQ(errorOf([&] { formatParagraphs(plain({"a"}), {0, 0}, wide); }), "Invalid paragraph indentation step");
  ParagraphStylePatch bad;
  bad.alignment = TextAlignment{5};
  EXPECT_EQ(errorOf([&] { formatParagraphs(plain({"a"}), {0, 0}, bad); }), "Invalid text alignment");
  ParagraphStylePatch tall;
  tall.lineHeightMultiple = 4.5;
  EXPECT_EQ(errorOf([&] { formatParagraphs(plain({"a"}), {0, 0}, tall); }), "Rich text numeric style is out of range");
}

}  // namespace
}  // namespace tolvo_pdf::text
