#include "bench/support/Notebook.h"

#include <string>

#include "core/drawing/Identity.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::bench {

std::vector<Point> notebookStrokePoints(std::size_t serial, std::size_t count) {
  std::vector<Point> points;
  points.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(kNotebookStrokePoints);
    points.push_back({0.1 + 0.8 * t, 0.1 + 0.4 * t * t + 0.001 * static_cast<double>(serial % 97)});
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
