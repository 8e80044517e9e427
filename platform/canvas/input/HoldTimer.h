#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tolvo_pdf::macos {

/// A one-shot timer whose deadline is kept on `Clock::shared()`: it wakes on the main thread's event loop (a
/// precise `MainTimer`, which fires while a button is held) and fires only once the clock has reached the deadline,
/// waking again for the rest otherwise. So the deadline can be pushed back without a new timer, and a test clock
/// decides when a hold has lasted long enough. `fire` runs on the main thread, at most once a start; the timer holds
/// only a weak reference to its owner's state, and a timer that was cancelled, restarted or destroyed does nothing.
/// Main thread only.
class HoldTimer {
 public:
  explicit HoldTimer(std::function<void()> fire);
  ~HoldTimer();
  HoldTimer(const HoldTimer&) = delete;
  HoldTimer& operator=(const HoldTimer&) = delete;

  /// (Re)starts: fires `seconds` from now.
  void start(double seconds);
  /// Moves the deadline to `seconds` from now, keeping the timer.
  void postpone(double seconds);
  void cancel();
  bool running() const;

 private:
  struct State;
  static void schedule(const std::shared_ptr<State>& state, double seconds);
  static void wake(const std::weak_ptr<State>& weak, std::uint64_t generation);

  std::shared_ptr<State> state_;
};

}  // namespace tolvo_pdf::macos
