// canvas/pen-move: one pointer move and its repaint on the dense page against one blit of the whole viewport: a
// frame budget rather than a floor, since the move repaints only the rectangle its new segment dirties.
// canvas/long-stroke: that frame at a solid pen's 8,000th point against the same at its 100th.
// canvas/dense-stroke: the same for a stroke that circles inside a spot of 20 pixels, as shading or a resting pen
// does, so that every sample already drawn lies under each new segment's repaint; -variable with the pen's width
// following its speed, -pencil with the Pencil's texture, -dashed with a dashed pen, -tape-motif with Tape of stars,
// all at the same spot, each over the ink of those before it; -zoom-view with a pen written through the Zoom View,
// each sample's frame with the pane painted too, at a spot of its own.
// canvas/scroll: a 40-pixel scroll frame over the dense page, tiles cached, against one blit of the viewport.
// canvas/first-paint: the first paint of the dense page at zoom 1, with no outline or page content kept yet, against
// painting its strokes' polylines once with a plain pen into an image of the page's size.
// The viewport is 1200 × 1600; the dense page holds 2,000 pen strokes of 50 points.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "bench/support/Report.h"
#include "bench/support/Selection.h"
#include "bench/support/Timing.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/StrokePattern.h"
#include "core/pdf/Document.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/canvas/render/OutlineCache.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos {
namespace {

constexpr int kViewportWidth = 1200;
constexpr int kViewportHeight = 1600;
constexpr int kDenseStrokes = 2000;
constexpr int kStrokePoints = 50;

using bench::median;
using bench::seconds;

std::vector<drawing::Mark> denseMarks() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.05, 0.9);
  std::vector<drawing::Mark> marks;
  for (int s = 0; s < kDenseStrokes; ++s) {
    drawing::Mark mark;
    mark.tool = drawing::Tool::pen;
    mark.page = 0;
    const Point start{unit(random), unit(random)};
    for (int i = 0; i < kStrokePoints; ++i) {
      mark.points.push_back({start.x + 0.0012 * i, start.y + 0.01 * std::sin(i / 5.0 + s)});
    }
    mark.bounds = normalizedInkBounds(mark.points, mark.smoothing);
    marks.push_back(std::move(mark));
  }
  return marks;
}

