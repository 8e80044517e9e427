// drawing/replace: Store::replace of the notebook's marks against one copy of the mark vector.
// drawing/edit: a two-mark applyEdits and its undo in the notebook against the same with one-point marks.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {

void eraseBench();  // EraseBench.cpp

namespace {

constexpr std::size_t kPages = 500;
constexpr std::size_t kStrokes = 10000;
constexpr int kRounds = 9;

// The notebook's marks: 10,000 pen strokes spread evenly over 500 pages, each of `pointsPerStroke` points.
std::vector<Mark> notebook(std::size_t pointsPerStroke) {
  std::vector<Mark> marks;
  marks.reserve(kStrokes);
  for (std::size_t i = 0; i < kStrokes; ++i) {
    Mark m;
    m.tool = Tool::pen;
    m.page = static_cast<std::int32_t>(i % kPages);
    for (std::size_t k = 0; k < pointsPerStroke; ++k) {
      double t = static_cast<double>(k) / 50.0;
      m.points.push_back({0.1 + 0.8 * t, 0.1 + 0.4 * t * t + 0.001 * static_cast<double>(i % 97)});
    }
    marks.push_back(std::move(m));
  }
  return marks;
}

double medianSeconds(const std::function<void()>& run) {
  std::vector<double> times;
  for (int r = 0; r < kRounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + kRounds / 2, times.end());
  return times[kRounds / 2];
}

void report(const char* name, double ours, double floor, double target) {
  std::printf("%s %.6f %.6f %.2f %.0f\n", name, ours, floor, ours / floor, target);
}

void replaceBench() {
  std::vector<Mark> marks = notebook(50);
  Store loaded(DrawingAdmission::complete);
  loaded.replace(marks, kPages);
  const std::vector<Mark> stored = loaded.marks();
  double ours = medianSeconds([&] {
    Store store(DrawingAdmission::complete);
    store.replace(stored, kPages);
  });
  double floor = medianSeconds([&] {
    std::vector<Mark> copy = stored;
    if (copy.size() != stored.size()) std::abort();
  });
  report("drawing/replace", ours, floor, 10);
}

double editRound(std::size_t pointsPerStroke) {
  Store store(DrawingAdmission::complete);
  store.replace(notebook(pointsPerStroke), kPages);
  store.resetUndoHistory();
  std::vector<Edit> edits;
  for (std::size_t i : {std::size_t{4000}, std::size_t{4500}}) {
    Mark moved = store.marks()[i];
    for (Point& p : moved.points) p.x *= 0.5;
    edits.push_back({moved.id, moved});
  }
  return medianSeconds([&] {
    store.applyEdits(edits);
    store.undo();
  });
}

void editBench() { report("drawing/edit", editRound(50), editRound(1), 2); }

}  // namespace
}  // namespace tolvo_pdf::drawing

int main(int argc, char** argv) {
  std::string prefix;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--prefix=", 9) == 0) prefix = argv[i] + 9;
  auto wanted = [&](const std::string& name) { return name.rfind(prefix, 0) == 0; };
  if (wanted("drawing/replace")) tolvo_pdf::drawing::replaceBench();
  if (wanted("drawing/edit")) tolvo_pdf::drawing::editBench();
  if (wanted("drawing/erase")) tolvo_pdf::drawing::eraseBench();
}
