/*
 * Runs one-shot and repeating timers on the main thread's Qt event loop, though they can be
 * scheduled and cancelled from other threads. The handle, the start job and the timeout handler
 * share one `TimerState`: its atomic `valid` flag settles at once whether a start or timeout still
 * counts, while the `QTimer` is created, stopped and released only on the main thread, through
 * `dispatchMain` when the caller is elsewhere.
 */
#include <QPointer>
#include <QTimer>
#include <atomic>

#include "platform/system/dispatch/Dispatch.h"
#include "platform/system/dispatch/MainQueue.h"
#include "platform/system/dispatch/RunJob.h"

namespace tolvo_pdf::macos {

namespace {

constexpr std::string_view kTimerLabel = "a main timer";

struct TimerState {
  std::atomic<bool> valid{true};
  // Main thread only. The timer owns `fire`, so that it is destroyed there.
  QPointer<QTimer> timer;
};

// Main thread only. The timer goes later, since this may run inside its own `fire`.
void dropTimer(TimerState& state) {
  if (state.timer == nullptr) return;
  state.timer->stop();
  state.timer->deleteLater();
  state.timer = nullptr;
}

void startTimer(const std::shared_ptr<TimerState>& state, std::chrono::nanoseconds interval, bool repeats, Job fire) {
  auto* timer = new QTimer;
  timer->setTimerType(Qt::PreciseTimer);
  timer->setSingleShot(!repeats);
  QObject::connect(timer, &QTimer::timeout, timer, [state, repeats, fire = std::move(fire)] {
    // Another thread may have cleared the flag while its queued `dropTimer` still waits, so a
    // timeout can arrive after cancellation.
    if (!state->valid.load()) return;
    if (!repeats) {
      state->valid.store(false);
      dropTimer(*state);
    }
    runGuarded(fire, kTimerLabel);
  });
  state->timer = timer;
  // An interval of 1.6 ms becomes 2 ms; a negative one becomes 0.
  timer->start(std::max(std::chrono::round<std::chrono::milliseconds>(interval), std::chrono::milliseconds(0)));
}

class QtMainTimer final : public MainTimer {
 public:
  QtMainTimer(std::chrono::nanoseconds interval, bool repeats, Job fire) : state_(std::make_shared<TimerState>()) {
    auto start = [state = state_, interval, repeats, fire = std::move(fire)]() mutable {
      if (state->valid.load()) startTimer(state, interval, repeats, std::move(fire));
    };
    if (isMainThread() && mainQueueIsLive()) {
      start();
    } else {
      dispatchMain(std::move(start));
    }
  }

  ~QtMainTimer() override { invalidate(); }

  void invalidate() override {
    // The exchange lets only the first of several calls, the destructor's included, drop the
    // timer.
    if (!state_->valid.exchange(false)) return;
    if (isMainThread()) {
      dropTimer(*state_);
    } else {
      dispatchMain([state = state_] { dropTimer(*state); });
    }
  }

  bool isValid() const override { return state_->valid.load(); }

 private:
  std::shared_ptr<TimerState> state_;
};

}  // namespace

std::unique_ptr<MainTimer> MainTimer::schedule(std::chrono::nanoseconds interval, bool repeats, Job fire) {
  return std::make_unique<QtMainTimer>(interval, repeats, std::move(fire));
}

}  // namespace tolvo_pdf::macos
