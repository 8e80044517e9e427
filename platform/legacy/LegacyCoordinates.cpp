/*
 * Maps legacy PDF user space to the page as displayed. legacyRotation is the gate: the other two
 * public functions call it first, so their swaps and divisions work on a box with finite sides of
 * at least 1 point.
 */
#include "platform/legacy/LegacyCoordinates.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf::drawing {
namespace {

/// A box value read back from single precision may sit one float step off the true edge: 2^-23 relative to it,
/// never less than that of 1 and never more than a thousandth of a point.
constexpr double kRelativeEdgeTolerance = 1.1920928955078125e-07;
constexpr double kMaxEdgeTolerance = 0.001;

// An edge at 612 allows about 0.000073 points and an edge at 0 is treated like one at 1; the cap
// takes over beyond about 8389.
double tolerance(double edge) {
  return std::min(std::max(std::fabs(edge), 1.0) * kRelativeEdgeTolerance, kMaxEdgeTolerance);
}

bool validSide(double side) { return side >= kMinLegacyPageSide && side <= kMaxLegacyPageSide; }

}  // namespace

std::int32_t legacyRotation(const LegacyPageGeometry& g) {
  bool finite = std::isfinite(g.minX) && std::isfinite(g.minY) && std::isfinite(g.maxX) && std::isfinite(g.maxY);
  require(finite && validSide(g.maxX - g.minX) && validSide(g.maxY - g.minY) && g.rotation % 90 == 0,
          "Unsupported legacy page geometry");
  // The remainder keeps its sign in C++, so -90 stays -90 until a full turn is added to make 270;
  // 450 gives 90 directly.
  std::int32_t turned = g.rotation % 360;
  return turned < 0 ? turned + 360 : turned;
}

PageSize legacyDisplayedSize(const LegacyPageGeometry& g) {
  std::int32_t r = legacyRotation(g);
  double width = g.maxX - g.minX;
  double height = g.maxY - g.minY;
  return r == 90 || r == 270 ? PageSize{height, width} : PageSize{width, height};
}

Point legacyPDFPoint(Point p, const LegacyPageGeometry& g) {
  std::int32_t r = legacyRotation(g);
  require(std::isfinite(p.x) && std::isfinite(p.y), "Invalid legacy ink coordinate");
  bool inside = p.x >= g.minX - tolerance(g.minX) && p.x <= g.maxX + tolerance(g.maxX) &&
                p.y >= g.minY - tolerance(g.minY) && p.y <= g.maxY + tolerance(g.maxY);
  require(inside, "Legacy ink extends outside the visible page");
  // Clamping puts a tolerated point on the edge itself, which keeps u and v within 0..1.
  double u = (std::clamp(p.x, g.minX, g.maxX) - g.minX) / (g.maxX - g.minX);
  double v = (std::clamp(p.y, g.minY, g.maxY) - g.minY) / (g.maxY - g.minY);
  // Here u runs right and v runs up in the unrotated box. At 90 the lower left corner (0, 0) lands
  // at the displayed top left, and the upper left (0, 1) at the top right.
  switch (r) {
    case 90: return {v, u};
    case 180: return {1 - u, v};
    case 270: return {1 - v, 1 - u};
    default: return {u, 1 - v};
  }
}

}  // namespace tolvo_pdf::drawing
