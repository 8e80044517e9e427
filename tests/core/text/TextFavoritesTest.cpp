/*
 * Checks the stored form of text favorites, the rules for lists and patches of favorites, and the
 * validation of the text toolbar settings. An archive is a nine-byte header followed by a rich
 * text archive in which each favorite is the style of an empty paragraph, so the tests can build
 * good and broken archives from ordinary rich text. The tables change one thing in valid input and
 * compare the resulting message, with an empty message for accepted input.
 */
#include "core/text/TextFavorites.h"

#include <functional>
#include <limits>

#include "core/text/RichTextArchive.h"
#include "core/text/TextToolbarConfiguration.h"
#include "tests/core/text/TextFixtures.h"

namespace tolvo_pdf::text {
namespace {

using testing::errorOf;
using testing::paragraph;

// The two styles differ from the default in different fields, so a field lost in the round trip
// would show up in the comparison.
std::vector<CharacterStyle> sampleFavorites() {
  CharacterStyle red;
  red.color = {1, 0, 0, 1};
  red.fontSize = 24;
  CharacterStyle serif;
  serif.fontFamily = "Times";
  serif.fontFace = "Italic";
  serif.italic = true;
  return {red, serif};
}

// Seven letters, then the version at index 7 and the count at index 8. The tests below overwrite
// bytes by these positions.
std::vector<std::uint8_t> header(std::uint8_t count) { return {'T', 'P', 'D', 'F', 'F', 'A', 'V', 1, count}; }

// The count is passed separately from the text, so a case can make the two disagree.
std::vector<std::uint8_t> withText(std::uint8_t count, const RichText& text) {
  std::vector<std::uint8_t> bytes = header(count);
  std::vector<std::uint8_t> archive = encodeRichText(text);
  bytes.insert(bytes.end(), archive.begin(), archive.end());
  return bytes;
}

TEST(TextFavorites, RoundTripThroughTheirArchive) {
  std::vector<CharacterStyle> favorites = sampleFavorites();
  std::vector<std::uint8_t> bytes = encodeTextFavorites(favorites);
  std::vector<Paragraph> expected;
  for (const CharacterStyle& style : favorites) expected.push_back(paragraph({{"", style}}));
  // Compares with bytes put together by hand, so a change of layout is noticed even if encoding
  // and decoding still agree with each other.
  EXPECT_EQ(bytes, withText(2, RichText::fromParagraphs(expected)));
  EXPECT_EQ(decodeTextFavorites(bytes), favorites);

  // With no favorites the archive is the header alone. Rich text needs at least one paragraph, so
  // it can't stand for an empty list, and any byte after a count of 0 is refused as trailing.
  EXPECT_EQ(encodeTextFavorites({}), header(0));
  EXPECT_TRUE(decodeTextFavorites(header(0)).empty());
  std::vector<std::uint8_t> trailing = header(0);
  trailing.push_back(0);
  EXPECT_EQ(errorOf([&] { decodeTextFavorites(trailing); }), "Trailing favorites data");
}

TEST(TextFavorites, RefuseArchivesThatHoldMoreThanFavorites) {
  ParagraphStyle bulleted = testing::listStyle(ListKind::bullet);
  CharacterStyle bold = testing::boldStyle();
  struct Case {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"short",
       [] {
         auto bytes = header(0);
         bytes.pop_back();
         return bytes;
       },
       "Invalid text favorites archive"},
      {"65537 bytes",
       [] {
         // The added bytes would also be trailing data after a count of 0. The message shows that
         // the size is checked first.
         auto bytes = header(0);
         bytes.resize(65537);
         return bytes;
       },
       "Invalid text favorites archive"},
      {"magic",
       [] {
         auto bytes = header(0);
         bytes[0] = 'X';
         return bytes;
       },
       "Invalid text favorites archive"},
      {"version 2",
       [] {
         auto bytes = header(0);
         bytes[7] = 2;
         return bytes;
       },
       "Invalid text favorites archive"},
      {"count 33", [] { return header(33); }, "Invalid text favorites archive"},
      {"count 2 of 3",
       [] {
         // The rich text is valid in itself, but its three paragraphs don't match the count of 2
         // in the header.
         return withText(2, testing::plain({"", "", ""}));
       },
       "Invalid favorites count"},
      {"bulleted",
       [&] {
         return withText(1, RichText::fromParagraphs({paragraph({{"", {}}}, bulleted)}));
       },
       "Text favorites contain document content"},
      {"two runs",
       [&] {
         // The runs need different styles, or they would merge into one and the case would no
         // longer have two.
         return withText(1, RichText::fromParagraphs({paragraph({{"a", {}}, {"b", bold}})}));
       },
       "Text favorites contain document content"},
      {"text", [] { return withText(1, testing::plain({"a"})); }, "Text favorites contain document content"},
      {"link",
       [] {
         return withText(1, RichText::fromParagraphs({paragraph({{"", testing::linkStyle("mailto:a")}})}));
       },
       "Text favorites cannot contain links"},
      {"damaged rich text",
       [] {
         // The extra byte falls into the rich text part, so the message comes from that decoder
         // and reaches the caller unchanged.
         auto bytes = withText(1, RichText());
         bytes.push_back(0);
         return bytes;
       },
       "Trailing rich text archive data"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = c.bytes();
    EXPECT_EQ(errorOf([&] { decodeTextFavorites(bytes); }), c.message) << c.name;
  }
}

TEST(TextFavorites, ValidateListsAndMakePatchesWithoutLinks) {
  EXPECT_EQ(errorOf([] { validateTextFavorites(std::vector<CharacterStyle>(32)); }), "");
  // One more than the limit of 32. The count is checked before the styles, so the bad size below
  // doesn't change the message.
  std::vector<CharacterStyle> tooMany(33);
  tooMany[0].fontSize = 0;  // never looked at
  EXPECT_EQ(errorOf([&] { validateTextFavorites(tooMany); }), "At most 32 text favorites are supported");

  CharacterStyle linked = testing::linkStyle("https://example.org");
  linked.bold = true;
  // Making a favorite drops the link and keeps the rest, whereas validating a list refuses a style
  // that still has one. A style that is invalid in other ways, such as the blank family below, is
  // refused here too.
  CharacterStyle favorite = fontFavorite(linked);
  EXPECT_EQ(favorite.link, "");
  EXPECT_TRUE(favorite.bold);
  EXPECT_EQ(errorOf([&] { validateTextFavorites({linked}); }), "Text favorites cannot contain links");
  CharacterStyle blank;
  blank.fontFamily = " ";
  EXPECT_EQ(errorOf([&] { fontFavorite(blank); }), "Blank font family");

  // The patch leaves the link unset, so text keeps its own link when a favorite is applied. Other
  // fields are set even at their default value: bold is false in the favorite and switches off the
  // bold of the linked text.
  CharacterStylePatch patch = favoriteStylePatch(sampleFavorites()[0]);
  EXPECT_FALSE(patch.link);
  CharacterStyle applied = applying(linked, patch);
  EXPECT_EQ(applied.link, linked.link);
  EXPECT_EQ(applied.fontSize, 24);
  EXPECT_FALSE(applied.bold);
  EXPECT_EQ(errorOf([&] { favoriteStylePatch(linked); }), "Text favorites cannot contain links");
}

TEST(TextToolbarConfiguration, ValidatesInItsOrder) {
  using Control = TextToolbarControl;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(TextToolbarConfiguration&)> change;
    const char* message;
  };
  // Values such as Control{21} or Control{-1} can be written because the enum accepts any number
  // of its underlying type, so validation has to check the range itself.
  const Case cases[] = {
      {"default", [](auto&) {}, ""},
      {"no controls", [](auto& c) { c.controls.clear(); }, ""},
      {"link alone", [](auto& c) { c.controls = {Control::link}; }, ""},
      {"duplicate",
       [](auto& c) {
         // Both controls are valid and the repeated one isn't next to its twin, so comparing
         // neighbours alone would miss it.
         c.controls = {Control::bold, Control::italic, Control::bold};
       },
       "Invalid or duplicate text toolbar control"},
      {"cancel", [](auto& c) { c.controls = {Control::cancel}; }, "Invalid or duplicate text toolbar control"},
      {"21", [](auto& c) { c.controls = {Control{21}}; }, "Invalid or duplicate text toolbar control"},
      {"negative", [](auto& c) { c.controls = {Control{-1}}; }, "Invalid or duplicate text toolbar control"},
      {"theme 3", [](auto& c) { c.theme = TextToolbarTheme{3}; }, "Invalid text toolbar presentation"},
      {"placement -1", [](auto& c) { c.placement = TextToolbarPlacement{-1}; }, "Invalid text toolbar presentation"},
      {"placement before geometry",
       [](auto& c) {
         // Both values are wrong, and the message shows that the presentation is checked before
         // the geometry.
         c.placement = TextToolbarPlacement{2};
         c.height = 0;
       },
       "Invalid text toolbar presentation"},
      {"height 40", [](auto& c) { c.height = 40; }, ""},
      {"height 72", [](auto& c) { c.height = 72; }, ""},
      {"height 39.9", [](auto& c) { c.height = 39.9; }, "Invalid text toolbar geometry"},
      {"max width 160", [](auto& c) { c.maxWidth = 160; }, ""},
      {"max width 159", [](auto& c) { c.maxWidth = 159; }, "Invalid text toolbar geometry"},
      {"NaN spacing", [&](auto& c) { c.spacing = nan; }, "Invalid text toolbar geometry"},
      {"negative zero inset", [](auto& c) { c.edgeInset = -0.0; }, ""},
      {"corner 25", [](auto& c) { c.cornerRadius = 25; }, "Invalid text toolbar geometry"},
      {"foreground alpha 1.5",
       [](auto& c) {
         c.foreground = Color{0, 0, 0, 1.5};
       },
       "Invalid text toolbar color"},
      {"NaN accent",
       [&](auto& c) {
         // NaN fails every ordered comparison, so a test for "below 0 or above 1" alone would let
         // it through.
         c.accent = Color{nan, 0, 0, 1};
       },
       "Invalid text toolbar color"},
      {"background",
       [](auto& c) {
         c.background = Color{0.5, 0.5, 0.5, 1};
       },
       ""},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh default, so changes don't carry over from one row to the next.
    TextToolbarConfiguration configuration;
    c.change(configuration);
    EXPECT_EQ(errorOf([&] { validateTextToolbarConfiguration(configuration); }), c.message) << c.name;
  }
  TextToolbarConfiguration start;
  // Fixes the size of the default set and the place of the link control; adding a control before
  // it shifts the index.
  EXPECT_EQ(start.controls.size(), 19u);
  EXPECT_EQ(start.controls[9], Control::link);
}

}  // namespace
}  // namespace tolvo_pdf::text
