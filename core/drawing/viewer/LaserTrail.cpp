/*
 * Keeps the timed samples of one laser stroke and works out how far each has faded. A stroke runs
 * from `begin` through `extend` to `end`, and `advance` moves the shared clock and drops expired
 * samples in between. Samples stay in time order, oldest first, with the live tip last. Arguments
 * are checked before any state changes, so a throwing check leaves the trail intact.
 */
#include "core/drawing/viewer/LaserTrail.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf::editor {
namespace {

constexpr int kMaxLaserPage = 9999;

bool within(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

}  // namespace

void validate(const LaserSettings& s) {
  require(within(s.red, 0, 1) && within(s.green, 0, 1) && within(s.blue, 0, 1), "Invalid laser color");
  require(within(s.width, 1, 40) && within(s.lifetime, 0.1, 5) && s.sampleLimit >= 2 && s.sampleLimit <= 4096,
          "Invalid laser settings");
}

void LaserTrail::configure(const LaserSettings& settings) {
  validate(settings);
  // Returning early here keeps a running stroke alive when the same settings are applied again.
  if (settings == settings_) return;
  reset();
  settings_ = settings;
}

void LaserTrail::clear() { reset(); }

void LaserTrail::reset() {
  samples_.clear();
  page_ = -1;
  active_ = false;
  // Restarts the clock, so the next stroke may begin at any time from 0 up.
  now_ = 0;
}

void LaserTrail::checkTime(double time) const {
  require(std::isfinite(time) && time >= 0 && time >= now_, "Laser requires monotonic time");
}

void LaserTrail::checkPoint(Point point) const {
  require(within(point.x, 0, 1) && within(point.y, 0, 1), "Invalid laser point");
}

void LaserTrail::begin(int page, Point point, double time) {
  checkPoint(point);
  checkTime(time);
  // The cast turns a negative page into a huge number, so one comparison refuses both ends of the
  // range.
  require(static_cast<unsigned>(page) <= kMaxLaserPage, "Invalid laser page");
  samples_.clear();
  samples_.reserve(settings_.sampleLimit);
  samples_.push_back({point, time});
  page_ = page;
  active_ = true;
  now_ = time;
}

void LaserTrail::extend(Point point, double time) {
  checkPoint(point);
  checkTime(time);
  if (!active_) return;
  advance(time);
  // Taken only after `advance`, whose erase could invalidate the reference. An active trail always
  // holds at least this sample.
  LaserSample& tip = samples_.back();
  if (!settings_.tail) {
    tip = {point, time};
    return;
  }
  // A pointer at rest refreshes its tip instead of filling the sample limit with copies of one
  // point.
  if (tip.point.x == point.x && tip.point.y == point.y) {
    tip.time = time;
    return;
  }
  if (samples_.size() >= settings_.sampleLimit) samples_.erase(samples_.begin());
  samples_.push_back({point, time});
}

void LaserTrail::advance(double time) {
  checkTime(time);
  now_ = time;
  // The live tip never expires while a drag is in progress.
  std::size_t expirable = active_ ? samples_.size() - 1 : samples_.size();
  std::size_t expired = 0;
  while (expired < expirable && time - samples_[expired].time >= settings_.lifetime) ++expired;
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(expired));
  if (samples_.empty()) page_ = -1;
}

void LaserTrail::end(double time) {
  checkTime(time);
  if (!active_) return;
  advance(time);
  // The tip starts to fade at release, not at its last movement.
  samples_.back().time = time;
  active_ = false;
  if (!settings_.tail) reset();
}

double LaserTrail::opacity(std::size_t index) const {
  if (index >= samples_.size()) return 0;
  if (active_ && index + 1 == samples_.size()) return 1;
  // With a lifetime of 2, a sample 0.5 seconds old gets 1 - 0.5 / 2 = 0.75.
  return std::clamp(1 - (now_ - samples_[index].time) / settings_.lifetime, 0.0, 1.0);
}

}  // namespace tolvo_pdf::editor
