// archive/stroke: replaceProjectedMarks with one new stroke in the notebook's catalog, whose history is full,
// against one project() of it. This runs at every pen-up.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::size_t kPages = 500;
constexpr std::size_t kStrokes = 10000;
constexpr std::size_t kPointsPerStroke = 50;
constexpr int kRounds = 15;

Mark stroke(std::size_t i) {
  Mark m;
  m.tool = Tool::pen;
  m.id = newMarkId();
  for (std::size_t k = 0; k < kPointsPerStroke; ++k) {
    double t = static_cast<double>(k) / kPointsPerStroke;
    m.points.push_back({0.1 + 0.8 * t, 0.1 + 0.4 * t * t + 0.001 * static_cast<double>(i % 97)});
  }
  return m;
}

// The notebook as the editor opens it: a catalog of its 500 pages and 10,000 strokes, admission complete.
PageCatalog notebook() {
  std::vector<CatalogPage> pages(kPages);
  std::string source(64, 'f');
  for (std::size_t p = 0; p < kPages; ++p)
    pages[p] = {.id = newPageId(), .size = {612, 792}, .backing = PDFPageSource{source, p}};
  for (std::size_t i = 0; i < kStrokes; ++i) pages[i % kPages].marks.push_back(stroke(i));
  return PageCatalog(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::complete);
}

// The projected marks with one more stroke on page `page`, as the canvas hands them back after a pen-up.
std::vector<Mark> withNewStroke(const PageCatalog& catalog, std::size_t page, std::size_t serial) {
  std::vector<Mark> marks = catalog.project().marks;
  Mark added = stroke(serial);
  added.page = static_cast<std::int32_t>(page);
  marks.push_back(std::move(added));
  return marks;
}

double median(std::vector<double> times) {
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
  return times[times.size() / 2];
}

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void strokeBench() {
  PageCatalog catalog = notebook();
  std::size_t serial = 0;
  while (catalog.historySize() < kCatalogHistoryLimits.entries) {
    ++serial;
    catalog.replaceProjectedMarks(withNewStroke(catalog, (serial * 37) % kPages, serial));
  }
  std::vector<double> ours;
  std::vector<double> floor;
  for (int round = 0; round < kRounds; ++round) {
    ++serial;
    std::vector<Mark> marks = withNewStroke(catalog, (serial * 37) % kPages, serial);
    auto start = std::chrono::steady_clock::now();
    bool changed = catalog.replaceProjectedMarks(std::move(marks));
    ours.push_back(seconds(start));
    if (!changed || catalog.historySize() != kCatalogHistoryLimits.entries) std::abort();

    start = std::chrono::steady_clock::now();
    CatalogProjection projection = catalog.project();
    floor.push_back(seconds(start));
    if (projection.marks.size() < kStrokes) std::abort();
  }
  double a = median(ours);
  double b = median(floor);
  std::printf("%s %.6f %.6f %.2f %.0f\n", "archive/stroke", a, b, a / b, 3.0);
}

}  // namespace tolvo_pdf::drawing
