// richtext/keystroke: a key, through the editor, to the painted page, in a 200-page numbered story, against the
// same in a story of one page. richtext/flow: laying 1 MiB of text out over 256 pages, against bare QTextLayout
// line breaking of the same paragraphs.

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTextLayout>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/Report.h"
#include "bench/support/Selection.h"
#include "bench/support/Timing.h"
#include "core/text/RichText.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"

namespace tolvo_pdf::macos {
namespace {

using bench::medianSeconds;

// 82 characters with the closing space, which keeps repeated sentences apart.
const char* const kSentence = "The numbered story goes on with plain words that wrap over the width of its page. ";

// Every paragraph has the same listId, so the story is one numbered list. With 1450 paragraphs of
// seven sentences it holds 1450 * 574 = 832,300 bytes, under the 1 MiB limit.
text::RichText numberedStory(std::size_t paragraphs, std::size_t sentences) {
  std::vector<text::Paragraph> all;
  for (std::size_t i = 0; i < paragraphs; ++i) {
    text::ParagraphStyle style;
    style.listKind = text::ListKind::numbered;
    style.listId = 1;
    std::string characters;
    for (std::size_t s = 0; s < sentences; ++s) characters += kSentence;
    text::CharacterStyle character;
    character.fontSize = 14;
    all.emplace_back(style, std::vector<text::Run>{{characters, character}});
  }
  return text::RichText::fromParagraphs(std::move(all));
}

/// Seconds from a key press to the painted first page, median of many.
double keystroke(TolvoPDFRichTextEditor& editor) {
  // The editor must have at least one page. Both stories are timed on their first page only, so
  // the painted area does not grow with the story.
  TolvoPDFEditingTextView* first = editor.pageTextViews().front();
  QRect page = first->frameInSurface().toAlignedRect();
  QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
  editor.setLogicalSelection({40, 0});
  // The key is sent directly and the page rendered at once, so no wait for the event loop is
  // counted. Nothing is undone between calls: each key works on the text the last one left.
  auto type = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(editor.view(), &press);
    image.fill(Qt::white);
    editor.view()->render(&image, QPoint(), QRegion(page));
  };
  for (int i = 0; i < 20; ++i) type();  // warm the font caches
  return medianSeconds(200, type);
}

void benchKeystroke() {
  const PageSize letter{612, 792};
  // Some seven items of seven sentences fill a page at 14 points: 1450 items fill some 200 pages (within the
  // model's 1 MiB).
  TolvoPDFRichTextEditor large(numberedStory(1450, 7), std::vector<PageSize>(256, letter));
  // 256 pages are more than the story needs. The unused ones go before the count is printed and
  // the keys are timed.
  large.trimUnusedPagesKeeping(1);
  TolvoPDFRichTextEditor small(numberedStory(5, 7), std::vector<PageSize>(1, letter));
  // An overflow is only noted on stderr, and the timing goes ahead.
  std::fprintf(stderr, "story of %zu pages%s\n", large.pageTextViews().size(),
               large.hasPageOverflow() ? " (overflows)" : "");
  double ours = keystroke(large);
  double floor = keystroke(small);
  bench::report("richtext/keystroke", ours, floor, 10);
}

void benchFlow() {
  // 1 MiB in 2048 paragraphs over 256 pages.
  std::string paragraph;
  while (paragraph.size() < 511) paragraph += kSentence;
  // Seven sentences make 574 characters, cut to 511 so that a paragraph and its newline take 512:
  // 2048 of them are 1 MiB, less the one newline that the first paragraph lacks. The text is
  // ASCII, so the cut cannot split a character.
  paragraph.resize(511);
  QString qparagraph = QString::fromStdString(paragraph);
  std::vector<text::Paragraph> all;
  AttributedString text;
  // Both sides use this font, the flow through the attributes and the bare layouts through
  // layoutFont().
  auto font = *fonts::fontWithName(QStringLiteral("Helvetica"), 10);
  auto attributes = std::make_shared<TextAttributes>();
  attributes->font = font;
  for (int i = 0; i < 2048; ++i) {
    if (i > 0) text.append(QStringLiteral("\n"), attributes);
    text.append(qparagraph, attributes);
  }
  const TextContainer page{612 - 72, 792 - 72};
  // Storage and layout are built anew in each round, so filling the storage is part of the time
  // and no finished layout is reused.
  double ours = medianSeconds(5, [&] {
    TolvoPDFFlowTextStorage storage;
    storage.setAttributedString(text);
    FlowLayout layout(storage);
    for (int p = 0; p < 256; ++p) layout.addContainer(page);
    // The layout is asked for explicitly, so that the timed work includes it.
    layout.ensureLayout();
    if (layout.overflows()) std::fprintf(stderr, "the flow overflows\n");
  });
  double floor = medianSeconds(5, [&] {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    // Keeps all 2048 layouts alive until the round ends, so their memory is not reused from one
    // paragraph to the next.
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    for (int i = 0; i < 2048; ++i) {
      auto layout = std::make_unique<QTextLayout>(qparagraph, font.layoutFont());
      layout->setTextOption(option);
      layout->beginLayout();
      // createLine gives an invalid line once the paragraph's text is used up. Each line needs its
      // width before the next is created, since the width decides how much text it takes.
      for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(page.width * kLayoutScale);
      }
      layout->endLayout();
      layouts.push_back(std::move(layout));
    }
  });
  bench::report("richtext/flow", ours, floor, 2);
}

}  // namespace
}  // namespace tolvo_pdf::macos

int main(int argc, char** argv) {
  const tolvo_pdf::bench::Selection selection(argc, argv);
  if (!selection.wantsAny({"richtext/keystroke", "richtext/flow"})) return 0;
  // Set before the application object exists, as in the editor's benchmarks.
  QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  QApplication app(argc, argv);
  if (selection.wants("richtext/keystroke")) tolvo_pdf::macos::benchKeystroke();
  if (selection.wants("richtext/flow")) tolvo_pdf::macos::benchFlow();
  return 0;
}
