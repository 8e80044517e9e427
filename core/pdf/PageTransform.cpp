/*
 * Applies and inverts the affine map between a device raster and PDF page space, and uses the
 * inverse to turn PDF rectangles into clipped, normalised boxes.
 */
#include "core/pdf/PageTransform.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf::pdfium {
namespace {

constexpr double kMinDeterminant = 1e-16;

// The comparison is false for NaN, so NaN and infinities are refused along with oversized values.
bool usable(double value) { return std::fabs(value) <= kMaxPageCoordinate; }

}  // namespace

double PageTransform::determinant() const { return std::fma(unitX.x, unitY.y, -(unitY.x * unitX.y)); }

Point PageTransform::toPage(Point device) const {
  return {std::fma(device.y, unitY.x, std::fma(device.x, unitX.x, origin.x)),
          std::fma(device.y, unitY.y, std::fma(device.x, unitX.y, origin.y))};
}

Point PageTransform::toDevice(Point page) const {
  double a = unitX.x, b = unitX.y, c = unitY.x, d = unitY.y;
  double det = determinant();
  require(std::fabs(det) > kMinDeterminant && std::isfinite(det), "Singular page transform");
  double ex = page.x - origin.x;
  double ey = page.y - origin.y;
  // Cramer's rule for the two device coordinates, hence the determinant check above.
  return {(ex * d - ey * c) / det, (ey * a - b * ex) / det};
}

std::optional<TextBox> normalizedBox(const PageTransform& transform, const Rect& rect) {
  if (!usable(rect.left) || !usable(rect.bottom) || !usable(rect.right) || !usable(rect.top)) return std::nullopt;
  // All four corners are needed because a rotated page changes which of them is leftmost or
  // topmost.
  const Point corners[] = {transform.toDevice({rect.left, rect.top}), transform.toDevice({rect.right, rect.top}),
                           transform.toDevice({rect.left, rect.bottom}), transform.toDevice({rect.right, rect.bottom})};
  double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const Point& p : corners) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  TextBox box{std::max(minX, 0.0), std::max(minY, 0.0), std::min(maxX, 1.0), std::min(maxY, 1.0)};
  // A rectangle wholly to the right of the page, say from x 1.2 to 1.5, clips to left 1.2 and
  // right 1, and so gives nothing.
  if (box.right > box.left && box.bottom > box.top) return box;
  return std::nullopt;
}

}  // namespace tolvo_pdf::pdfium
