#include "core/drawing/geometry/PenOutline.h"

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"

namespace tolvo_pdf {

namespace {
constexpr std::uint32_t kMaxPenKind = 2;
constexpr std::uint32_t kMaxPenTaper = 2;
bool percentage(double v) { return v >= 0 && v <= 100; }
bool widthFactor(double v) { return v >= 0.05 && v <= 1; }
}  // namespace

void validate(const PenStyle& style) {
  require(static_cast<std::uint32_t>(style.kind) <= kMaxPenKind &&
              static_cast<std::uint32_t>(style.taper) <= kMaxPenTaper && percentage(style.sensitivity) &&
              percentage(style.tipSharpness),
          "Invalid pen outline settings");
}

std::vector<CubicSegment> inkWidthSegments(std::span<const double> factors, InkSmoothing mode) {
  require(!factors.empty() && validInkTopology(factors.size(), mode), "Invalid ink width profile");
  std::vector<Point> curve;
  curve.reserve(factors.size());
  for (double f : factors) {
    require(widthFactor(f), "Invalid ink width factor");
    curve.push_back({f, 0});
  }
  return inkSegments(curve, mode);
}

}  // namespace tolvo_pdf
