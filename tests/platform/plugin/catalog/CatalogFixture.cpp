/*
 * Builds sample PDFs and page catalogs, opens them in a canvas with its controller, and gives
 * tests control over the worker queue. Opening goes in a fixed order: showCatalog makes the worker
 * and the canvas, the controller is created on both, and wire then connects its callbacks. Tests
 * drive the result with stroke, wait with settle or drain, and stall the worker with a QueueHold.
 */
#include "CatalogFixture.h"

#include <QElapsedTimer>

#include "core/archive/catalog/CompositionSources.h"
#include "core/base/Sha256.h"
#include "core/drawing/viewer/PageLayout.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos::testing {

using drawing::CatalogPage;
using drawing::PageCatalog;

Bytes samplePdf(int pages, const std::string& label) {
  std::vector<tolvo_pdf::testing::PageSpec> specs;
  for (int i = 0; i < pages; ++i) {
    tolvo_pdf::testing::PageSpec page;
    page.width = kPdfPage.width;
    page.height = kPdfPage.height;
    // The rectangle is 20 points high on the first page, 40 on the second and 60 on the third.
    page.content = tolvo_pdf::testing::textContent(label + " " + std::to_string(i + 1), 30, 350, 18) +
                   "0 0 1 rg 40 40 120 " + std::to_string(20 + 20 * i) + " re f";
    specs.push_back(page);
  }
  return tolvo_pdf::testing::simpleDocument(specs);
}

PaperTemplate ruledPaper(std::uint8_t kind) {
  return {
      .kind = kind, .spacing = 24, .margin = 24, .lineWidth = 0.5, .background = {1, 1, 1}, .line = {0.2, 0.4, 0.9}};
}

// The pages share one source key, the SHA-256 of the whole file, and differ by their index, which
// starts at 0.
std::vector<CatalogPage> pdfPages(const Bytes& pdf) {
  const std::string key = sha256Hex(pdf);
  const Document document(pdf, "");
  std::vector<CatalogPage> pages;
  for (int i = 0; i < document.pageCount(); ++i) {
    pages.push_back({.id = drawing::newPageId(),
                     .size = document.pageSize(i),
                     .backing = drawing::PDFPageSource{key, static_cast<std::uint64_t>(i)}});
  }
  return pages;
}

PageCatalog catalogOf(std::vector<CatalogPage> pages) {
  return PageCatalog(std::move(pages), drawing::kCatalogHistoryLimits, drawing::DrawingAdmission::standard);
}

// The job holds the gate itself and not the QueueHold, so the gate outlives a hold destroyed while
// the job is still waking. If release comes before the job starts, the job finds the gate open and
// does not wait.
QueueHold::QueueHold(SerialQueue& queue) : gate_(std::make_shared<Gate>()) {
  queue.async([gate = gate_] {
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, [&] { return gate->open; });
  });
}

// Releasing here keeps a test that returns early from leaving the queue blocked; a second release
// changes nothing.
QueueHold::~QueueHold() { release(); }

void QueueHold::release() {
  {
    // Changing the flag under the lock keeps the job from missing the wake-up between its check
    // and its wait.
    const std::lock_guard lock(gate_->mutex);
    gate_->open = true;
  }
  gate_->opened.notify_all();
}

bool runUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Asks once more, so a condition met during the last round of events still counts after the time
  // has run out.
  return done();
}

// Queues a marker behind the jobs already there and blocks until it runs. The main loop stands
// still meanwhile, so this would never return if called from the queue itself or while a QueueHold
// on it is unreleased.
void drain(SerialQueue& queue) {
  struct Marker {
    std::mutex mutex;
    std::condition_variable reached;
    bool done = false;
  };
  auto marker = std::make_shared<Marker>();
  queue.async([marker] {
    const std::lock_guard lock(marker->mutex);
    marker->done = true;
    marker->reached.notify_all();
  });
  std::unique_lock lock(marker->mutex);
  marker->reached.wait(lock, [&] { return marker->done; });
}

void OpenDocument::showCatalog(const PageCatalog& catalog, std::shared_ptr<const Document> document) {
  worker = SerialQueue::create("catalog.test.worker");
  canvas = std::make_unique<PDFCanvas>(worker);
  canvas->resize(600, 800);
  canvas->setDrawingAdmission(canvasAdmission);
  const drawing::CatalogProjection projection = catalog.project();
  background = std::move(document);
  canvas->showDocument(background, projection.sizes, projection.marks,
                       std::vector<int>(projection.rotations.begin(), projection.rotations.end()));
}

// The callbacks keep a plain pointer to this object, so it must stay at its address for as long as
// the controller can call them.
void OpenDocument::wire() {
  controller->setChanged([this] { ++changes; });
  controller->setBackgroundChanged(
      [this](std::shared_ptr<const Document> shown, const drawing::CatalogProjection&) { background = shown; });
}

void OpenDocument::open(const PageCatalog& catalog, const Bytes& source) {
  showCatalog(catalog, drawing::prepareCatalogBackground(source, catalog, ""));
  controller = PDFCatalogController::create(canvas.get(), catalog, std::make_shared<const Bytes>(source), "", worker);
  wire();
}

void OpenDocument::openOwned(const drawing::OwnedPageDocument& document) {
  showCatalog(
      document.catalog(),
      drawing::prepareOwnedCatalogBackground(document.catalog(), document.assets(), document.primary(), {}).document);
  controller = PDFCatalogController::create(canvas.get(), document, {}, worker);
  wire();
}

Point OpenDocument::at(int page, Point unit) const {
  return viewer::pageUnitToView(canvas->viewport().layout().pages[static_cast<std::size_t>(page)],
                                canvas->rotationForPage(page), unit);
}

// With y at 0.3 the stroke goes through (0.2, 0.3), (0.4, 0.35) and (0.6, 0.32) in units of the
// page.
void OpenDocument::stroke(int page, double y) {
  canvas->setDrawingTool(drawing::Tool::pen);
  canvas->beginDrawingAt(at(page, {0.2, y}), 1, 0, std::nullopt);
  canvas->extendDrawingAt(at(page, {0.4, y + 0.05}), 0.01, std::nullopt);
  canvas->extendDrawingAt(at(page, {0.6, y + 0.02}), 0.02, std::nullopt);
  canvas->endDrawing();
}

bool OpenDocument::settle() {
  return runUntil([&] { return !controller->busy(); });
}

CatalogTest::CatalogTest() {
  // Keeps Qt from merging quick mouse moves into one.
  QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  // QApplication keeps referring to argc and argv, so they are members declared before it and
  // destroyed after it.
  application_ = std::make_unique<QApplication>(argc_, argv_);
}

CatalogTest::~CatalogTest() {
  // Objects released with deleteLater (stopped timers among them) go before their application, which would
  // otherwise drop them undeleted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace tolvo_pdf::macos::testing
