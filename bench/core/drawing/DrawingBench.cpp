// drawing/replace: Store::replace of the notebook's marks against one copy of the marks and their points.
// drawing/edit: a two-mark applyEdits and its undo in the notebook against the same with one-point marks.

#include <cstdlib>
#include <vector>

#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/Selection.h"
#include "bench/support/Timing.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {

void eraseBench();  // EraseBench.cpp

namespace {

constexpr int kRounds = 9;

// The notebook's marks: 10,000 pen strokes spread evenly over 500 pages, each of `pointsPerStroke` points.
std::vector<Mark> notebook(std::size_t pointsPerStroke) {
  std::vector<Mark> marks;
  marks.reserve(bench::kNotebookStrokes);
  for (std::size_t i = 0; i < bench::kNotebookStrokes; ++i) {
    Mark m;
    m.tool = Tool::pen;
    m.page = static_cast<std::int32_t>(i % bench::kNotebookPages);
    m.points = bench::notebookStrokePoints(i, pointsPerStroke);
    marks.push_back(std::move(m));
  }
  return marks;
}

void replaceBench() {
  std::vector<Mark> marks = notebook(50);
  Store loaded(DrawingAdmission::complete);
  loaded.replace(marks, bench::kNotebookPages);
  const std::vector<Mark> stored = loaded.marks();
  double ours = bench::medianSeconds(kRounds, [&] {
    Store store(DrawingAdmission::complete);
    store.replace(stored, bench::kNotebookPages);
  });
  // A copy of the marks and of their points: copied marks share their points until they change them, so the
  // points are made the copy's own, as the store's rebuilt marks are before they find the records' points equal.
  double floor = bench::medianSeconds(kRounds, [&] {
    std::vector<Mark> copy = stored;
    for (Mark& mark : copy) mark.points.edit();
    if (copy.size() != stored.size() || copy.front().points.sharesWith(stored.front().points)) std::abort();
  });
  bench::report("drawing/replace", ours, floor, 10);
}

double editRound(std::size_t pointsPerStroke) {
  Store store(DrawingAdmission::complete);
  store.replace(notebook(pointsPerStroke), bench::kNotebookPages);
  store.resetUndoHistory();
  std::vector<Edit> edits;
  for (std::size_t i : {std::size_t{4000}, std::size_t{4500}}) {
    Mark moved = store.marks()[i];
    for (Point& p : moved.points.edit()) p.x *= 0.5;
    edits.push_back({moved.id, moved});
  }
  return bench::medianSeconds(kRounds, [&] {
    store.applyEdits(edits);
    store.undo();
  });
}

void editBench() { bench::report("drawing/edit", editRound(50), editRound(1), 2); }

}  // namespace
}  // namespace tolvo_pdf::drawing

int main(int argc, char** argv) {
  const tolvo_pdf::bench::Selection selection(argc, argv);
  if (selection.wants("drawing/replace")) tolvo_pdf::drawing::replaceBench();
  if (selection.wants("drawing/edit")) tolvo_pdf::drawing::editBench();
  if (selection.wants("drawing/erase")) tolvo_pdf::drawing::eraseBench();
}
