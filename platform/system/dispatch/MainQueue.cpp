#include "platform/system/dispatch/MainQueue.h"

#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "platform/system/dispatch/Dispatch.h"
#include "platform/system/dispatch/RunJob.h"

namespace tolvo_pdf::macos {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kMainQueueLabel = "the main queue";

class MainPump;

// The FIFO outlives every application object: jobs added before the first one, or after the last one went away,
// wait here.
struct MainQueueState {
  std::mutex mutex;
  std::deque<Job> ready;
  // Equal due times keep the order they were added in.
  std::multimap<SteadyClock::time_point, Job> delayed;
  // Set while an application object exists; created and destroyed on the main thread, under the lock.
  MainPump* pump = nullptr;
  bool wakePosted = false;
};

MainQueueState& mainQueue() {
  // Never destroyed: other threads may add jobs while the process exits.
  static auto* state = new MainQueueState;
  return *state;
}

std::atomic<pid_t> applicationThread{0};

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

void promoteDueJobs(MainQueueState& state, SteadyClock::time_point now) {
  while (!state.delayed.empty() && state.delayed.begin()->first <= now) {
    state.ready.push_back(std::move(state.delayed.begin()->second));
    state.delayed.erase(state.delayed.begin());
  }
}

void postWake(MainQueueState& state);

// Lives on the main thread while an application object exists, and runs the queue from its event loop.
class MainPump final : public QObject {
 public:
  MainPump() {
    dueTimer_.setTimerType(Qt::PreciseTimer);
    dueTimer_.setSingleShot(true);
    QObject::connect(&dueTimer_, &QTimer::timeout, this, [this] { service(); });
  }

  bool event(QEvent* event) override {
    if (!isWake(event)) return QObject::event(event);
    service();
    return true;
  }

 private:
  // A wake event is made on the thread that posts it, under the queue's lock, and reaches this thread through Qt's
  // event queue, whose locks the thread sanitizer cannot see. Taking the same lock before reading the event shows
  // it the hand-over.
  static bool isWake(const QEvent* event) {
    std::lock_guard lock(mainQueue().mutex);
    return event->type() == kWakeEvent;
  }

  // Runs the jobs that were ready when it started, then goes back to the event loop, so that a queue that keeps
  // filling does not starve input and painting.
  void service() {
    MainQueueState& state = mainQueue();
    std::size_t batch = 0;
    {
      std::lock_guard lock(state.mutex);
      state.wakePosted = false;
      promoteDueJobs(state, SteadyClock::now());
      batch = state.ready.size();
    }
    for (std::size_t i = 0; i < batch; ++i) {
      Job job;
      {
        std::lock_guard lock(state.mutex);
        if (state.ready.empty()) break;
        job = std::move(state.ready.front());
        state.ready.pop_front();
      }
      runAndDestroy(job, kMainQueueLabel);
    }
    std::lock_guard lock(state.mutex);
    promoteDueJobs(state, SteadyClock::now());
    if (!state.ready.empty()) postWake(state);
    armFor(state);
  }

  // Called with the lock held.
  void armFor(const MainQueueState& state) {
    if (state.delayed.empty()) {
      dueTimer_.stop();
      return;
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(state.delayed.begin()->first - SteadyClock::now());
    dueTimer_.start(std::max(wait, std::chrono::milliseconds(0)));
  }

  QTimer dueTimer_;
};

// Called with the lock held.
void postWake(MainQueueState& state) {
  if (state.pump == nullptr || state.wakePosted) return;
  state.wakePosted = true;
  QCoreApplication::postEvent(state.pump, new QEvent(kWakeEvent));
}

void stopMainQueue() {
  MainQueueState& state = mainQueue();
  MainPump* pump = nullptr;
  {
    std::lock_guard lock(state.mutex);
    pump = state.pump;
    state.pump = nullptr;
    state.wakePosted = false;
  }
  delete pump;
}

// Runs when an application object is created (or at once, when this library is loaded into a process that has
// one), on the application's thread.
void startMainQueue() {
  applicationThread.store(gettid(), std::memory_order_release);
  // Post routines run at the start of the application object's destructor, while its event loop still exists.
  qAddPostRoutine(stopMainQueue);
  auto* pump = new MainPump;
  MainQueueState& state = mainQueue();
  std::lock_guard lock(state.mutex);
  state.pump = pump;
  if (!state.ready.empty() || !state.delayed.empty()) postWake(state);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startMainQueue)

bool mainQueueIsLive() {
  MainQueueState& state = mainQueue();
  std::lock_guard lock(state.mutex);
  return state.pump != nullptr;
}

void dispatchMain(Job job) {
  MainQueueState& state = mainQueue();
  std::lock_guard lock(state.mutex);
  state.ready.push_back(std::move(job));
  postWake(state);
}

void dispatchMainAfter(std::chrono::nanoseconds delay, Job job) {
  auto due = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(delay);
  MainQueueState& state = mainQueue();
  std::lock_guard lock(state.mutex);
  state.delayed.emplace(due, std::move(job));
  // The pump arms its timer for the earliest due job on the main thread.
  postWake(state);
}

bool isMainThread() {
  pid_t main = applicationThread.load(std::memory_order_acquire);
  return gettid() == (main != 0 ? main : getpid());
}

}  // namespace tolvo_pdf::macos
