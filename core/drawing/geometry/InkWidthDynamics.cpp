/*
 * Smooths one stroke's width factor with a first-order exponential filter over real time. `begin`
 * seeds `previous_`; each `sample` derives the pen speed from that state, asks `target` for the
 * factor to aim at and moves the last width part of the way there. Both check their input before
 * they write `previous_`, so a throw leaves the stroke as it was. `sample` throws until `begin`
 * has run.
 */
#include "core/drawing/geometry/InkWidthDynamics.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf {
namespace {

constexpr double kMinFactor = 0.05;
constexpr double kMaxFactor = 1;
constexpr double kMinSpeedScale = 1;
constexpr double kMaxSpeedScale = 100000;
constexpr double kMinResponse = 0.001;
constexpr double kMaxResponse = 1;
constexpr double kMaxSampleCoordinate = 1e7;

// NaN fails both comparisons, so the range checks refuse it as well.
bool inRange(double v, double low, double high) { return v >= low && v <= high; }

void validateSample(Point p, double seconds, std::optional<double> pressure) {
  require(inRange(p.x, -kMaxSampleCoordinate, kMaxSampleCoordinate) &&
              inRange(p.y, -kMaxSampleCoordinate, kMaxSampleCoordinate) && std::isfinite(seconds) && seconds >= 0 &&
              (!pressure || inRange(*pressure, 0, 1)),
          "Invalid ink input sample");
}

}  // namespace

void validate(const InkWidthSettings& s) {
  for (double factor : {s.minimum, s.maximum, s.start})
    require(inRange(factor, kMinFactor, kMaxFactor), "Invalid ink width factor");
  require(s.minimum <= s.maximum && s.start >= s.minimum && s.start <= s.maximum &&
              inRange(s.speedScale, kMinSpeedScale, kMaxSpeedScale) &&
              inRange(s.responseSeconds, kMinResponse, kMaxResponse),
          "Invalid ink width settings");
}

InkWidthDynamics::InkWidthDynamics(InkWidthSettings settings) : settings_(settings) { validate(settings_); }

// Pressure, when given, replaces speed entirely. With minimum 0.2, maximum 1 and a speed equal to
// `speedScale`, the result is 0.2 + 0.8 / 2 = 0.6.
double InkWidthDynamics::target(double speed, std::optional<double> pressure) const {
  double range = settings_.maximum - settings_.minimum;
  if (pressure) return settings_.minimum + *pressure * range;
  return settings_.minimum + range / (speed / settings_.speedScale + 1);
}

double InkWidthDynamics::begin(Point point, double seconds, std::optional<double> pressure) {
  validateSample(point, seconds, pressure);
  double width = pressure ? target(0, pressure) : settings_.start;
  previous_ = State{point, seconds, width};
  return width;
}

double InkWidthDynamics::sample(Point point, double seconds, std::optional<double> pressure) {
  validateSample(point, seconds, pressure);
  require(previous_.has_value(), "Ink input has not begun");
  const State& last = *previous_;
  double dt = seconds - last.seconds;
  require(dt >= 0, "Ink timestamps must be monotonic");
  // Returns before the division by `dt`. The new point is dropped, so the next speed is measured
  // from the earlier one.
  if (dt == 0) return last.width;
  double speed = std::hypot(point.x - last.point.x, point.y - last.point.y) / dt;
  double goal = target(speed, pressure);
  // -expm1(-t) is 1 - e^-t, the share of the gap closed in this step, precise even for a tiny
  // `dt`. When `dt` equals `responseSeconds` about 63% is closed: from 1 toward 0.5 gives about
  // 0.684.
  double width = last.width - std::expm1(-dt / settings_.responseSeconds) * (goal - last.width);
  width = std::clamp(width, settings_.minimum, settings_.maximum);
  previous_ = State{point, seconds, width};
  return width;
}

}  // namespace tolvo_pdf
