#pragma once

// The notebook: a text PDF of 500 pages with 10,000 pen strokes of 50 points spread evenly over them. Its strokes
// are a person's: each has a curve and a place of its own, so no two share their points.

#include <cstddef>
#include <vector>

#include "core/base/Bytes.h"
#include "core/drawing/Mark.h"

namespace tolvo_pdf::bench {

constexpr std::size_t kNotebookPages = 500;
constexpr std::size_t kNotebookStrokes = 10000;
constexpr std::size_t kNotebookStrokePoints = 50;
constexpr PageSize kLetter{612, 792};

/// The samples of stroke `serial`: `count` points along a curve of its own, spaced as 50 would be. The stroke's
/// place, length, bend and wobble follow from `serial` alone, the same in every run; strokes of different serials
/// share no point. A benchmark that adds strokes to the notebook takes serials from `kNotebookStrokes` on.
std::vector<Point> notebookStrokePoints(std::size_t serial, std::size_t count = kNotebookStrokePoints);
/// Stroke `serial` as a pen mark with a fresh identity, on page 0.
drawing::Mark notebookStroke(std::size_t serial);
/// All the notebook's strokes, stroke i on page i % 500.
std::vector<drawing::Mark> notebookMarks();

/// `count` US Letter pages, each showing "Page n" in Helvetica.
Bytes textPages(std::size_t count);

}  // namespace tolvo_pdf::bench
