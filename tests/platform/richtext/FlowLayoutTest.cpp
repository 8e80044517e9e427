/*
 * Pours one text storage through a chain of containers and checks the drawn pages, the character
 * range of each container, the line geometry and how many paragraphs get shaped. Each layout is
 * bound to a storage when it is built and then gets its containers in reading order; later edits
 * go to the storage, and the layout answers for the changed text. The central check walks an
 * edited layout line by line and compares it with one built from scratch on a copy of the text.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include <random>

#include "QtFixture.h"
#include "platform/richtext/layout/FlowLayout.h"
#include "platform/richtext/view/TextSurface.h"

namespace tolvo_pdf::macos {
namespace {

SharedAttributes plain(double size = 18) {
  auto attributes = std::make_shared<TextAttributes>();
  attributes->font = *fonts::fontWithName("Helvetica", size);
  attributes->color = TextColor{0, 0, 0, 1};
  return attributes;
}

TEST(FlowLayout, DrawsTextOfPagesOfUnequalSize) {
  testing::application();
  TolvoPDFFlowTextStorage storage;
  storage.setAttributedString(
      AttributedString("The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs.\n"
                       "مرحبا بالعالم، هذا نص عربي يمتد على أكثر من سطر واحد في الصفحة.\nSecond paragraph here.",
                       plain()));
  FlowLayout layout(storage);
  // The first container is too small for the three paragraphs, so the text has to continue in the
  // second.
  layout.addContainer({200, 50});
  layout.addContainer({320, 200});
  QImage image(600, 320, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::red);
  painter.drawRect(QRectF(10, 10, 200, 50));
  painter.drawRect(QRectF(240, 10, 320, 200));
  // Without this save and the restore below, the second translation would add to the first and put
  // page two at (250, 20), outside its red frame.
  painter.save();
  painter.translate(10, 10);
  layout.draw(painter, 0, QRectF(0, 0, 200, 50));
  painter.restore();
  painter.translate(240, 10);
  layout.draw(painter, 1, QRectF(0, 0, 320, 200));
  painter.end();
  testing::saveScreenshot(image, "flow-pages");
  CharacterRange first = layout.characterRange(0);
  CharacterRange second = layout.characterRange(1);
  EXPECT_EQ(first.location, 0);
  EXPECT_EQ(first.end(), second.location);
  EXPECT_EQ(second.end(), storage.length());
  EXPECT_FALSE(layout.overflows());
}

}  // namespace
}  // namespace tolvo_pdf::macos

namespace tolvo_pdf::macos {
namespace {

// A line with its paragraph index. Equality is exact, without tolerance, so two layouts match only
// if they compute identical positions.
struct Placed {
  std::size_t paragraph;
  LineFragment line;
  bool operator==(const Placed& o) const {
    return paragraph == o.paragraph && line.container == o.line.container && line.top == o.line.top &&
           line.height == o.line.height && line.baseline == o.line.baseline && line.start == o.line.start &&
           line.length == o.line.length;
  }
};

// Follows lineBelow from the first line until it returns nothing, which gives the lines in flow
// order across container borders.
std::vector<Placed> linesOf(const FlowLayout& layout) {
  std::vector<Placed> lines;
  for (auto line = layout.lineOf(0); line; line = layout.lineBelow(*line)) {
    lines.push_back({line->paragraph, layout.fragment(*line)});
  }
  return lines;
}

SharedAttributes sized(double size, bool list = false) {
  auto attributes = std::make_shared<TextAttributes>(*plain(size));
  if (list) {
    // One list object serves every call, so paragraphs inserted by separate edits can belong to
    // the same list.
    static const auto numbered = std::make_shared<const TextList>(TextList{ListMarkerFormat::decimal, 1});
    auto format = std::make_shared<ParagraphFormat>();
    format->textLists = {numbered};
    attributes->paragraph = format;
  }
  return attributes;
}

TEST(FlowLayout, IncrementalLayoutEqualsAFreshOneAndPagesPartitionTheText) {
  testing::application();
  // The fixed seed repeats the edits from run to run. Another standard library or compiler may
  // produce other edits, since the distribution's algorithm and the order of argument evaluation
  // are not fixed by the language.
  std::mt19937 random(11);
  // Yields 0 to n - 1, so n must be at least 1. The position below passes length + 1 to make the
  // end of the text a possible choice, also when the text is empty.
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  // The newline splits paragraphs, the Arabic runs right to left, and the emoji takes two UTF-16
  // units in a QString.
  const QString words[] = {"alpha ", "beta ", "gamma\n", "δέλτα ", "مرحبا ", "\U0001F600 ", "longerwordwithoutbreaks "};
  TolvoPDFFlowTextStorage storage;
  FlowLayout layout(storage);
  const TextContainer pages[] = {{220, 120}, {160, 300}, {300, 80}, {220, 120}, {90, 400}};
  for (const TextContainer& page : pages) layout.addContainer(page);
  for (int edit = 0; edit < 300; ++edit) {
    qsizetype at = below(static_cast<int>(storage.length()) + 1);
    if (below(3) == 0 && storage.length() > 0) {
      // Deletes 1 to 12 characters, clipped to the end: with 10 characters, at = 8 and a drawn
      // length of 6, it removes 2. At the very end the length becomes 0 and the text stays as it
      // is.
      qsizetype length = std::min<qsizetype>(1 + below(12), storage.length() - at);
      storage.replaceCharacters({at, length}, AttributedString());
    } else {
      storage.replaceCharacters(
          {at, 0}, AttributedString(words[below(std::size(words))], sized(9 + below(4) * 3, below(4) == 0)));
    }
    // Read after the edit and before the lines are requested, so the difference below counts the
    // shaping done from here on.
    std::uint64_t shapedBefore = layout.shapedParagraphs();
    std::vector<Placed> incremental = linesOf(layout);
    TolvoPDFFlowTextStorage copy;
    copy.setAttributedString(storage.attributedString());
    FlowLayout fresh(copy);
    for (const TextContainer& page : pages) fresh.addContainer(page);
    ASSERT_TRUE(linesOf(fresh) == incremental) << "edit " << edit;
    ASSERT_EQ(fresh.overflows(), layout.overflows());
    // An edit shapes only what it touched (a list edit may renumber, and so reshape, the list).
    EXPECT_LE(layout.shapedParagraphs() - shapedBefore, storage.paragraphCount());
    // The containers' ranges follow one another without gap or overlap.
    qsizetype next = 0;
    for (std::size_t c = 0; c < layout.containerCount(); ++c) {
      CharacterRange range = layout.characterRange(c);
      // An empty container holds no text to join up, so its location is not compared.
      if (range.length == 0) continue;
      ASSERT_EQ(range.location, next) << "edit " << edit << " container " << c;
      next = range.end();
    }
    // Only text that fits must be covered to its end; on overflow the tail lies in no container.
    if (!layout.overflows()) {
      ASSERT_EQ(next, storage.length());
    }
  }
}

// A line that finds no room in a wide container is laid out again in the narrower one after it. Tried at the wide
// width it held taller text (a larger run, or a script of a fallback font); its height is that of the words it
// keeps, as when it meets only the narrow width.
TEST(FlowLayout, LineHeightIgnoresTheWidthsALineWasTriedAt) {
  testing::application();
  struct Case {
    const char* name;
    AttributedString text;
  };
  AttributedString mixed("beta ", plain(12));
  mixed.append(AttributedString("Tall words", plain(40)));
  const Case cases[] = {
      {"larger run", mixed},
      {"fallback script", AttributedString(QStringLiteral("beta مرحبا بالعالم"), plain(18))},
  };
  for (const Case& c : cases) {
    auto linesWithFirstPage = [&](double width) {
      TolvoPDFFlowTextStorage storage;
      storage.setAttributedString(c.text);
      FlowLayout layout(storage);
      // A container 4 high has no room for a line of either case, so the text ends up in the
      // 45-wide one. Passing 45 here gives the reference, in which no other width was ever tried.
      layout.addContainer({width, 4});
      layout.addContainer({45, 400});
      return linesOf(layout);
    };
    std::vector<Placed> narrow = linesWithFirstPage(45);
    ASSERT_GE(narrow.size(), 2u) << c.name;
    // "beta " is five characters: the trailing space stays on the line it ends.
    EXPECT_EQ(narrow.front().line.length, 5) << c.name;
    EXPECT_TRUE(linesWithFirstPage(400) == narrow) << c.name;
  }
}

TEST(FlowLayout, OneEditReshapesOneParagraph) {
  testing::application();
  TolvoPDFFlowTextStorage storage;
  QString text;
  for (int i = 0; i < 300; ++i)
    text += QStringLiteral("Paragraph %1 with some words to wrap over a line or two.\n").arg(i);
  storage.setAttributedString(AttributedString(text, plain(12)));
  FlowLayout layout(storage);
  for (int i = 0; i < 40; ++i) layout.addContainer({300 + (i % 3) * 20.0, 400});
  // Shapes all 300 paragraphs before the counter is read, so that only the edit's work is
  // measured.
  layout.ensureLayout();
  std::uint64_t before = layout.shapedParagraphs();
  // Position 5 lies inside the first paragraph and the inserted text has no newline, so the
  // paragraph count stays at 300. Later paragraphs may move to other places but must not be shaped
  // again.
  storage.replaceCharacters({5, 0}, AttributedString(QStringLiteral(" inserted words that add a line"), plain(12)));
  layout.ensureLayout();
  EXPECT_EQ(layout.shapedParagraphs() - before, 1u);
}

}  // namespace
}  // namespace tolvo_pdf::macos
