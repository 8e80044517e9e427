#include "CanvasFixture.h"

#include <QElapsedTimer>
#include <QPainter>
#include <condition_variable>
#include <mutex>
#include <string>

#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos::testing {

QApplication& application() {
  static int argc = 1;
  static char name[] = "test_canvas";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    return new QApplication(argc, argv);
  }();
  return *app;
}

std::shared_ptr<Document> sampleDocument(int pages) {
  std::vector<tolvo_pdf::testing::PageSpec> specs;
  for (int i = 0; i < pages; ++i) {
    tolvo_pdf::testing::PageSpec page;
    page.width = 300;
    page.height = 400;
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
  painter.translate(-v.x, -v.y);
  canvas.drawRect(painter, QRectF(v.x, v.y, v.width, v.height));
  return image;
}

std::filesystem::path saveScreenshot(const QImage& image, const std::string& name) {
  std::filesystem::path folder = std::filesystem::path(TOLVO_BINARY_DIR) / "screenshots" / "canvas";
  std::filesystem::create_directories(folder);
  std::filesystem::path path = folder / (name + ".png");
  image.save(QString::fromStdString(path.string()), "PNG");
  return path;
}

struct QueueLatch::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
};

QueueLatch::QueueLatch(SerialQueue& queue) : state_(std::make_shared<State>()) {
  queue.async([state = state_] {
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->released; });
  });
}

QueueLatch::~QueueLatch() { release(); }

void QueueLatch::release() {
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->changed.notify_all();
}

}  // namespace tolvo_pdf::macos::testing
