// archive/stroke: replaceProjectedMarks with one new stroke in the notebook's catalog, whose history is full,
// against one project() of it. This runs at every pen-up.

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/Timing.h"
#include "core/archive/catalog/PageCatalog.h"

namespace tolvo_pdf::drawing {
namespace {

using bench::kNotebookPages;

constexpr int kRounds = 15;

// The notebook as the editor opens it: a catalog of its 500 pages and 10,000 strokes, admission complete.
PageCatalog notebook() {
  std::vector<CatalogPage> pages(kNotebookPages);
  std::string source(64, 'f');
  for (std::size_t p = 0; p < kNotebookPages; ++p)
    pages[p] = {.id = newPageId(), .size = bench::kLetter, .backing = PDFPageSource{source, p}};
  for (std::size_t i = 0; i < bench::kNotebookStrokes; ++i)
    pages[i % kNotebookPages].marks.push_back(bench::notebookStroke(i));
  return PageCatalog(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::complete);
}

// The projected marks with one more stroke on page `page`, as the canvas hands them back after a pen-up.
std::vector<Mark> withNewStroke(const PageCatalog& catalog, std::size_t page, std::size_t serial) {
  std::vector<Mark> marks = catalog.project().marks;
  Mark added = bench::notebookStroke(bench::kNotebookStrokes + serial);
  added.page = static_cast<std::int32_t>(page);
  marks.push_back(std::move(added));
  return marks;
}

}  // namespace

void strokeBench() {
  PageCatalog catalog = notebook();
  std::size_t serial = 0;
  while (catalog.historySize() < kCatalogHistoryLimits.entries) {
    ++serial;
    catalog.replaceProjectedMarks(withNewStroke(catalog, (serial * 37) % kNotebookPages, serial));
  }
  std::vector<double> ours;
  std::vector<double> floor;
  for (int round = 0; round < kRounds; ++round) {
    ++serial;
    std::vector<Mark> marks = withNewStroke(catalog, (serial * 37) % kNotebookPages, serial);
    bool changed = false;
    ours.push_back(bench::seconds([&] { changed = catalog.replaceProjectedMarks(std::move(marks)); }));
    if (!changed || catalog.historySize() != kCatalogHistoryLimits.entries) std::abort();

    CatalogProjection projection;
    floor.push_back(bench::seconds([&] { projection = catalog.project(); }));
    if (projection.marks.size() < bench::kNotebookStrokes) std::abort();
  }
  bench::report("archive/stroke", bench::median(ours), bench::median(floor), 3);
}

}  // namespace tolvo_pdf::drawing
