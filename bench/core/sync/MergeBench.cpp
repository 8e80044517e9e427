// sync/merge: merging the notebook with 1% conflicting strokes against digesting every mark of the three inputs.
// sync/merge-growth: the same merge over 8,000 pages against 1,000 pages.

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/Selection.h"
#include "bench/support/Timing.h"
#include "core/base/Sha256.h"
#include "core/store/AnnotationMarkDigest.h"
#include "core/sync/reconcile/ReconcileAnnotations.h"

namespace tolvo_pdf::drawing {
namespace {

using bench::kNotebookPages;
using bench::kNotebookStrokes;

// Stroke counts must be multiples of this. The sides change strokes 0, 100, 200 and so on, which
// rounds up, while the expected totals divide and round down, so 150 strokes would give two
// conflicts against one expected and abort.
constexpr std::size_t kConflictEvery = 100;  // 1% of the strokes, changed differently on both sides
constexpr int kRounds = 7;

const CatalogHistoryLimits kLimits{128, 67108864};

struct Inputs {
  AnnotationSnapshot base, remote, local;
};

// `strokes` pen strokes of 50 points spread evenly over `pages` PDF pages; the sides move every 100th stroke,
// each in its own direction.
Inputs history(std::size_t pages, std::size_t strokes) {
  std::vector<CatalogPage> basePages;
  // Page ids are drawn once, before the sides are copied, so all three snapshots name the same
  // pages and the merge can pair them.
  for (std::size_t p = 0; p < pages; ++p)
    basePages.push_back(
        {.id = newPageId(), .size = {612, 792}, .backing = PDFPageSource{std::string(64, 'f'), p % 10000}});
  for (std::size_t i = 0; i < strokes; ++i) basePages[i % pages].marks.push_back(bench::notebookStroke(i));
  // The counter runs on across pages, in page order rather than in the order strokes were dealt
  // out. With 2 strokes a page it hits the first mark of every 50th page. Both sides start from
  // the same base and so pick the same marks, which is what makes them conflict.
  auto side = [&](double dy) {
    std::vector<CatalogPage> copy = basePages;
    std::size_t i = 0;
    for (CatalogPage& page : copy)
      for (Mark& mark : page.marks)
        if (i++ % kConflictEvery == 0)
          for (Point& point : mark.points.edit()) point.y += dy;
    return copy;
  };
  auto snapshotOf = [](std::vector<CatalogPage> list) {
    return AnnotationSnapshot{.catalog = PageCatalog(std::move(list), kLimits, DrawingAdmission::complete)};
  };
  return {snapshotOf(basePages), snapshotOf(side(0.01)), snapshotOf(side(-0.01))};
}

const std::string kKey = std::string(64, 'a') + ":" + std::string(64, 'b') + ":" + std::string(64, 'c');

double mergeSeconds(const Inputs& in, std::size_t expectedMarks) {
  // Counting the merged marks falls inside the timing. It aborts the run if a merge drops or
  // duplicates a stroke, so a wrong result is never reported as a fast one.
  return bench::medianSeconds(kRounds, [&] {
    AnnotationSnapshot out = reconcileAnnotations(&in.base, in.remote, in.local, kKey);
    std::size_t marks = 0;
    for (const CatalogPagePtr& page : out.catalog.pages()) marks += page->marks.size();
    if (marks != expectedMarks) std::abort();
  });
}

void mergeBench() {
  const Inputs in = history(kNotebookPages, kNotebookStrokes);
  // Both changed versions of each conflicting stroke survive.
  double ours = mergeSeconds(in, kNotebookStrokes + kNotebookStrokes / kConflictEvery);
  double floor = bench::medianSeconds(kRounds, [&] {
    std::size_t digests = 0;
    for (const AnnotationSnapshot* s : {&in.base, &in.remote, &in.local})
      for (const CatalogPagePtr& page : s->catalog.pages())
        for (const Mark& mark : page->marks) digests += annotationMarkDigest(mark, page->size, nullptr).size();
    // Each digest must be 64 characters long, counted over every mark of the three inputs.
    if (digests != 3 * 64 * kNotebookStrokes) std::abort();
  });
  bench::report("sync/merge", ours, floor, 5);
}

void growthBench() {
  // 2,000 strokes against 16,000, so the merges must yield 2,020 and 16,160 marks. A cost
  // proportional to the document's size would make the large merge take about eight times as long.
  constexpr std::size_t kSmall = 1000, kLarge = 8000, kStrokesPerPage = 2;
  const Inputs small = history(kSmall, kSmall * kStrokesPerPage);
  const Inputs large = history(kLarge, kLarge * kStrokesPerPage);
  double ours = mergeSeconds(large, kLarge * kStrokesPerPage + kLarge * kStrokesPerPage / kConflictEvery);
  double floor = mergeSeconds(small, kSmall * kStrokesPerPage + kSmall * kStrokesPerPage / kConflictEvery);
  bench::report("sync/merge-growth", ours, floor, 12);
}

}  // namespace

// Kept outside the unnamed namespace because SyncBench.cpp declares it and calls it from main.
void mergeBenches(const bench::Selection& selection) {
  if (selection.wants("sync/merge-growth")) growthBench();
  if (selection.wants("sync/merge")) mergeBench();
}

}  // namespace tolvo_pdf::drawing
