/*
 * Checks a paper template against the size of its page and counts the work of its pattern; the
 * count validates first, so its division and cast rest on checked values.
 */
#include "core/drawing/geometry/PaperTemplate.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf {
namespace {

bool unit(double v) { return v >= 0 && v <= 1; }
bool unitColor(const PaperColor& c) { return unit(c.red) && unit(c.green) && unit(c.blue); }
bool side(double v) { return v > 0 && v <= kMaxPaperSide; }

}  // namespace

void validatePaperTemplate(const PaperTemplate& p, double width, double height) {
  // Written as conditions that must hold, so a NaN is refused. The margin rule leaves some room
  // between opposite margins.
  bool valid = side(width) && side(height) && p.kind <= static_cast<std::uint8_t>(PaperKind::dots) &&
               p.spacing >= kMinPaperSpacing && p.spacing <= kMaxPaperSpacing && p.margin >= 0 &&
               2 * p.margin < std::min(width, height) && p.lineWidth > 0 && p.lineWidth <= p.spacing &&
               unitColor(p.background) && unitColor(p.line);
  require(valid, "Invalid paper template");
}

std::uint64_t paperPatternWork(const PaperTemplate& p, double width, double height) {
  validatePaperTemplate(p, width, height);
  // Counts both ends over the full side, margins included: length 100 at spacing 30 gives 4 + 1 =
  // 5. The limits keep this at 32769 or less, yet the dots product can still pass 32 bits.
  auto lines = [&](double length) { return static_cast<std::uint64_t>(std::ceil(length / p.spacing)) + 1; };
  std::uint64_t rows = lines(height);
  std::uint64_t columns = lines(width);
  switch (static_cast<PaperKind>(p.kind)) {
    case PaperKind::blank: return 0;
    case PaperKind::ruled: return rows;
    case PaperKind::grid: return rows + columns;
    case PaperKind::dots: return 4 * rows * columns;
  }
  // Reached by no validated kind.
  return 0;
}

}  // namespace tolvo_pdf
