/*
 * Builds a repeatable grain tile from hashes and maps points between that texture and the page
 * through an affine frame. A stroke's frame comes from `pencilTextureFrame`, may be carried along
 * by `transformedPencilTextureFrame`, and serves both mapping directions; `pencilTexturePhase`
 * then folds a texture point into the tile. Each function validates its arguments again, and those
 * working with frames also refuse input whose estimated rounding error in texture space is too
 * large. Nothing is kept between calls.
 */
#include "core/drawing/geometry/PencilTexture.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf {
namespace {

constexpr double kMaxCoordinate = 1e7;
constexpr double kMinAxis = 1e-12;
constexpr double kMaxAxis = 10000;
constexpr double kMaxAxisRatio = 1e6;
constexpr double kMinSine = 1e-8;
constexpr double kMaxConditioning = 1e8;
constexpr double kMaxTextureError = 0.0001;
constexpr int kGrainsPerSide = 64;
constexpr double kTileUnits = 16;
constexpr double kCellUnits = 0.25;

const char* const kBadCoordinate = "Invalid Pencil texture coordinate";
const char* const kLosesPrecision = "Pencil texture frame loses coordinate precision";

bool within(double v, double low, double high) { return v >= low && v <= high; }
bool finiteCoordinate(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }
bool finitePoint(Point p) { return finiteCoordinate(p.x) && finiteCoordinate(p.y); }

double determinant(const PencilTextureFrame& f) { return f.xAxis.x * f.yAxis.y - f.yAxis.x * f.xAxis.y; }

// Bounds the rounding error of mapping page coordinates of magnitude (mx, my) through the frame's inverse.
void requirePrecision(const PencilTextureFrame& f, double mx, double my) {
  double d = std::fabs(determinant(f));
  // Grows as the two products of the determinant cancel: for perpendicular axes along x and y it
  // is 2^-50, for nearly parallel ones much larger.
  double kappa = (std::fabs(f.xAxis.x * f.yAxis.y) + std::fabs(f.xAxis.y * f.yAxis.x)) * 0x1p-50 / d;
  require(kappa < 0.5, kLosesPrecision);
  // Sizes of the inverse mapping's terms, added without signs so that cancellation can't hide
  // their error. `a` belongs to the second texture coordinate, `b` to the first.
  double a = (std::fabs(f.xAxis.y) * mx + std::fabs(f.xAxis.x) * my) / d;
  double b = (std::fabs(f.yAxis.y) * mx + std::fabs(f.yAxis.x) * my) / d;
  require((2 * kappa + 0x1p-49) * std::max(a, b) <= kMaxTextureError, kLosesPrecision);
}

// Relies on unsigned wraparound. Changing any shift or constant moves every grain of every seed.
std::uint32_t lowbias32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Dividing by 2^32 - 1 makes both 0 and 1 reachable.
double unitHash(std::uint32_t value) { return static_cast<double>(lowbias32(value)) / 4294967295.0; }

}  // namespace

void validate(const PencilTextureSettings& s) {
  require(s.version == 1 && within(s.scale, 0.25, 4) && within(s.baseOpacity, 0, 1) && within(s.grainOpacity, 0, 1),
          "Invalid Pencil texture settings");
}

void validate(const PencilStrokeSettings& s) {
  validate(s.texture);
  // Called only for its range check; the layers are dropped.
  pencilEdgeLayers(s.edgeSoftness);
}

void validate(const PencilTextureFrame& f) {
  require(finitePoint(f.origin) && finitePoint(f.xAxis) && finitePoint(f.yAxis), kBadCoordinate);
  double lx = std::hypot(f.xAxis.x, f.xAxis.y);
  double ly = std::hypot(f.yAxis.x, f.yAxis.y);
  require(within(lx, kMinAxis, kMaxAxis) && within(ly, kMinAxis, kMaxAxis) &&
              std::max(lx, ly) <= kMaxAxisRatio * std::min(lx, ly),
          "Invalid Pencil texture frame scale");
  // The sine of the angle between the axes, freed of their lengths. The next check weighs it with
  // the length ratio: a ratio of 1e6 passes at a right angle, but at sine 0.001 it gives about 1e9
  // and is refused.
  double sine = std::fabs((f.xAxis.x / lx) * (f.yAxis.y / ly) - (f.xAxis.y / lx) * (f.yAxis.x / ly));
  require(sine >= kMinSine && (lx / ly + ly / lx) / sine <= kMaxConditioning, "Singular Pencil texture frame");
  requirePrecision(f, std::fabs(f.origin.x) + std::fabs(f.xAxis.x) + std::fabs(f.yAxis.x),
                   std::fabs(f.origin.y) + std::fabs(f.xAxis.y) + std::fabs(f.yAxis.y));
}

std::vector<PencilEdgeLayer> pencilEdgeLayers(double s) {
  require(within(s, 0, 0.8), "Invalid Pencil edge softness");
  if (s == 0) return {{1, 1}};
  // Widths shrink in equal steps to 1 - s: softness 0.5 gives 1, 0.9, 0.8, 0.7, 0.6 and 0.5. The
  // limit of 0.8 keeps the innermost, opaque pass at 0.2 or wider.
  return {{1, 0.1}, {1 - s / 5, 0.12}, {1 - 2 * s / 5, 0.16}, {1 - 3 * s / 5, 0.2}, {1 - 4 * s / 5, 0.3}, {1 - s, 1}};
}

