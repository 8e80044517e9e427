#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvo_pdf::macos {

using Job = std::function<void()>;

/// Runs jobs one at a time, in the order they were added, on a thread of its own. A queue may be released from
/// any thread, its own included (from inside one of its jobs); jobs already added still run, and each job is
/// destroyed on the queue's thread, so that a job holding the last reference to an object lets it go there.
/// The main thread never waits for a serial queue.
class SerialQueue {
 public:
  static std::shared_ptr<SerialQueue> create(std::string label);
  virtual ~SerialQueue() = default;

  virtual void async(Job job) = 0;
  /// Runs `job` after `delay`, still in order with the queue's other jobs at the time it falls due.
  virtual void asyncAfter(std::chrono::nanoseconds delay, Job job) = 0;
  virtual const std::string& label() const = 0;
  /// True when called from a job of this queue.
  virtual bool isCurrent() const = 0;
};

/// The main queue: one FIFO of jobs run by the Qt event loop of the main thread. Callable from any thread,
/// before or after the application object exists; jobs run once the event loop runs.
void dispatchMain(Job job);
void dispatchMainAfter(std::chrono::nanoseconds delay, Job job);
bool isMainThread();

/// A timer on the main thread's run loop. `fire` runs on the main thread; a repeating timer fires until
/// invalidated. Destroying the handle invalidates the timer. Uses precise timing.
class MainTimer {
 public:
  static std::unique_ptr<MainTimer> schedule(std::chrono::nanoseconds interval, bool repeats, Job fire);
  virtual ~MainTimer() = default;
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
};

/// The monotonic clock behind strokes, the laser trail and timeouts. Tests replace it.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Seconds since an arbitrary fixed origin.
  virtual double now() const = 0;

  /// The process's clock (the system monotonic clock unless a test installed another).
  static Clock& shared();
  /// Installs a replacement (tests only); null restores the system clock.
  static void install(std::shared_ptr<Clock> clock);
};

}  // namespace tolvo_pdf::macos
