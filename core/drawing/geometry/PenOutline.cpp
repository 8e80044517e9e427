/*
 * Computes a width for each sample of a stroke and sets two side points half that width away,
 * across the local direction. `penOutline` validates everything first, then gathers kind
 * parameters, running arc lengths and pressures, and combines them in one pass over the samples.
 * The helpers rely on that validation: `parameters` indexes its tables with the taper setting
 * unchecked.
 */
#include "core/drawing/geometry/PenOutline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/base/Error.h"

namespace tolvo_pdf {

namespace {

constexpr std::uint32_t kMaxPenKind = 2;
constexpr std::uint32_t kMaxPenTaper = 2;
constexpr double kMinPenSize = 0.25;
constexpr double kMaxPenSize = 40;
constexpr double kMaxSampleCoordinate = 1e7;
constexpr double kMinOutlineWidth = 0.3;
constexpr double kMinSimulatedPressure = 0.35;
constexpr std::size_t kSpeedLegs = 5;

// Per taper setting of the shaped nib (kind 1): start and end taper fractions and the pressure floor.
constexpr std::array<double, 3> kStartTaper = {0.18, 0.10, 0.26};
constexpr std::array<double, 3> kEndTaper = {0.14, 0.08, 0.22};
constexpr std::array<double, 3> kPressureFloor = {0.6, 0.78, 0.42};

bool percentage(double v) { return v >= 0 && v <= 100; }
bool finiteCoordinate(double v) { return v >= -kMaxSampleCoordinate && v <= kMaxSampleCoordinate; }

// What the kind of a pen does with tapers, pressure and speed.
struct KindParameters {
  double startTaper = 0;
  double endTaper = 0;
  double pressureFloor = 1;
  double speedNorm = 30;
};

KindParameters parameters(const PenOutlineSettings& s) {
  double sharp = s.tipSharpness / 100;
  switch (s.kind) {
    case 1: {
      auto taper = static_cast<std::size_t>(s.taper);
      return {(1 + 0.6 * sharp) * kStartTaper[taper], (1 + 0.6 * sharp) * kEndTaper[taper], kPressureFloor[taper], 30};
    }
    case 2: return {0.08 + 0.14 * sharp, 0.14 + 0.26 * sharp, 0.18, 22};
    default: return {};
  }
}

std::vector<double> arcLengths(std::span<const PenOutlineSample> samples) {
  std::vector<double> a(samples.size(), 0.0);
  for (std::size_t k = 1; k < samples.size(); ++k)
    a[k] =
        a[k - 1] + std::hypot(samples[k].point.x - samples[k - 1].point.x, samples[k].point.y - samples[k - 1].point.y);
  return a;
}

// Without `simulate` every pressure is 1, even where the sample carries one. With it, a given
// pressure above 0 is used as it is, and a missing or zero one is estimated from the spacing of
// the samples.
std::vector<double> pressures(std::span<const PenOutlineSample> samples, bool simulate, double speedNorm) {
  std::vector<double> out(samples.size(), 1.0);
  if (!simulate) return out;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    if (samples[k].pressure && *samples[k].pressure > 0) {
      out[k] = *samples[k].pressure;
      continue;
    }
    // Averages up to five legs ending at sample k: k = 2 uses legs 1 and 2, k = 7 uses 3 to 7. The
    // first sample has none and gets pressure 1.
    std::size_t legs = std::min(k, kSpeedLegs);
    double total = 0;
    for (std::size_t j = k + 1 - legs; j <= k && legs > 0; ++j)
      total += std::hypot(samples[j].point.x - samples[j - 1].point.x, samples[j].point.y - samples[j - 1].point.y);
    // Samples carry no time, so the mean leg length stands in for speed. A mean of 12 with norm 30
    // gives 0.4 and so pressure 0.6; from 19.5 on, the result stays at 0.35.
    double q = legs == 0 ? 0 : total / static_cast<double>(legs) / speedNorm;
    out[k] = std::max(1 - std::min(q, 1.0), kMinSimulatedPressure);
  }
  return out;
}

// Rises as a square from 0 at the start (0.25 halfway) and falls to 0 at the end (0.75 halfway).
// The two lengths together stay below 0.77 of the stroke for every kind and taper, so the ramps
// never overlap.
double taperFactor(double at, double length, double startLength, double endLength) {
  if (startLength > 0 && at < startLength) {
    double f = at / startLength;
    return f * f;
  }
  if (endLength > 0 && at > length - endLength) {
    double f = 1 - (length - at) / endLength;
    return 1 - f * f;
  }
  return 1;
}

}  // namespace

