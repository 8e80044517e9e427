#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvo_pdf::macos {

using Job = std::function<void()>;

/// Runs jobs one at a time, in the order they were added, on a thread of its own. A queue may be released from
/// any thread, its own included (from inside one of its jobs); jobs already added still run, delayed ones when
/// they fall due, and the thread ends after the last of them. Each job is destroyed on the queue's thread, so that
/// a job holding the last reference to an object lets it go there. Nobody waits for the thread to end: the main
/// thread never blocks on a serial queue, but for one moment.
///
/// That moment is the application object's end. A job added while an application object exists may use what Qt
/// keeps for it (the thread pool that image conversions use, fonts), which goes with it, so such a job runs only
/// while one exists: the application object's destructor first waits, at most ten seconds, for the jobs of every
/// queue that are running then, and the others wait until another application object exists. Jobs added while
/// none exists run as they come.
///
/// An exception that escapes a job is logged and the queue goes on with the next job.
class SerialQueue {
 public:
  /// How the queue's thread competes for the processor. `utility` is for long work that the user asked for but
  /// does not watch closely (recognising a page), and yields to interactive threads.
  enum class Priority : std::uint8_t { normal, utility };

  static std::shared_ptr<SerialQueue> create(std::string label, Priority priority = Priority::normal);
  virtual ~SerialQueue() = default;

  /// Any thread.
  virtual void async(Job job) = 0;
  /// Runs `job` after `delay`, in order with the queue's other jobs at the time it falls due. Any thread.
  virtual void asyncAfter(std::chrono::nanoseconds delay, Job job) = 0;
  virtual const std::string& label() const = 0;
  /// True when called from a job of this queue.
  virtual bool isCurrent() const = 0;
};

/// The main queue: one FIFO of jobs run by the Qt event loop of the main thread, in the order they were added.
/// Callable from any thread, before or after the application object exists: jobs wait until an application object
/// exists and its event loop runs, and jobs left when it goes away wait for the next one. Jobs are destroyed on the
/// main thread. An exception that escapes a job is logged and goes no further.
void dispatchMain(Job job);
/// Adds `job` to the main queue once `delay` has passed (counted from this call).
void dispatchMainAfter(std::chrono::nanoseconds delay, Job job);
/// True on the thread of the application object, or before one exists, on the process's first thread.
bool isMainThread();

/// A timer on the main thread's event loop, with precise timing (to the millisecond). `fire` runs on the main
/// thread; a repeating timer fires until invalidated, a single-shot one once. Destroying the handle invalidates
/// the timer. `fire` is destroyed on the main thread.
///
/// Any thread may schedule, invalidate or destroy. Scheduled on the main thread while an application object
/// exists, the timer starts at once; otherwise when the main queue reaches it. After `invalidate` returns on the
/// main thread, `fire` never runs again; from another thread, a `fire` already running may finish.
class MainTimer {
 public:
  static std::unique_ptr<MainTimer> schedule(std::chrono::nanoseconds interval, bool repeats, Job fire);
  virtual ~MainTimer() = default;
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
};

/// The monotonic clock behind strokes, the laser trail and timeouts. Tests replace it. Queue delays and timers
/// always run on the system's monotonic clock.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Seconds since an arbitrary fixed origin. Any thread.
  virtual double now() const = 0;

  /// The process's clock (the system monotonic clock unless a test installed another).
  static Clock& shared();
  /// Installs a replacement (tests only); null restores the system clock. A replaced clock stays alive until the
  /// next install, so install only while no other thread is reading the clock it replaces.
  static void install(std::shared_ptr<Clock> clock);
};

}  // namespace tolvo_pdf::macos
