#include "core/drawing/geometry/PenOutline.h"

#include "core/base/Error.h"

namespace tolvo_pdf {

namespace {
constexpr std::uint32_t kMaxPenKind = 2;
constexpr std::uint32_t kMaxPenTaper = 2;
bool percentage(double v) { return v >= 0 && v <= 100; }
}  // namespace

void validate(const PenStyle& style) {
  require(static_cast<std::uint32_t>(style.kind) <= kMaxPenKind &&
              static_cast<std::uint32_t>(style.taper) <= kMaxPenTaper && percentage(style.sensitivity) &&
              percentage(style.tipSharpness),
          "Invalid pen outline settings");
}

}  // namespace tolvo_pdf
