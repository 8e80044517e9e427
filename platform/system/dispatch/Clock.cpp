/*
 * Supplies the process's clock: the steady system clock, or an installed replacement published
 * through an atomic pointer. Readers load that pointer without locking; the mutex only keeps
 * installs apart.
 */
#include <atomic>
#include <mutex>

#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

namespace {

class SystemClock final : public Clock {
 public:
  double now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
};

struct InstalledClocks {
  std::mutex mutex;
  std::shared_ptr<Clock> current;
  // Kept until the next install, for a reader that fetched it just before it was replaced.
  std::shared_ptr<Clock> previous;
  std::atomic<Clock*> active{nullptr};
};

InstalledClocks& installed() {
  static auto* clocks = new InstalledClocks;
  return *clocks;
}

}  // namespace

Clock& Clock::shared() {
  static SystemClock system;
  Clock* clock = installed().active.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : system;
}

void Clock::install(std::shared_ptr<Clock> clock) {
  InstalledClocks& clocks = installed();
  std::lock_guard lock(clocks.mutex);
  // Until the store below, `active` still points at the clock moved here, so it must stay owned;
  // what this assignment releases is the clock replaced one install earlier.
  clocks.previous = std::move(clocks.current);
  clocks.current = std::move(clock);
  clocks.active.store(clocks.current.get(), std::memory_order_release);
}

}  // namespace tolvo_pdf::macos
