#pragma once

// The memory benchmarks' sides, each run in a process of its own by the benchmark program.

#include <string>

namespace tolvo_pdf::macos {

/// The peak of the process that reopened the notebook to a sharp first page, and the scale it showed it at.
struct FirstPagePeak {
  double peakMiB;
  double scale;
  double pixelRatio;
};

/// The peak resident set of this process so far, in MiB.
double peakResidentMiB();
/// The peak of a process holding the notebook's PDF in PDFium, its marks and a full render cache.
double memoryFloorMiB();
/// Opens and scrolls the notebook and reports editor/memory and, with a floor, editor/memory-notebook.
void memoryBench(double floorMiB);
/// Takes 100 pages of the notebook into the editor's store under `data`, through a first opening and a save.
void firstPageStore(const std::string& data);
/// Reopens that store until the first page is shown sharp.
FirstPagePeak firstPagePeak(const std::string& data);
/// The peak of a process holding the same PDF in PDFium, the marks and one screen of tiles at `shown`'s scale.
double firstPageFloorMiB(const FirstPagePeak& shown);

}  // namespace tolvo_pdf::macos
