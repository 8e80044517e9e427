// canvas/erase: a 200-step partial erase on one page of the notebook (500 pages, 10,000 pen strokes of 50 points,
// 20 a page), press to release with every frame, against the same erase in a document of only that page. Both
// sessions have complete admission: the notebook is at the standard session's mark limit.

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/support/Report.h"
#include "bench/support/Timing.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/pdf/Document.h"
#include "platform/canvas/PDFCanvas.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos {

namespace {

constexpr int kNotebookPages = 500;
constexpr int kStrokesPerPage = 20;
constexpr int kStrokePoints = 50;
constexpr int kErasePage = 250;
constexpr int kEraseSteps = 200;
constexpr int kRuns = 7;

std::vector<drawing::Mark> pageStrokes(int page) {
  std::vector<drawing::Mark> marks;
  for (int s = 0; s < kStrokesPerPage; ++s) {
    drawing::Mark mark;
    mark.tool = drawing::Tool::pen;
    mark.page = page;
    const Point start{0.1, 0.05 + 0.045 * s};
    for (int i = 0; i < kStrokePoints; ++i) {
      mark.points.push_back({start.x + 0.016 * i, start.y + 0.01 * std::sin(i / 4.0 + s)});
    }
    mark.bounds = normalizedInkBounds(mark.points, mark.smoothing);
    marks.push_back(std::move(mark));
  }
  return marks;
}

struct EraseScene {
  std::shared_ptr<SerialQueue> worker = SerialQueue::create("canvas.erase.bench");
  std::unique_ptr<PDFCanvas> canvas;
  int page = 0;

  EraseScene(int pages, int erasePage) : page(erasePage) {
    std::vector<tolvo_pdf::testing::PageSpec> specs(static_cast<std::size_t>(pages));
    std::vector<drawing::Mark> marks;
    for (int p = 0; p < pages; ++p) {
      specs[static_cast<std::size_t>(p)].width = 612;
      specs[static_cast<std::size_t>(p)].height = 792;
      specs[static_cast<std::size_t>(p)].content = tolvo_pdf::testing::textContent("Notes", 72, 720, 18);
      for (drawing::Mark& mark : pageStrokes(p)) marks.push_back(std::move(mark));
    }
    auto document = std::make_shared<Document>(tolvo_pdf::testing::simpleDocument(specs), "");
    std::vector<PageSize> sizes(static_cast<std::size_t>(pages), document->pageSize(0));
    canvas = std::make_unique<PDFCanvas>(worker);
    // The notebook holds the 10,000 marks that a session of standard admission allows, so that cutting one stroke
    // into two would pass its limit: the notebook is edited with complete admission.
    canvas->setDrawingAdmission(1);
    canvas->resize(1200, 1600);
    canvas->show();
    canvas->showDocument(document, sizes, marks);
    canvas->goToPage(page);
    canvas->setDrawingTool(drawing::Tool::eraser);
    canvas->setEraserSettings({EraserSettings::partialInk, 8});
    settle();
  }

  void settle() {
    QElapsedTimer timer;
    timer.start();
    while ((canvas->tiles().busy() || canvas->tiles().pending() > 0) && timer.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QCoreApplication::processEvents();
  }

  void send(QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, canvas->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas.get(), &event);
  }

  /// A zig-zag down the page in widget coordinates, step `i` of `kEraseSteps`.
  QPointF sweep(int i) const {
    const viewer::Box box = canvas->viewport().layout().pages[static_cast<std::size_t>(page)];
    const Point origin = canvas->viewport().origin();
    const double t = static_cast<double>(i) / kEraseSteps;
    const double x = box.x + box.width * (0.15 + 0.7 * std::abs(std::fmod(t * 8, 2.0) - 1));
    const double y = box.y + box.height * (0.05 + 0.9 * t);
    return {x - origin.x, y - origin.y};
  }

  /// Press, 200 drags and the release, with the frame each asks for; then undone for the next run.
  double erase() {
    const std::size_t before = canvas->drawingCount();
    const double elapsed = bench::seconds([&] {
      send(QEvent::MouseButtonPress, sweep(0));
      QCoreApplication::processEvents();
      for (int i = 1; i <= kEraseSteps; ++i) {
        send(QEvent::MouseMove, sweep(i));
        QCoreApplication::processEvents();
      }
      send(QEvent::MouseButtonRelease, sweep(kEraseSteps));
      QCoreApplication::processEvents();
    });
    if (canvas->drawingCount() <= before) std::abort();  // the sweep must have cut strokes into pieces
    canvas->undoDrawing();
    if (canvas->drawingCount() != before) std::abort();
    QCoreApplication::processEvents();
    return elapsed;
  }
};

}  // namespace

void runEraseBenchmark() {
  EraseScene notebook(kNotebookPages, kErasePage);
  EraseScene single(1, 0);
  std::vector<double> ours, floor;
  for (int r = 0; r < kRuns; ++r) {
    ours.push_back(notebook.erase());
    floor.push_back(single.erase());
  }
  bench::report("canvas/erase", bench::median(ours), bench::median(floor), 2);
}

}  // namespace tolvo_pdf::macos
