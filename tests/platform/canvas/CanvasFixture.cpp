/*
 * Supplies canvas tests with pages, marks and documents, and with ways to paint, compare and wait.
 * TestPage needs no canvas: painting, mark drawing and at() all map through box(), so a probe
 * lands where a mark was drawn. The canvas helpers paint a PDFCanvas viewport or run the event
 * loop until a condition holds. QueueLatch blocks a worker queue so that a test decides when its
 * jobs go on.
 */
#include "CanvasFixture.h"

#include <QElapsedTimer>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "platform/canvas/render/MarkRenderer.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos::testing {

QApplication& application() {
  static int argc = 1;
  static char name[] = "test_canvas";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Real event tests count every move; compression would merge them.
    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    // Qt keeps referring to argc and argv, so both are static; the object is never deleted and
    // outlives every test.
    return new QApplication(argc, argv);
  }();
  return *app;
}

std::filesystem::path saveScreenshot(const QImage& image, const std::string& name) {
  std::filesystem::path folder = std::filesystem::path(TOLVO_BINARY_DIR) / "screenshots" / "canvas";
  std::filesystem::create_directories(folder);
  std::filesystem::path path = folder / (name + ".png");
  image.save(QString::fromStdString(path.string()), "PNG");
  return path;
}

viewer::Box TestPage::box() const {
  // An odd number of quarter turns swaps the sides: 400 x 300 at zoom 2 and rotation 1 gives a box
  // of 600 x 800.
  const bool turned = rotation % 2 == 1;
  return {20, 20, zoom * (turned ? size.height : size.width), zoom * (turned ? size.width : size.height)};
}

QSize TestPage::canvas() const {
  const viewer::Box b = box();
  return {static_cast<int>(b.width) + 40, static_cast<int>(b.height) + 40};
}

void TestPage::paintPage(QPainter& painter) const {
  const viewer::Box b = box();
  painter.fillRect(QRectF(0, 0, canvas().width(), canvas().height()), QColor(230, 230, 230));
  painter.fillRect(QRectF(b.x, b.y, b.width, b.height), Qt::white);
  const viewer::Box band = viewer::textBoxToView(b, rotation, {0.05, 40 / size.height, 0.95, 60 / size.height});
  painter.fillRect(QRectF(band.x, band.y, band.width, band.height), Qt::black);
}

QImage TestPage::render(const std::vector<drawing::Mark>& marks, const QRectF& dirty, int* failures) const {
  QImage image(canvas(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  repaint(image, marks, dirty, failures);
  return image;
}

QImage TestPage::render(const std::vector<drawing::Mark>& marks) const {
  return render(marks, QRectF(QPointF(0, 0), QSizeF(canvas())));
}

void TestPage::repaint(QImage& image, const std::vector<drawing::Mark>& marks, const QRectF& dirty,
                       int* failures) const {
  QPainter painter(&image);
  // The clip is set before paintPage, so desk, page and marks all leave the pixels outside dirty
  // as they were.
  painter.setClipRect(dirty);
  paintPage(painter);
  for (const drawing::Mark& mark : marks) {
    try {
      drawMark(painter, mark, box(), size, rotation, zoom, dirty);
    } catch (const Error&) {
      if (failures) ++*failures;
    }
  }
}

QPoint TestPage::at(double u, double v) const {
  const Point p = viewer::pageUnitToView(box(), rotation, {u, v});
  return {static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y))};
}

drawing::Mark strokeMark(drawing::Tool tool, std::vector<Point> points, StrokeStyle style) {
  drawing::Mark mark;
  mark.tool = tool;
  mark.style = style;
  mark.points = std::move(points);
  mark.smoothing = InkSmoothing::straight;
  // Reads mark.points because points has been moved from, and needs the smoothing set first.
  mark.bounds = inkBounds(mark.points, mark.smoothing);
  return mark;
}

int largestDifference(const QImage& a, const QImage& b, const QRect& region) {
  int worst = 0;
  // The bottom and right of a QRect are inclusive, hence <=; an empty region gives 0.
  for (int y = region.top(); y <= region.bottom(); ++y) {
    for (int x = region.left(); x <= region.right(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  }
  return worst;
}

std::shared_ptr<Document> sampleDocument(int pages) {
  std::vector<tolvo_pdf::testing::PageSpec> specs;
  for (int i = 0; i < pages; ++i) {
    tolvo_pdf::testing::PageSpec page;
    page.width = 300;
    page.height = 400;
    // PDF measures y from the bottom, so the blue rectangle at y 40 to 120 lies between 0.7 and
    // 0.9 of the page height from the top.
    page.content = tolvo_pdf::testing::textContent("Page " + std::to_string(i + 1), 30, 350, 18) +
                   "0 0 1 rg 40 40 120 80 re f 1 0 0 RG 4 w 60 200 m 240 300 l S";
    specs.push_back(page);
  }
  return std::make_shared<Document>(tolvo_pdf::testing::simpleDocument(specs), "");
}

std::vector<PageSize> pageSizes(const Document& document) {
  std::vector<PageSize> sizes;
  for (int i = 0; i < document.pageCount(); ++i) sizes.push_back(document.pageSize(i));
  return sizes;
}

bool runUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  // A condition that already holds returns without running any events. After a timeout done() is
  // asked once more, so a condition met in the last batch still counts; it must bear repeated
  // calls.
  while (!done() && timer.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return done();
}

bool waitForTiles(const PDFCanvas& canvas) {
  return runUntil([&] { return !canvas.tiles().busy() && canvas.tiles().pending() == 0; });
}

QImage paintViewport(PDFCanvas& canvas) {
  const viewer::Box v = canvas.viewport().visible();
  QImage image(static_cast<int>(v.width), static_cast<int>(v.height), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  // Moves the visible box to the image's origin: scrolled to y 700, view row 700 lands on image
  // row 0.
  painter.translate(-v.x, -v.y);
  canvas.drawRect(painter, QRectF(v.x, v.y, v.width, v.height));
  return image;
}

// Owned jointly by the latch and its queued job, so the job can still use the mutex after the
// latch is gone.
struct QueueLatch::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
};

QueueLatch::QueueLatch(SerialQueue& queue) : state_(std::make_shared<State>()) {
  queue.async([state = state_] {
    std::unique_lock lock(state->mutex);
    // The predicate covers a release that comes before the job starts, whose notification nobody
    // hears, as well as spurious wakeups.
    state->changed.wait(lock, [&] { return state->released; });
  });
}

// Frees the queue even when a test returns early; releasing a second time changes nothing.
QueueLatch::~QueueLatch() { release(); }

void QueueLatch::release() {
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->changed.notify_all();
}

}  // namespace tolvo_pdf::macos::testing

#if defined(TOLVO_SANITIZED)
// Qt's glyph fallback leaves fontconfig patterns behind, and glibc the search path of a locale loaded through
// LOCPATH, both outside our code; everything else must be freed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:__argz_add_sep\n"; }
#endif
