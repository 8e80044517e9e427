#include <QClipboard>
#include <QGuiApplication>

#include "TextFixture.h"
#include "platform/canvas/text/PageTextGeometry.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Mark;
using drawing::Tool;

text::RichText linked(const std::string& words, const std::string& link) {
  text::CharacterStyle style;
  style.link = link;
  style.fontSize = 40;
  return text::RichText::fromParagraphs({text::Paragraph(text::ParagraphStyle{}, {text::Run{words, style}})});
}

class TextLinkTest : public TextCanvasTest {
 protected:
  Mark linkBox(TextBox at, const std::string& link) {
    Mark box = textBoxFromGesture(0, {at.left, at.top}, {at.right, at.bottom}, {300, 400}, 1, nullptr);
    box.id = drawing::newMarkId();
    box.richText = std::make_shared<const text::RichText>(linked("Linked words here", link));
    return box;
  }
};

// The topmost mark decides: a Tape strip that is not revealed hides a box's link, a revealed one does not, and a
// box over committed page text hides the page text's link; a menu opened before the marks change does nothing.
TEST_F(TextLinkTest, TopmostMarkDecidesAndStaleMenusDoNothing) {
  showWithCatalog(1);
  canvas->switches().textLinkInteractionEnabled = true;
  // Page text with a link across the top of the page.
  const double m = pageTextMargin({300, 400});
  owner->catalog.commitPageText(std::nullopt, linked("Page link text", "https://page.example"),
                                {{owner->catalog.page(0).id, {m, m, 300 - 2 * m, 200}}}, {}, std::nullopt);
  owner->present();
  const Point onPageText = at(0, {0.15, 0.08});
  EXPECT_EQ(canvas->textLinkAtPoint(onPageText), "https://page.example");

  const Mark box = linkBox({0.1, 0.5, 0.9, 0.7}, "https://box.example");
  Mark cover = linkBox({0.05, 0.05, 0.6, 0.12}, "");  // a box without a link over the page text
  cover.richText = std::make_shared<const text::RichText>(text::RichText());
  canvas->replaceDrawings({box, cover});
  const Point onBox = at(0, {0.15, 0.52});
  EXPECT_EQ(canvas->textLinkAtPoint(onBox), "https://box.example");
  EXPECT_EQ(canvas->textLinkAtPoint(onPageText), std::nullopt);

  // Tape over the box's link.
  draw(Tool::tape, 0, {{0.05, 0.52}, {0.5, 0.52}, {0.95, 0.52}});
  ASSERT_EQ(canvas->drawingCount(), 3u);
  EXPECT_EQ(canvas->textLinkAtPoint(onBox), std::nullopt);
  std::vector<Mark> marks = canvas->drawingSnapshot();
  marks[2].tapeRevealed = true;
  canvas->replaceDrawings(marks);
  EXPECT_EQ(canvas->textLinkAtPoint(onBox), "https://box.example");

  // The menu, and what a change of marks does to it.
  std::vector<std::string> opened;
  canvas->callbacks().openTextLink = [&](const std::string& url) { opened.push_back(url); };
  std::unique_ptr<QMenu> menu = canvas->textLinks().menuAt(onBox, canvas.get());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), "Text link");
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), "Open Link");
  EXPECT_EQ(menu->actions()[1]->text(), "Copy Link");
  menu->actions()[0]->trigger();
  menu->actions()[1]->trigger();
  EXPECT_EQ(opened, std::vector<std::string>{"https://box.example"});
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://box.example");

  QGuiApplication::clipboard()->setText("unchanged");
  canvas->replaceDrawings(canvas->drawingSnapshot());  // a new revision
  menu->actions()[0]->trigger();
  menu->actions()[1]->trigger();
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "unchanged");

  canvas->switches().textLinkInteractionEnabled = false;
  EXPECT_EQ(canvas->textLinks().menuAt(onBox, canvas.get()), nullptr);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
