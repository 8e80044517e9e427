/*
 * Runs a restartable one-shot wait as a chain of wake-ups that share one state object. Each
 * wake-up carries the generation it was scheduled under; starting or cancelling raises that
 * number, which turns earlier wake-ups into no-ops.
 */
#include "platform/canvas/input/HoldTimer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

namespace {

/// The shortest wait between two wake-ups, so that a clock that does not move costs nothing noticeable.
constexpr double kMinWakeSeconds = 0.001;

std::chrono::nanoseconds after(double seconds) {
  // A remaining wait of 0.0002 s is raised to 0.001 s, or 1,000,000 ns.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(seconds, kMinWakeSeconds) * 1e9));
}

}  // namespace

struct HoldTimer::State {
  std::function<void()> fire;
  std::unique_ptr<MainTimer> timer;
  std::uint64_t generation = 0;
  double deadline = 0;
  bool running = false;
};

void HoldTimer::schedule(const std::shared_ptr<HoldTimer::State>& state, double seconds) {
  std::weak_ptr<HoldTimer::State> weak = state;
  const std::uint64_t generation = state->generation;
  state->timer = MainTimer::schedule(after(seconds), false, [weak, generation] { wake(weak, generation); });
}

void HoldTimer::wake(const std::weak_ptr<HoldTimer::State>& weak, std::uint64_t generation) {
  const std::shared_ptr<HoldTimer::State> state = weak.lock();
  // The locked pointer also keeps the state alive while `fire` runs, even if the owner is
  // destroyed by it.
  if (!state || state->generation != generation || !state->running) return;
  const double remaining = state->deadline - Clock::shared().now();
  if (remaining > 0) {
    schedule(state, remaining);
    return;
  }
  // Cleared before the callback, so that `fire` sees an idle timer and may start it again.
  state->running = false;
  state->timer.reset();
  state->fire();
}

HoldTimer::HoldTimer(std::function<void()> fire) : state_(std::make_shared<State>()) { state_->fire = std::move(fire); }

HoldTimer::~HoldTimer() { cancel(); }

void HoldTimer::start(double seconds) {
  cancel();
  state_->running = true;
  state_->deadline = Clock::shared().now() + seconds;
  schedule(state_, seconds);
}

void HoldTimer::postpone(double seconds) {
  // Only the deadline moves: started for 0.6 s at 0 and postponed by 0.6 s at 0.5, the timer wakes
  // at 0.6, finds 0.5 s left and waits again.
  if (state_->running) state_->deadline = Clock::shared().now() + seconds;
}

void HoldTimer::cancel() {
  ++state_->generation;
  state_->running = false;
  state_->timer.reset();
}

bool HoldTimer::running() const { return state_->running; }

}  // namespace tolvo_pdf::macos