/// The least a frame can cost: one copy of the viewport's pixels.
double blitFloor() {
  QImage source(kViewportWidth, kViewportHeight, QImage::Format_ARGB32_Premultiplied);
  source.fill(Qt::white);
  QImage target(kViewportWidth, kViewportHeight, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> times;
  for (int r = 0; r < 60; ++r) {
    times.push_back(seconds([&] {
      QPainter painter(&target);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(0, 0, source);
    }));
  }
  return median(times);
}

struct Bench {
  std::shared_ptr<SerialQueue> worker = SerialQueue::create("canvas.bench.worker");
  std::unique_ptr<PDFCanvas> canvas;

  Bench() {
    tolvo_pdf::testing::PageSpec page;
    page.width = 612;
    page.height = 792;
    page.content = tolvo_pdf::testing::textContent("The dense page", 72, 720, 24);
    auto document = std::make_shared<Document>(tolvo_pdf::testing::simpleDocument({page}), "");
    canvas = std::make_unique<PDFCanvas>(worker);
    canvas->resize(kViewportWidth, kViewportHeight);
    canvas->show();
    canvas->showDocument(document, {document->pageSize(0)}, denseMarks());
    settle();
  }

  void settle() {
    QElapsedTimer timer;
    timer.start();
    // Idle time also keeps the page content of what was shown, as it would between a reader's scrolls.
    while ((canvas->tiles().busy() || canvas->tiles().pending() > 0 || !canvas->sharpTilesReady() ||
            canvas->contentCache().hasPending()) &&
           timer.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // And the content worker's queue is empty, so that no cell it still paints runs into a timing.
    std::atomic<bool> idle = false;
    canvas->contentWorker()->async([&] { idle = true; });
    while (!idle && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!idle) std::abort();
    QCoreApplication::processEvents();
  }

  void send(QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, canvas->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas.get(), &event);
  }

  /// One pointer move and the repaint it asks for.
  double moveFrame(QPointF at) {
    return seconds([&] {
      send(QEvent::MouseMove, at);
      QCoreApplication::processEvents();
    });
  }
};

/// Where the `i`-th sample of a long stroke lies: rows across the page, two pixels apart.
QPointF strokePoint(int i) {
  const int row = i / 450;
  const int column = i % 450;
  const double x = 100 + (row % 2 == 0 ? column : 449 - column) * 2.0;
  return {x, 120 + row * 70.0 + 8 * std::sin(i / 9.0)};
}

void penMove(Bench& bench, double floor) {
  bench.canvas->setDrawingTool(drawing::Tool::pen);
  bench.send(QEvent::MouseButtonPress, strokePoint(0));
  std::vector<double> times;
  for (int i = 1; i <= 300; ++i) times.push_back(bench.moveFrame(strokePoint(i)));
  bench.send(QEvent::MouseButtonRelease, strokePoint(300));
  bench::report("canvas/pen-move", median(times), floor, 2);
}

void longStroke(Bench& bench) {
  bench.canvas->setDrawingTool(drawing::Tool::pen);
  bench.send(QEvent::MouseButtonPress, strokePoint(0));
  std::vector<double> early, late;
  for (int i = 1; i <= 8020; ++i) {
    const double t = bench.moveFrame(strokePoint(i));
    if (i >= 90 && i < 110) early.push_back(t);
    if (i >= 7990 && i < 8010) late.push_back(t);
  }
  bench.send(QEvent::MouseButtonRelease, strokePoint(8020));
  if (bench.canvas->drawing().store().activeMark()) std::abort();
  bench::report("canvas/long-stroke", median(late), median(early), 4);
}

/// Where the `i`-th sample of a dense stroke lies: on a circle of a few pixels whose centre wanders inside a spot
/// of 20 pixels, so that consecutive samples differ and every one lies within the spot.
QPointF densePoint(int i) {
  const double angle = i * 0.9;
  const double radius = 3 + 2 * std::sin(i * 0.037);
  return {400 + 5 * std::sin(i * 0.011) + radius * std::cos(angle),
          400 + 5 * std::cos(i * 0.013) + radius * std::sin(angle)};
}

/// How a dense stroke is drawn: the tool, its style and whether the pen's width follows its speed.
struct DenseInk {
  const char* name;
  drawing::Tool tool = drawing::Tool::pen;
  StrokeStyle style;
  bool variable = false;
  TapePattern tapePattern = TapePattern::none;
};

void denseStroke(Bench& bench, const DenseInk& ink) {
  bench.canvas->setDrawingTool(ink.tool);
  bench.canvas->setDrawingStyle(ink.style);
  bench.canvas->setTapePattern(static_cast<std::uint8_t>(ink.tapePattern));
  // A strip held within a few pixels would turn straight: the hold is not what is measured here.
  bench.canvas->holds().setTapeHoldDuration(0);
  PenInputSettings pen;
  pen.variable = ink.variable;
  bench.canvas->setPenInputSettings(pen);
  bench.send(QEvent::MouseButtonPress, densePoint(0));
  std::vector<double> early, late;
  for (int i = 1; i <= 8020; ++i) {
    const double t = bench.moveFrame(densePoint(i));
    if (i >= 90 && i < 110) early.push_back(t);
    if (i >= 7990 && i < 8010) late.push_back(t);
  }
  const std::optional<drawing::Mark>& active = bench.canvas->drawing().store().activeMark();
  if (!active || active->points.size() < 8000) std::abort();  // every sample must have been kept
  if (active->widthFactors.empty() == ink.variable) std::abort();
  bench.send(QEvent::MouseButtonRelease, densePoint(8020));
  if (bench.canvas->drawing().store().activeMark()) std::abort();
  bench.canvas->setPenInputSettings({});
  bench.canvas->setDrawingStyle({});
  bench.canvas->setTapePattern(0);
  bench.canvas->holds().setTapeHoldDuration(kDefaultTapeHoldDuration);
  bench::report(ink.name, median(late), median(early), 2);
}

/// A dense pen stroke written through the Zoom View: each sample extends the stroke, the canvas paints its frame
/// and the pane is painted whole, as a pane that shows the region while the pen writes in it.
void denseZoomViewStroke(Bench& bench) {
  PDFCanvas& canvas = *bench.canvas;
  canvas.setDrawingTool(drawing::Tool::pen);
  const Point origin = canvas.viewport().origin();
  auto strip = [&](int i) {
    const QPointF p = densePoint(i) + QPointF(300, 300);
    return Point{p.x() + origin.x, p.y() + origin.y};
  };
  const viewer::Box& box = canvas.viewport().layout().pages.front();
  const Point from = viewer::viewToPageUnit(box, 0, {strip(0).x - 80, strip(0).y - 50});
  const Point to = viewer::viewToPageUnit(box, 0, {strip(0).x + 80, strip(0).y + 50});
  canvas.zoomView().setZoomRegion(editor::ZoomRegion{0, {from.x, from.y, to.x, to.y}});
  QImage pane(800, 500, QImage::Format_ARGB32_Premultiplied);
  canvas.beginDrawingAt(strip(0), 1, Clock::shared().now(), std::nullopt);
  std::vector<double> early, late;
  for (int i = 1; i <= 8020; ++i) {
    const double t = seconds([&] {
      canvas.extendDrawingAt(strip(i), Clock::shared().now(), std::nullopt);
      QCoreApplication::processEvents();
      pane.fill(Qt::white);
      QPainter painter(&pane);
      canvas.drawZoomDrawingOverlayInRect(painter, QRectF(pane.rect()));
    });
    if (i >= 90 && i < 110) early.push_back(t);
    if (i >= 7990 && i < 8010) late.push_back(t);
  }
  const std::optional<drawing::Mark>& active = canvas.drawing().store().activeMark();
  if (!active || active->points.size() < 8000) std::abort();  // every sample must have been kept
  // The pane shows the stroke.
  if (pane.pixelColor(pane.width() / 2, pane.height() / 2) == QColor(Qt::white)) std::abort();
  canvas.endDrawing();
  if (canvas.drawing().store().activeMark()) std::abort();
  canvas.zoomView().setZoomRegion(std::nullopt);
  bench::report("canvas/dense-stroke-zoom-view", median(late), median(early), 2);
}

StrokeStyle dashedStyle() {
  StrokeStyle style;
  style.pattern = static_cast<std::int32_t>(StrokePatternKind::dashed);
  return style;
}

StrokeStyle tapeStyle() {
  StrokeStyle style;
  style.red = 0.95;
  style.green = 0.75;
  style.blue = 0.3;
  style.width = 12;
  return style;
}

std::vector<DenseInk> denseInks() {
  return {{"canvas/dense-stroke"},
          {"canvas/dense-stroke-variable", drawing::Tool::pen, {}, true},
          {"canvas/dense-stroke-pencil", drawing::Tool::pencil},
          {"canvas/dense-stroke-dashed", drawing::Tool::pen, dashedStyle()},
          {"canvas/dense-stroke-tape-motif", drawing::Tool::tape, tapeStyle(), false, TapePattern::stars}};
}

void scrollFrames(Bench& bench, double floor) {
  bench.canvas->setDrawingTool(drawing::Tool::none);
  bench.canvas->setZoomValue(3);
  bench.settle();
  // Visit every position once so that its tiles are cached, then time the frames over the same ground.
  const Point top{bench.canvas->viewport().origin().x, 0};
  for (int step = 0; step < 20; ++step) {
    bench.canvas->scrollTo({top.x, top.y + 40.0 * step});
    bench.settle();
  }
  bench.canvas->scrollTo(top);
  bench.settle();
  std::vector<double> times;
  for (int step = 1; step < 20; ++step) {
    times.push_back(seconds([&] {
      bench.canvas->scrollTo({top.x, top.y + 40.0 * step});
      QCoreApplication::processEvents();
    }));
  }
  if (bench.canvas->viewport().origin().y < top.y + 40.0 * 19) std::abort();  // the viewport must have moved
  bench::report("canvas/scroll", median(times), floor, 8);
}

/// The floor of the first paint: every stroke's points as one polyline, stroked with a plain round pen.
double polylineFloor(const std::vector<drawing::Mark>& marks, QSize page) {
  std::vector<QPolygonF> lines;
  for (const drawing::Mark& mark : marks) {
    QPolygonF line;
    for (const Point& p : mark.points) line << QPointF(p.x * page.width(), p.y * page.height());
    lines.push_back(line);
  }
  QImage image(page, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> times;
  for (int r = 0; r < 9; ++r) {
    image.fill(Qt::white);
    times.push_back(seconds([&] {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      const StrokeStyle style = marks.front().style;
      painter.setPen(QPen(QColor::fromRgbF(style.red, style.green, style.blue), style.width, Qt::SolidLine,
                          Qt::RoundCap, Qt::RoundJoin));
      for (const QPolygonF& line : lines) painter.drawPolyline(line);
    }));
  }
  return median(times);
}

void firstPaint(Bench& bench) {
  const double zoom = bench.canvas->viewport().zoom();
  const Point origin = bench.canvas->viewport().origin();
  bench.canvas->setDrawingTool(drawing::Tool::none);
  bench.canvas->setZoomValue(1);
  bench.canvas->scrollTo({bench.canvas->viewport().origin().x, 0});
  bench.settle();
  const viewer::Box& box = bench.canvas->viewport().layout().pages.front();
  if (box.width != 612 || box.y + box.height > kViewportHeight) std::abort();  // the whole page at zoom 1 in view
  std::vector<double> times;
  for (int r = 0; r < 9; ++r) {
    sharedOutlineCache().clear();
    bench.canvas->contentCache().clear();
    times.push_back(seconds([&] {
      bench.canvas->setNeedsDisplay();
      bench.canvas->repaint();
    }));
  }
  const double floor = polylineFloor(bench.canvas->drawing().store().marks(), {612, 792});
  bench::report("canvas/first-paint", median(times), floor, 2);
  // The frame benchmarks that follow draw on the page as it was shown.
  bench.canvas->setZoomValue(zoom);
  bench.canvas->scrollTo(origin);
  bench.settle();
}

}  // namespace

/// canvas/erase, in its own source.
void runEraseBenchmark();
/// canvas/text-boxes, in its own source.
void runTextBoxBenchmark();

}  // namespace tolvo_pdf::macos

