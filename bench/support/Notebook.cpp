#include "bench/support/Notebook.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/drawing/Identity.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::bench {

namespace {

/// A step of SplitMix64: a well-mixed 64-bit value for each `state`.
std::uint64_t mixed(std::uint64_t state) {
  std::uint64_t z = state + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

/// The stroke's draws, each uniform in [0, 1).
class Draws {
 public:
  explicit Draws(std::size_t serial) : state_(mixed(0x6e6f7465626f6f6bULL ^ static_cast<std::uint64_t>(serial))) {}
  double next() {
    state_ = mixed(state_);
    return static_cast<double>(state_ >> 11) * 0x1.0p-53;
  }

 private:
  std::uint64_t state_;
};

}  // namespace

std::vector<Point> notebookStrokePoints(std::size_t serial, std::size_t count) {
  // Where the stroke starts and how far it runs, how it bends and how the hand wobbles along it: a line of
  // handwriting somewhere on the page. Every point stays inside 0.04..0.96 in both directions.
  Draws draws(serial);
  const double left = 0.05 + 0.35 * draws.next();
  const double length = 0.1 + 0.45 * draws.next();
  const double top = 0.1 + 0.75 * draws.next();
  const double bend = 0.08 * (draws.next() - 0.5);
  const double wobble = 0.002 + 0.01 * draws.next();
  const double turns = 2 + 6 * draws.next();
  const double phase = 6.283185307179586 * draws.next();
  const double jitter = 0.0004 + 0.0004 * draws.next();
  std::vector<Point> points;
  points.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(kNotebookStrokePoints);
    const double x = left + length * t + jitter * (draws.next() - 0.5);
    const double y =
        top + bend * t * t + wobble * std::sin(6.283185307179586 * turns * t + phase) + jitter * (draws.next() - 0.5);
    points.push_back({x, y});
  }
  return points;
}

drawing::Mark notebookStroke(std::size_t serial) {
  drawing::Mark mark;
  mark.tool = drawing::Tool::pen;
  mark.id = drawing::newMarkId();
  mark.points = notebookStrokePoints(serial);
  return mark;
}

std::vector<drawing::Mark> notebookMarks() {
  std::vector<drawing::Mark> marks;
  marks.reserve(kNotebookStrokes);
  for (std::size_t i = 0; i < kNotebookStrokes; ++i) {
    marks.push_back(notebookStroke(i));
    marks.back().page = static_cast<std::int32_t>(i % kNotebookPages);
  }
  return marks;
}

Bytes textPages(std::size_t count) {
  std::vector<testing::PageSpec> pages;
  pages.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    pages.push_back(
        {kLetter.width, kLetter.height, testing::textContent("Page " + std::to_string(i + 1), 72, 700), "", {}});
  }
  return testing::simpleDocument(pages);
}

}  // namespace tolvo_pdf::bench
