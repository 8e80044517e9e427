// canvas/text-boxes: a warm repaint of a page holding 50 text boxes, the kept page pixels off so that every box is
// drawn, against the least such a frame can cost: the repaint of the same page without marks plus drawing the 50
// boxes' text from layouts made beforehand. The viewport is 1200 × 1600.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/Report.h"
#include "bench/support/Timing.h"
#include "core/pdf/Document.h"
#include "core/text/RichText.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/canvas/render/BoxText.h"
#include "platform/canvas/text/PageTextGeometry.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos {
namespace {

// Measures three medians: a canvas repaint with the text boxes, the same repaint after the marks
// are removed, and a bare draw of the boxes' text. The last two are added to form the floor that
// the first is reported against. The repaints draw through one lambda into one image, and the bare
// text goes into that image at the same view offset. Order matters: the canvas must settle before
// its content cache is turned off, and the marked repaints must be timed before the marks are
// cleared.
constexpr int kWidth = 1200;
constexpr int kHeight = 1600;
constexpr int kBoxes = 50;
constexpr int kRounds = 40;

using bench::median;
using bench::seconds;

// Lays the boxes out in two columns, x = 0.05 for even `i` and 0.5 for odd, in page units. The
// step of 0.0192 exceeds the height of 0.018, so boxes don't overlap, and the last one (i = 49)
// ends at 0.02 + 0.9408 + 0.018 = 0.9788, still on the page.
std::vector<drawing::Mark> textBoxes(PageSize page) {
  std::vector<drawing::Mark> marks;
  for (int i = 0; i < kBoxes; ++i) {
    const double x = 0.05 + 0.45 * (i % 2), y = 0.02 + 0.0192 * i;
    drawing::Mark box = textBoxFromGesture(0, {x, y}, {x + 0.4, y + 0.018}, page, 1, nullptr);
    text::CharacterStyle style;
    style.fontSize = 9;
    box.richText = std::make_shared<const text::RichText>(text::RichText::fromParagraphs({text::Paragraph(
        text::ParagraphStyle{}, {text::Run{"Text box " + std::to_string(i) + " with a note", style}})}));
    marks.push_back(std::move(box));
  }
  return marks;
}

}  // namespace

void runTextBoxBenchmark() {
  tolvo_pdf::testing::PageSpec spec;
  spec.width = 612;
  spec.height = 792;
  auto document = std::make_shared<Document>(tolvo_pdf::testing::simpleDocument({spec}), "");
  const PageSize page = document->pageSize(0);
  auto worker = SerialQueue::create("canvas.bench.text");
  PDFCanvas canvas(worker);
  canvas.resize(kWidth, kHeight);
  canvas.show();
  const std::vector<drawing::Mark> marks = textBoxes(page);
  canvas.showDocument(document, {page}, marks);
  QElapsedTimer timer;
  timer.start();
  // Tile work finishing during the timed rounds would add to them, so it is drained first, for at
  // most 5 seconds.
  while ((canvas.tiles().busy() || canvas.tiles().pending() > 0 || !canvas.sharpTilesReady()) &&
         timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  canvas.contentCache().setEnabled(false);

  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  const viewer::Box v = canvas.viewport().visible();
  const auto repaint = [&] {
    // The painter lives inside the lambda, so its setup and its end are part of each timed round.
    QPainter painter(&target);
    painter.translate(-v.x, -v.y);
    canvas.drawRect(painter, QRectF(v.x, v.y, v.width, v.height));
  };
  repaint();  // warm
  std::vector<double> ours;
  for (int r = 0; r < kRounds; ++r) ours.push_back(seconds(repaint));
  // `marks` stays untouched by this; the floor below builds its layouts from it.
  canvas.replaceDrawings({});
  repaint();
  std::vector<double> base;
  for (int r = 0; r < kRounds; ++r) base.push_back(seconds(repaint));

  // The floor: the same boxes' text drawn from layouts made beforehand, at the same place and scale.
  const viewer::Box box = canvas.viewport().layout().pages[0];
  std::vector<std::unique_ptr<BoxTextLayout>> layouts;
  std::vector<QTransform> transforms;
  for (const drawing::Mark& mark : marks) {
    const BoxTextFrame frame = boxTextFrame(mark, page);
    layouts.push_back(std::make_unique<BoxTextLayout>(*mark.richText, frame.width));
    const Point v0 = viewer::pageUnitToView(box, 0, mark.points[0]);
    const Point v1 = viewer::pageUnitToView(box, 0, mark.points[1]);
    const Point v3 = viewer::pageUnitToView(box, 0, mark.points[3]);
    // Maps the frame's origin to corner 0, its width to corner 1 and its height to corner 3, less
    // the view's offset. A frame 200 wide whose top edge spans 300 view pixels gets a horizontal
    // scale of 1.5.
    transforms.push_back(QTransform((v1.x - v0.x) / frame.width, (v1.y - v0.y) / frame.width,
                                    (v3.x - v0.x) / frame.height, (v3.y - v0.y) / frame.height, v0.x - v.x,
                                    v0.y - v.y));
  }
  const auto prepared = [&] {
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      painter.setTransform(transforms[i]);
      layouts[i]->layout().draw(painter, 0, QRectF(0, 0, layouts[i]->width(), 1e6));
    }
  };
  prepared();
  std::vector<double> floor;
  for (int r = 0; r < kRounds; ++r) floor.push_back(seconds(prepared));
  const double o = median(ours), f = median(base) + median(floor);
  bench::report("canvas/text-boxes", o, f, 2);
}

}  // namespace tolvo_pdf::macos