int main(int argc, char** argv) {
  const tolvo_pdf::bench::Selection selection(argc, argv);
  if (!selection.wantsAny({"canvas/pen-move", "canvas/long-stroke", "canvas/dense-stroke",
                           "canvas/dense-stroke-variable", "canvas/dense-stroke-pencil", "canvas/dense-stroke-dashed",
                           "canvas/dense-stroke-tape-motif", "canvas/dense-stroke-zoom-view", "canvas/scroll",
                           "canvas/first-paint", "canvas/erase", "canvas/text-boxes"}))
    return 0;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  QApplication application(argc, argv);
  const double floor = tolvo_pdf::macos::blitFloor();
  tolvo_pdf::macos::Bench bench;
  if (selection.wants("canvas/first-paint")) tolvo_pdf::macos::firstPaint(bench);
  if (selection.wants("canvas/pen-move")) tolvo_pdf::macos::penMove(bench, floor);
  if (selection.wants("canvas/long-stroke")) tolvo_pdf::macos::longStroke(bench);
  for (const tolvo_pdf::macos::DenseInk& ink : tolvo_pdf::macos::denseInks()) {
    if (selection.wants(ink.name)) tolvo_pdf::macos::denseStroke(bench, ink);
  }
  if (selection.wants("canvas/dense-stroke-zoom-view")) tolvo_pdf::macos::denseZoomViewStroke(bench);
  if (selection.wants("canvas/scroll")) tolvo_pdf::macos::scrollFrames(bench, floor);
  if (selection.wants("canvas/erase")) tolvo_pdf::macos::runEraseBenchmark();
  if (selection.wants("canvas/text-boxes")) tolvo_pdf::macos::runTextBoxBenchmark();
}
