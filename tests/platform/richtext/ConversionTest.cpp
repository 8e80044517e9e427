/*
 * Converts model texts to native attributed strings and back, and expects the same model text at
 * the end. The native form has two parts: the string, and a separate set of trailing attributes
 * that speaks for a last paragraph with no characters. Both parts go into the reverse conversion,
 * so a test that drops the trailing part loses the style of an empty last line. The other tests
 * look at the native side itself (fonts, shared list objects), at native input that is refused
 * with a given message, and at calls from a second thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "QtFixture.h"
#include "RandomText.h"
#include "core/base/Error.h"
#include "core/base/Utf8.h"
#include "core/text/Lists.h"
#include "platform/richtext/convert/NativeRichText.h"

namespace tolvo_pdf::macos {
namespace {

using testing::click;
using testing::expectMessage;
using testing::key;
using testing::typeInto;

text::RichText textOf(std::vector<text::Paragraph> paragraphs) {
  return text::RichText::fromParagraphs(std::move(paragraphs));
}

// Even empty characters get a run, so an empty paragraph still carries a character style that the
// conversion has to keep.
text::Paragraph paragraph(std::string characters, text::CharacterStyle style = {}, text::ParagraphStyle format = {}) {
  return text::Paragraph(std::move(format), {text::Run{std::move(characters), std::move(style)}});
}

class Conversion : public ::testing::Test {
 protected:
  void SetUp() override { testing::application(); }
};

TEST_F(Conversion, RandomTextsComeBackUnchanged) {
  // The seed is fixed, so the index in a failure message leads back to the same text on the next
  // run.
  testing::RandomText random(20261228);
  for (int i = 0; i < 400; ++i) {
    text::RichText original = random.next();
    NativeRichText native = attributedRichText(original);
    text::RichText back = richTextFromAttributedString(native.attributed, native.trailing);
    ASSERT_TRUE(back == original) << "text " << i << ": " << original.plainText();
    // The characters are the model's, U+FEFF and surrogate pairs included.
    EXPECT_EQ(native.attributed.string().toStdU16String(), *utf8::toUtf16(original.plainText())) << "text " << i;
  }
}

TEST_F(Conversion, EmptyTextsAndTrailingAttributes) {
  NativeRichText empty = attributedRichText(text::RichText());
  EXPECT_TRUE(empty.attributed.empty());
  // With no characters there is nowhere in the string to put attributes, so the trailing set must
  // exist and be complete. The && chain tests the outer pointer before its members are read.
  ASSERT_TRUE(empty.trailing && empty.trailing->paragraph && empty.trailing->origin);

  text::CharacterStyle red;
  red.color = {1, 0, 0, 1};
  text::CharacterStyle big;
  big.fontSize = 40;
  // The second paragraph is empty, so size 40 has no character to sit on. The string is just the
  // letter and the line feed, both red, and the 40 is found in the trailing attributes.
  NativeRichText two = attributedRichText(textOf({paragraph("x", red), paragraph("", big)}));
  EXPECT_EQ(two.attributed.string(), QStringLiteral("x\n"));
  EXPECT_EQ(two.attributed.attributesAt(1)->color, (TextColor{1, 0, 0, 1}));  // the line feed: the letter's run
  EXPECT_EQ(two.trailing->font->size(), 40);
  EXPECT_TRUE(richTextFromAttributedString(two.attributed, two.trailing) ==
              textOf({paragraph("x", red), paragraph("", big)}));

  // A null trailing set is accepted together with an empty string and reads as the default text.
  text::RichText defaults = richTextFromAttributedString(AttributedString(), nullptr);
  EXPECT_TRUE(defaults == text::RichText());
}

TEST_F(Conversion, FontsResolveAndReadBackUnderTheModelsNames) {
  // The family exists but the face does not: the font counts as substituted while the family stays
  // DejaVu Sans. These expectations need DejaVu Sans and a Helvetica substitute on the machine
  // that runs the test.
  text::CharacterStyle missingFace;
  missingFace.fontFamily = "DejaVu Sans";
  missingFace.fontFace = "NoSuch-Face";
  text::CharacterStyle missingFamily;
  missingFamily.fontFamily = "Nowhere Grotesk";
  missingFamily.bold = true;
  text::CharacterStyle boldFace;
  boldFace.fontFamily = "DejaVu Sans";
  boldFace.fontFace = "DejaVuSans-Bold";
  text::RichText original =
      textOf({paragraph("a", missingFace), paragraph("b", missingFamily), paragraph("c", boldFace)});
  NativeRichText native = attributedRichText(original);
  // The records come in paragraph order here, one for each of the three differing styles. The
  // assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(native.fontResolutions.size(), 3u);
  EXPECT_TRUE(native.fontResolutions[0].substituted);
  EXPECT_EQ(native.fontResolutions[0].resolvedFamily, "DejaVu Sans");
  EXPECT_TRUE(native.fontResolutions[1].substituted);
  EXPECT_EQ(native.fontResolutions[1].resolvedFamily, "Helvetica");  // backed by Liberation Sans
  EXPECT_EQ(native.fontResolutions[1].resolvedFontName, "Helvetica-Bold");
  EXPECT_FALSE(native.fontResolutions[1].boldUnavailable);
  // A bold face on a run that is not bold is converted to the family's regular member.
  EXPECT_FALSE(native.fontResolutions[2].substituted);
  EXPECT_EQ(native.fontResolutions[2].resolvedFontName, "DejaVuSans");
  // The text comes back with the names it asked for, "NoSuch-Face" and "Nowhere Grotesk" included,
  // although other fonts were used. A font missing on one machine therefore does not rewrite the
  // document.
  EXPECT_TRUE(richTextFromAttributedString(native.attributed, native.trailing) == original);

  // Two runs that resolve alike leave one record.
  EXPECT_EQ(attributedRichText(textOf({paragraph("a"), paragraph("b")})).fontResolutions.size(), 1u);
}

TEST_F(Conversion, ListsShareObjectsByIdentity) {
  text::ParagraphStyle five;
  five.listKind = text::ListKind::numbered;
  five.listId = 5;
  five.listStart = 2;
  // Equal to the first list in every field but the id, so a conversion that compared lists by
  // value would wrongly merge the two.
  text::ParagraphStyle six = five;
  six.listId = 6;
  text::ParagraphStyle nested;
  nested.listKind = text::ListKind::checklist;
  nested.checked = true;
  nested.listLevel = 2;
  // The first ancestor repeats start 2 and id 5 of the list above, which is what ties this
  // paragraph to it. The bullet ancestor has id 0.
  nested.listAncestors = {{text::ListKind::numbered, 2, 5, false}, {text::ListKind::bullet, 1, 0, false}};
  text::RichText original =
      textOf({paragraph("a", {}, five), paragraph("b", {}, five), paragraph("c", {}, six), paragraph("d", {}, nested)});
  NativeRichText native = attributedRichText(original);
  // Each paragraph is one letter and a line feed, so a, b, c and d stand at offsets 0, 2, 4 and 6.
  // The list entries are shared pointers, and comparing them compares the objects' identity, not
  // their contents.
  auto lists = [&](qsizetype at) { return native.attributed.attributesAt(at)->paragraph->textLists; };
  EXPECT_EQ(lists(0).front(), lists(2).front());
  EXPECT_NE(lists(0).front(), lists(4).front());
  // Two ancestors from the outside in, then the paragraph's own checklist as the last entry.
  ASSERT_EQ(lists(6).size(), 3u);
  EXPECT_EQ(lists(6)[0], lists(0).front());  // the ancestor is the same numbered list
  EXPECT_EQ(lists(6)[2]->format, ListMarkerFormat::check);
  EXPECT_EQ(native.attributed.attributesAt(0)->paragraph->lineHeightMultiple, 0.0);  // 1.0 is "unset"
  EXPECT_TRUE(richTextFromAttributedString(native.attributed, native.trailing) == original);
}

TEST_F(Conversion, RefusesWhatTheModelCannotExpress) {
  // Attributes made by the converter itself are a valid starting point, so each case below is
  // refused for its one change and for nothing else.
  SharedAttributes plain = attributedRichText(text::RichText()).trailing;
  auto with = [&](auto change) {
    // A copy is changed, because the same plain object serves the other cases and is also passed
    // as the trailing set.
    auto attributes = std::make_shared<TextAttributes>(*plain);
    change(*attributes);
    return AttributedString(QStringLiteral("x"), attributes);
  };
  struct Case {
    AttributedString text;
    const char* message;
  };
  auto inconsistent = with([](TextAttributes&) {});
  inconsistent.append(QStringLiteral("y"), [&] {
    auto attributes = std::make_shared<TextAttributes>(*plain);
    // Copying the attributes copies just the pointer to the paragraph format. The format needs its
    // own copy, or centring "y" would also centre "x" and the two would agree again.
    auto format = std::make_shared<ParagraphFormat>(*plain->paragraph);
    format->alignment = TextAlignment::center;
    attributes->paragraph = format;
    return attributes;
  }());
  // Some inputs could break more than one rule, and the expected message fixes which one is
  // reported: the 2049 letters used as a link have no scheme either, yet the length is what
  // counts. The long text has 2^20 + 1 units.
  Case cases[] = {
      {with([](TextAttributes& a) { a.underline = 2; }), "Unsupported text decoration"},
      {with([](TextAttributes& a) { a.link = QStringLiteral("ftp://example.com/x"); }), "Unsupported text URL scheme"},
      {with([](TextAttributes& a) { a.link = QStringLiteral("https:///path"); }), "Text URL is missing a host"},
      {with([](TextAttributes& a) { a.link = QString(2049, u'a'); }), "Native link length limit"},
      {with([](TextAttributes& a) {
         auto format = std::make_shared<ParagraphFormat>(*a.paragraph);
         format->tailIndent = -10;
         a.paragraph = format;
       }),
       "Unsupported paragraph layout attribute"},
      {with([](TextAttributes& a) {
         auto format = std::make_shared<ParagraphFormat>(*a.paragraph);
         for (int i = 0; i < 10; ++i) format->textLists.push_back(std::make_shared<TextList>());
         a.paragraph = format;
       }),
       "Text list nesting limit"},
      {with([](TextAttributes& a) {
         auto format = std::make_shared<ParagraphFormat>(*a.paragraph);
         format->textLists.push_back(std::make_shared<TextList>(TextList{ListMarkerFormat::decimal, 0}));
         a.paragraph = format;
       }),
       "Invalid native list start"},
      // Values outside the enumerations are refused, never read as the default.
      {with([](TextAttributes& a) {
         auto format = std::make_shared<ParagraphFormat>(*a.paragraph);
         format->alignment = static_cast<TextAlignment>(9);
         a.paragraph = format;
       }),
       "Unsupported native alignment"},
      {with([](TextAttributes& a) {
         auto format = std::make_shared<ParagraphFormat>(*a.paragraph);
         format->direction = static_cast<WritingDirection>(3);
         a.paragraph = format;
       }),
       "Unsupported native writing direction"},
      {with([](TextAttributes& a) {
         auto format = std::make_shared<ParagraphFormat>(*a.paragraph);
         format->textLists.push_back(std::make_shared<TextList>(TextList{static_cast<ListMarkerFormat>(4), 1}));
         a.paragraph = format;
       }),
       "Unsupported native list marker"},
      {inconsistent, "Inconsistent style within one paragraph"},
      {AttributedString(QString(QChar(0xD800)), plain), "Invalid UTF-16 text"},
      {AttributedString(QString(1048577, u'a'), plain), "Native text length limit"},
      {AttributedString(QString(2049, u'\n'), plain), "Native paragraph limit"},
  };
  for (const Case& c : cases) {
    expectMessage([&] { richTextFromAttributedString(c.text, plain); }, c.message);
  }
  // A mailto link needs no host; a CR LF ends one paragraph, and a lone CR or U+2029 end one too.
  EXPECT_NO_THROW(
      richTextFromAttributedString(with([](TextAttributes& a) { a.link = QStringLiteral("mailto:x@y.org"); }), plain));
  // The separators give x, y and z, and the U+2029 at the end opens a fourth, empty paragraph.
  // Counting CR LF as two ends would give five.
  text::RichText crlf = richTextFromAttributedString(AttributedString(QStringLiteral("x\r\ny\rz\u2029"), plain), plain);
  EXPECT_EQ(crlf.paragraphs().size(), 4u);
}

TEST_F(Conversion, RefusesOtherThreads) {
  // Both calls succeed with these same arguments on the main thread in the tests above, so the
  // thread is the one reason left to refuse. The join must come before the temporary is destroyed,
  // since destroying a joinable std::thread terminates the program.
  std::thread([] {
    expectMessage([] { attributedRichText(text::RichText()); }, "Rich text AppKit adapter requires the main thread");
    expectMessage([] { richTextFromAttributedString(AttributedString(), nullptr); },
                  "Rich text AppKit adapter requires the main thread");
  }).join();
}

}  // namespace
}  // namespace tolvo_pdf::macos
