// editor/memory: the process's peak resident memory after scrolling the notebook's editor from its first page to
// its last three times, against the peak after the first time: what scrolling keeps must not grow. The line after
// the report gives the peak itself.
// editor/memory-notebook: the peak of opening the notebook and scrolling through it once, against the peak of a
// process that holds the same PDF open in PDFium, the notebook's marks decoded and a full render cache of the
// default budget: what the editor keeps beyond what it must. The line after the report gives both peaks.
// editor/memory-first-page: the peak of reopening 100 pages of 10,000 strokes from their store at the first page until
// the whole document is shown sharp, against the peak of a process that holds the same PDF open in PDFium, the marks
// decoded and one screen of tiles at the editor's scale. Each side runs in a process of its own, the store made by a
// third.

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/platform/plugin/MemoryBench.h"

#include "bench/platform/plugin/BenchEditor.h"
#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "core/pdf/Document.h"
#include "platform/canvas/tiles/TilePipeline.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"

namespace tolvo_pdf::macos {
namespace {

constexpr int kPasses = 3;

/// Starts the peak over from the present resident set, so that what opening took passes out of it.
void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

/// Waits until the tiles and page contents of the view are drawn, as between a reader's scrolls.
void settle(bench_editor::BenchHost& host, TPGuardedCanvas& canvas) {
  host.waitUntil(
      [&] {
        return !canvas.tiles().busy() && canvas.tiles().pending() == 0 && canvas.sharpTilesReady() &&
               !canvas.contentCache().hasPending();
      },
      std::chrono::seconds(5));
}

/// Scrolls from the top of the strip to its end, a viewport's height at a time.
void scrollThrough(bench_editor::BenchHost& host, TPGuardedCanvas& canvas) {
  const double x = canvas.viewport().origin().x;
  const double step = canvas.viewport().visible().height;
  const double end = canvas.viewport().layout().height;
  for (double y = 0; y < end; y += step) {
    canvas.scrollTo({x, y});
    settle(host, canvas);
  }
}

constexpr std::size_t kFirstPagePages = 100;
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;

/// The notebook's strokes over `kFirstPagePages` pages, stroke i on page i mod 100.
std::vector<drawing::Mark> firstPageMarks() {
  std::vector<drawing::Mark> marks = bench::notebookMarks();
  for (std::size_t i = 0; i < marks.size(); ++i) marks[i].page = static_cast<std::int32_t>(i % kFirstPagePages);
  return marks;
}

}  // namespace

double peakResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  std::abort();
}

void firstPageStore(const std::string& data) {
  bench_editor::BenchHost host(data);
  const Bytes pdf = bench::textPages(kFirstPagePages);
  TPDesktopEditor& editor = host.open(1, pdf, bench_editor::snapshotArchive(pdf, kFirstPagePages, firstPageMarks()),
                                      kScreenWidth, kScreenHeight);
  bench_editor::BenchHost::value(host.call(editor, "save"), "save");
  bench_editor::BenchHost::value(host.call(editor, "close"), "close");
}

FirstPagePeak firstPagePeak(const std::string& data) {
  bench_editor::BenchHost host(data);
  const Bytes pdf = bench::textPages(kFirstPagePages);
  // Opened as editor/first-page opens it, at its first page; the peak is taken once the whole document is shown.
  TPDesktopEditor& editor =
      host.open(2, pdf, {}, kScreenWidth, kScreenHeight, 1, {{"progressiveOpening", true}, {"initialPage", 1}});
  TPGuardedCanvas& canvas = editor.canvas();
  if (!host.waitUntil([&] { return bench_editor::shownSharp(canvas); })) std::abort();
  if (canvas.drawing().store().marks().size() != bench::kNotebookStrokes) std::abort();
  return {peakResidentMiB(), canvas.viewport().zoom() * canvas.devicePixelRatioF(), canvas.devicePixelRatioF()};
}

double firstPageFloorMiB(const FirstPagePeak& shown) {
  const Bytes pdf = bench::textPages(kFirstPagePages);
  const Document document(Bytes(pdf), "");
  const std::vector<drawing::Mark> marks = firstPageMarks();
  // The part of the page that the screen shows, from its top-left corner.
  const PageSize page = document.pageSize(0);
  const Tile screen{
      0, 0, static_cast<int>(std::min(kScreenWidth * shown.pixelRatio, std::floor(page.width * shown.scale))),
      static_cast<int>(std::min(kScreenHeight * shown.pixelRatio, std::floor(page.height * shown.scale)))};
  const Image tiles = document.render(0, shown.scale, screen, 0);
  if (marks.size() != bench::kNotebookStrokes || tiles.width == 0) std::abort();
  return peakResidentMiB();
}

double memoryFloorMiB() {
  const Bytes pdf = bench::textPages(bench::kNotebookPages);
  const Document document(Bytes(pdf), "");
  const std::vector<drawing::Mark> marks = bench::notebookMarks();
  // Whole pages at the backing scale, as many as the render cache's default budget holds.
  std::vector<Image> cache;
  std::uint64_t bytes = 0;
  for (int page = 0; page < document.pageCount(); ++page) {
    Image image = document.render(page, kDefaultBackingScale, std::nullopt, 0);
    if (bytes + image.pixels.size() > kMaxTileCacheBudget) break;
    bytes += image.pixels.size();
    cache.push_back(std::move(image));
  }
  if (marks.size() != bench::kNotebookStrokes || cache.empty()) std::abort();
  return peakResidentMiB();
}

void memoryBench(double floorMiB) {
  const bench::ScratchDirectory data("tolvo-memory-bench");
  bench_editor::BenchHost host(data.path());
  const Bytes pdf = bench::textPages(bench::kNotebookPages);
  TPDesktopEditor& editor =
      host.open(1, pdf, bench_editor::snapshotArchive(pdf, bench::kNotebookPages, bench::notebookMarks()), 800, 600);
  TPGuardedCanvas& canvas = editor.canvas();
  settle(host, canvas);
  const double opened = peakResidentMiB();
  resetPeak();
  scrollThrough(host, canvas);
  const double once = peakResidentMiB();
  const double notebook = std::max(opened, once);
  for (int pass = 1; pass < kPasses; ++pass) scrollThrough(host, canvas);
  const double thrice = peakResidentMiB();
  bench::report("editor/memory", thrice, once, 1.1);
  std::printf("editor/memory peak %s MiB\n", bench::fixed(thrice, 1).c_str());
  if (floorMiB > 0) {
    bench::report("editor/memory-notebook", notebook, floorMiB, 1.5);
    std::printf("editor/memory-notebook peak %s MiB, floor %s MiB\n", bench::fixed(notebook, 1).c_str(),
                bench::fixed(floorMiB, 1).c_str());
  }
}

}  // namespace tolvo_pdf::macos
