#pragma once

#include <optional>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

/// The width factors of a variable-width stroke while it is drawn. Valid: each factor 0.05..1 with
/// minimum <= start <= maximum, speedScale 1..100000 (length units a second), responseSeconds 0.001..1.
struct InkWidthSettings {
  double minimum = 0;          ///< factor of the fastest stroke, or of pressure 0
  double maximum = 0;          ///< factor of a resting stroke, or of pressure 1
  double start = 0;            ///< factor of the first sample without pressure
  double speedScale = 0;       ///< speed at which the factor has fallen halfway from maximum toward minimum
  double responseSeconds = 0;  ///< time constant of the exponential response
};

/// Throws "Invalid ink width factor" or "Invalid ink width settings" unless `settings` are valid.
void validate(const InkWidthSettings& settings);

/// Turns the samples of one stroke into width factors: driven by pressure when the device gives it, by speed
/// otherwise, and smoothed over time. `begin` starts a stroke (again), `sample` follows it in time order. A
/// refused sample changes nothing. Not for concurrent use.
class InkWidthDynamics {
 public:
  /// The last accepted sample.
  struct State {
    Point point;
    double seconds = 0;
    double width = 0;
  };

  /// Throws when `settings` are invalid.
  explicit InkWidthDynamics(InkWidthSettings settings);

  /// The factor of a stroke's first sample.
  double begin(Point point, double seconds, std::optional<double> pressure);
  /// The factor of the next sample. A sample at the time of the previous one repeats its factor and is not kept.
  double sample(Point point, double seconds, std::optional<double> pressure);

  const InkWidthSettings& settings() const { return settings_; }
  const std::optional<State>& previous() const { return previous_; }

 private:
  double target(double speed, std::optional<double> pressure) const;

  InkWidthSettings settings_;
  std::optional<State> previous_;
};

}  // namespace tolvo_pdf
