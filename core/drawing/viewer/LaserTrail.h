#pragma once

#include <cstdint>
#include <vector>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf::editor {

struct LaserSettings {
  double red = 1;
  double green = 0.12;
  double blue = 0.16;
  double width = 6;                  ///< 1..40
  double lifetime = 1;               ///< seconds until a sample has faded out, 0.1..5
  bool tail = false;                 ///< keep a trail of past samples; otherwise only the pointer's position shows
  std::uint64_t sampleLimit = 1024;  ///< 2..4096
  friend bool operator==(const LaserSettings&, const LaserSettings&) = default;
};

struct LaserSample {
  Point point;  ///< unit page coordinates of the trail's page
  double time = 0;
};

/// Throws "Invalid laser color" or "Invalid laser settings".
void validate(const LaserSettings& settings);

/// The laser pointer's short-lived trail over one page; nothing of it is ever stored. Times are seconds on one
/// monotonic clock and must never go back. A refused call leaves the trail as it was. Main thread only.
class LaserTrail {
 public:
  /// Validates; equal settings change nothing, others return the trail to idle.
  void configure(const LaserSettings& settings);
  void clear();
  void checkTime(double time) const;

  void begin(int page, Point point, double time);
  void extend(Point point, double time);
  /// Moves the clock and drops the samples that have faded out.
  void advance(double time);
  void end(double time);
  /// 0..1: the live tip is 1, older samples fade linearly over the lifetime.
  double opacity(std::size_t index) const;

  const LaserSettings& settings() const { return settings_; }
  const std::vector<LaserSample>& samples() const { return samples_; }
  int page() const { return page_; }
  bool active() const { return active_; }
  double now() const { return now_; }

 private:
  void reset();
  void checkPoint(Point point) const;

  LaserSettings settings_;
  std::vector<LaserSample> samples_;
  int page_ = -1;
  bool active_ = false;
  double now_ = 0;
};

}  // namespace tolvo_pdf::editor
