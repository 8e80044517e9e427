#pragma once

#include <cstdint>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

enum class PaperKind : std::uint8_t { blank = 0, ruled = 1, grid = 2, dots = 3 };

constexpr double kMaxPaperSide = 65536;
constexpr double kMinPaperSpacing = 2;
constexpr double kMaxPaperSpacing = 720;

/// Throws "Invalid paper template" unless `paper` is valid for paper of `width` x `height` points.
void validatePaperTemplate(const PaperTemplate& paper, double width, double height);

/// The vector work of drawing the pattern: 0 blank, rows ruled, rows + columns grid, 4 * rows * columns dots.
std::uint64_t paperPatternWork(const PaperTemplate& paper, double width, double height);

}  // namespace tolvo_pdf