PencilTextureTile pencilTextureTile(const PencilTextureSettings& settings) {
  validate(settings);
  PencilTextureTile tile;
  tile.size = kTileUnits * settings.scale;
  tile.baseOpacity = settings.baseOpacity;
  tile.grainOpacity = settings.grainOpacity;
  tile.grains.reserve(kGrainsPerSide * kGrainsPerSide);
  for (int j = 0; j < kGrainsPerSide; ++j) {
    for (int i = 0; i < kGrainsPerSide; ++i) {
      std::uint32_t g = static_cast<std::uint32_t>(kGrainsPerSide * j + i);
      // Each grain hashes three consecutive values of its own, so no two grains of a tile share an
      // input. The sum wraps for large seeds.
      double h1 = unitHash(settings.seed + 3 * g + 1);
      double h2 = unitHash(settings.seed + 3 * g + 2);
      double h3 = unitHash(settings.seed + 3 * g + 3);
      // The radius is 0.04 to 0.11, less than half a cell, and the offsets keep the whole disk
      // inside its cell. So no grain crosses the tile's edge and the tile repeats without cut
      // grains. At radius 0.11 the centre has only 0.03 of play.
      double r = 0.04 + 0.07 * h1;
      double x = kCellUnits * i + r + (kCellUnits - 2 * r) * h2;
      double y = kCellUnits * j + r + (kCellUnits - 2 * r) * h3;
      tile.grains.push_back({settings.scale * x, settings.scale * y, settings.scale * r});
    }
  }
  return tile;
}

PencilTextureFrame pencilTextureFrame(PageSize page, Point start) {
  require(within(page.width, 1, 65536) && within(page.height, 1, 65536), "Invalid Pencil page size");
  PencilTextureFrame frame{start, {1 / page.width, 0}, {0, 1 / page.height}};
  validate(frame);
  return frame;
}

Point pencilTextureToPage(const PencilTextureFrame& f, Point t) {
  validate(f);
  require(finitePoint(t), kBadCoordinate);
  // Measures the separate terms, not their sum: large terms that cancel give a small point that
  // still carries their rounding error.
  requirePrecision(f, std::fabs(f.origin.x) + std::fabs(t.x * f.xAxis.x) + std::fabs(t.y * f.yAxis.x),
                   std::fabs(f.origin.y) + std::fabs(t.x * f.xAxis.y) + std::fabs(t.y * f.yAxis.y));
  Point p{f.origin.x + t.x * f.xAxis.x + t.y * f.yAxis.x, f.origin.y + t.x * f.xAxis.y + t.y * f.yAxis.y};
  require(finitePoint(p), kBadCoordinate);
  return p;
}

Point pencilPageToTexture(const PencilTextureFrame& f, Point p) {
  validate(f);
  require(finitePoint(p), kBadCoordinate);
  requirePrecision(f, std::fabs(p.x) + std::fabs(f.origin.x), std::fabs(p.y) + std::fabs(f.origin.y));
  double dx = p.x - f.origin.x;
  double dy = p.y - f.origin.y;
  double det = determinant(f);
  // Cramer's rule for the two axis equations.
  Point t{(dx * f.yAxis.y - f.yAxis.x * dy) / det, (dy * f.xAxis.x - f.xAxis.y * dx) / det};
  require(finitePoint(t), kBadCoordinate);
  return t;
}

PencilTextureFrame transformedPencilTextureFrame(const PencilTextureFrame& f, Point t, Point a, Point b) {
  validate(f);
  // Treats the affine map as a frame, which refuses singular, extreme or imprecise maps by the
  // same rules.
  validate(PencilTextureFrame{t, a, b});
  // The origin is a point and takes the translation; the axes are directions and don't.
  PencilTextureFrame out{{t.x + f.origin.x * a.x + f.origin.y * b.x, t.y + f.origin.x * a.y + f.origin.y * b.y},
                         {f.xAxis.x * a.x + f.xAxis.y * b.x, f.xAxis.x * a.y + f.xAxis.y * b.y},
                         {f.yAxis.x * a.x + f.yAxis.y * b.x, f.yAxis.x * a.y + f.yAxis.y * b.y}};
  require(finitePoint(out.origin) && finitePoint(out.xAxis) && finitePoint(out.yAxis), kBadCoordinate);
  validate(out);
  // The new origin may be small although its terms were large, which `validate` can't see from the
  // result.
  requirePrecision(out, std::fabs(t.x) + std::fabs(a.x * f.origin.x) + std::fabs(b.x * f.origin.y),
                   std::fabs(t.y) + std::fabs(a.y * f.origin.x) + std::fabs(b.y * f.origin.y));
  return out;
}

Point pencilTexturePhase(const PencilTextureSettings& settings, Point t) {
  validate(settings);
  require(finitePoint(t), kBadCoordinate);
  double period = kTileUnits * settings.scale;
  auto wrap = [period](double c) {
    // fmod keeps the sign of its input: with period 16, -1 stays -1 and becomes 15 below.
    double r = std::fmod(c, period);
    if (r < 0) r += period;
    // A tiny negative such as -1e-20 rounds to exactly the period when it is added; returning 0
    // keeps the range half-open.
    return r == period ? 0.0 : r;
  };
  return {wrap(t.x), wrap(t.y)};
}

}  // namespace tolvo_pdf