void validate(const PenStyle& style) {
  require(static_cast<std::uint32_t>(style.kind) <= kMaxPenKind &&
              static_cast<std::uint32_t>(style.taper) <= kMaxPenTaper && percentage(style.sensitivity) &&
              percentage(style.tipSharpness),
          "Invalid pen outline settings");
}

void validate(const PenOutlineSettings& s) {
  validate(PenStyle{s.kind, s.sensitivity, s.tipSharpness, s.simulatePressure, s.taper});
  require(s.size >= kMinPenSize && s.size <= kMaxPenSize, "Invalid pen outline size");
}

PenOutline penOutline(std::span<const PenOutlineSample> samples, const PenOutlineSettings& settings) {
  validate(settings);
  require(samples.size() <= kMaxPenOutlineSamples, "Pen outline input limit");
  for (const PenOutlineSample& s : samples)
    require(finiteCoordinate(s.point.x) && finiteCoordinate(s.point.y) &&
                (!s.pressure || (*s.pressure >= 0 && *s.pressure <= 1)),
            "Invalid pen outline sample");
  PenOutline out;
  std::size_t n = samples.size();
  if (n == 0) return out;

  KindParameters kind = parameters(settings);
  double sharp = settings.tipSharpness / 100;
  double sens = settings.sensitivity / 100;
  std::vector<double> a = arcLengths(samples);
  std::vector<double> pressure = pressures(samples, settings.simulatePressure, kind.speedNorm);
  double length = a[n - 1];
  // Caps the taper so that long strokes don't thin out over a large part of their length: kind 1
  // at size 2 tapers over at most 5 units. A stroke of zero length gets two zero tapers, which
  // `taperFactor` skips, so a dot keeps its width.
  double taperLimit = std::max((settings.kind == 2 ? 3.0 : 2.5) * settings.size, 4.0);
  double startLength = std::min(taperLimit, kind.startTaper * length);
  double endLength = std::min(taperLimit, kind.endTaper * length);

  out.widths.reserve(n);
  out.left.reserve(n);
  out.right.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Neighbours are clamped at the ends, so the first and last samples take their direction from
    // a single leg and count their own pressure twice. A lone sample gets angle 0, which puts its
    // sides straight above and below it.
    std::size_t prev = k == 0 ? 0 : k - 1;
    std::size_t next = std::min(k + 1, n - 1);
    Point p = samples[k].point;
    double theta =
        std::atan2(samples[next].point.y - samples[prev].point.y, samples[next].point.x - samples[prev].point.x);
    double meanPressure = (pressure[prev] + pressure[k] + pressure[next]) / 3;
    double taper = taperFactor(a[k], length, startLength, endLength);
    double width = 0;
    switch (settings.kind) {
      case 0: width = settings.size * (1 + 0.08 * sens * meanPressure); break;
      case 1: {
        // Acts like a broad nib held at 45 degrees: full width when moving across that angle,
        // narrowest along it, down to 0.65 at sharpness 100.
        double nib = 1 - 0.35 * sharp * (1 - std::fabs(std::sin(theta - std::numbers::pi / 4)));
        double floor = kind.pressureFloor;
        // Sensitivity blends between ignoring pressure and following it. With `sens` 0.5, floor
        // 0.6 and mean pressure 0.5 the last factor is 0.5 + 0.5 * 0.8 = 0.9.
        width = nib * taper * settings.size * ((1 - sens) + sens * (floor + (1 - floor) * meanPressure));
        break;
      }
      default: width = taper * 1.6 * settings.size * ((1 - sens) + sens * (0.18 + 0.82 * meanPressure)); break;
    }
    // Tapers reach 0 at the stroke's ends; this floor keeps the two sides apart there.
    width = std::max(width, kMinOutlineWidth);
    Point normal{-std::sin(theta), std::cos(theta)};
    out.widths.push_back(width);
    out.left.push_back({p.x + (width / 2) * normal.x, p.y + (width / 2) * normal.y});
    out.right.push_back({p.x - (width / 2) * normal.x, p.y - (width / 2) * normal.y});
  }
  return out;
}

}  // namespace tolvo_pdf
