// editor/state: building the editor's "state" with the notebook open (500 text pages, 10,000 pen strokes of 50
// points), against building it with a one-page document open: the state must not grow with the document.

#include <cstdlib>
#include <vector>

#include "bench/platform/plugin/BenchEditor.h"
#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Timing.h"

namespace tolvo_pdf::macos {
namespace {

constexpr int kRounds = 201;

/// `strokes` straight pen strokes of 50 points, spread evenly over `pages` pages in rows of 20 a page.
std::vector<drawing::Mark> rows(int pages, int strokes) {
  std::vector<drawing::Mark> marks;
  for (int s = 0; s < strokes; ++s) {
    drawing::Mark mark;
    mark.tool = drawing::Tool::pen;
    mark.page = s % pages;
    double y = 0.05 + 0.9 * ((s / pages) % 20) / 20.0;
    for (std::size_t p = 0; p < bench::kNotebookStrokePoints; ++p)
      mark.points.push_back({0.1 + 0.8 * static_cast<double>(p) / bench::kNotebookStrokePoints, y});
    marks.push_back(std::move(mark));
  }
  return marks;
}

}  // namespace

void stateBench() {
  const bench::ScratchDirectory data("tolvo-state-bench");
  bench_editor::BenchHost host(data.path());
  const Bytes notebookPdf = bench::textPages(bench::kNotebookPages);
  const Bytes onePagePdf = bench::textPages(1);
  constexpr int kPages = static_cast<int>(bench::kNotebookPages);
  TPDesktopEditor& notebook =
      host.open(1, notebookPdf,
                bench_editor::snapshotArchive(notebookPdf, bench::kNotebookPages,
                                              rows(kPages, static_cast<int>(bench::kNotebookStrokes))));
  TPDesktopEditor& onePage = host.open(2, onePagePdf, bench_editor::snapshotArchive(onePagePdf, 1, rows(1, 1)));
  std::size_t keys = 0;
  double ours = bench::medianSeconds(kRounds, [&] { keys += notebook.state().map().size(); });
  double floor = bench::medianSeconds(kRounds, [&] { keys += onePage.state().map().size(); });
  if (keys == 0) std::abort();
  bench::report("editor/state", ours, floor, 3);
}

}  // namespace tolvo_pdf::macos
