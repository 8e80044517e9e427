// editor/memory: the process's peak resident memory after scrolling the notebook's editor from its first page to
// its last three times, against the peak after the first time: what scrolling keeps must not grow. The line after
// the report gives the peak itself.
// editor/memory-notebook: the peak of opening the notebook and scrolling through it once, against the peak of a
// process that holds the same PDF open in PDFium, the notebook's marks decoded and a full render cache of the
// default budget: what the editor keeps beyond what it must. The line after the report gives both peaks.

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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

/// The peak resident set of this process so far, in MiB.
double peakResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  std::abort();
}

/// Starts the peak over from the present resident set, so that what opening took passes out of it.
void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

/// Waits until the tiles and page contents of the view are drawn, as between a reader's scrolls.
void settle(bench_editor::BenchHost& host, TPGuardedCanvas& canvas) {
  host.spinUntil(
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

}  // namespace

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
