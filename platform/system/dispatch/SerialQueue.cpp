#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/system/dispatch/Dispatch.h"
#include "platform/system/dispatch/RunJob.h"

namespace tolvo_pdf::macos {

namespace {

using SteadyClock = std::chrono::steady_clock;

Q_LOGGING_CATEGORY(lcQueues, "tolvo.dispatch")

// Linux keeps 15 bytes of a thread's name.
constexpr std::size_t kMaxThreadNameBytes = 15;
// The nice value of a utility queue's thread: below interactive work, above batch jobs.
constexpr int kUtilityNice = 5;
// How long the application object's end waits for the jobs running then: as long as the engine's end waits for its
// saves, enough for an opening or a job whose keyring does not answer to end, short enough that a job that hangs
// cannot hold the host's quit for good.
constexpr std::chrono::seconds kApplicationEndWait{10};

// The application object and the queues' jobs. As the application object goes, Qt tears down what its image, raster
// and font code relies on, the global thread pool that QPainter and QImage hand conversions to among them, without
// regard for other threads: a job that paints into an image at that moment starts a thread through a pool already
// destroyed. So a job added while an application object exists is bound to it: it runs only while one exists. The
// application's end waits for the bound jobs running then and holds the rest until another application object
// starts. Jobs added while none exists are bound to nothing and run as they come.
class ApplicationGate {
 public:
  static ApplicationGate& shared() {
    // Never destroyed: queue threads may still look at it while the process exits.
    static auto* gate = new ApplicationGate;
    return *gate;
  }

  // Whether a job added now is bound to the application object. Any thread.
  bool binds() const { return phase_.load(std::memory_order_acquire) != Phase::none; }

  // Waits until an application object exists, then counts a bound job as running until `leave`.
  void enter() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return phase_.load(std::memory_order_relaxed) == Phase::live; });
    ++running_;
  }
  void leave() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) changed_.notify_all();
  }

  // Main thread, as an application object starts.
  void applicationStarted() {
    std::lock_guard lock(mutex_);
    phase_.store(Phase::live, std::memory_order_release);
    changed_.notify_all();
  }
  // Main thread, first thing in the application object's destructor: no bound job starts from here on, and those
  // running finish before Qt takes anything down.
  void applicationEnding() {
    std::unique_lock lock(mutex_);
    phase_.store(Phase::ending, std::memory_order_release);
    if (!changed_.wait_for(lock, kApplicationEndWait, [this] { return running_ == 0; })) {
      qCWarning(lcQueues, "%zu worker jobs were still running as the application object ended", running_);
    }
  }
  // Main thread, once the application object has gone: later jobs are bound to nothing until another one starts.
  void applicationGone() {
    std::lock_guard lock(mutex_);
    if (phase_.load(std::memory_order_relaxed) == Phase::ending) phase_.store(Phase::none, std::memory_order_release);
  }

 private:
  enum class Phase : std::uint8_t { none, live, ending };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<Phase> phase_{Phase::none};
  std::size_t running_ = 0;
};

// A job as the queue keeps it.
struct QueuedJob {
  Job job;
  bool bound = false;
};

QueuedJob queued(Job job) { return {std::move(job), ApplicationGate::shared().binds()}; }

// What the queue's thread and the handle share. The thread holds it until it ends, so the handle may go away at
// any time, from any thread, without waiting for the thread.
struct QueueState {
  QueueState(std::string name, SerialQueue::Priority level) : label(std::move(name)), priority(level) {}

  const std::string label;
  const SerialQueue::Priority priority;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<QueuedJob> ready;
  // Equal due times keep the order they were added in.
  std::multimap<SteadyClock::time_point, QueuedJob> delayed;
  bool started = false;
  bool released = false;
  // The thread waits on `wake`: only then does adding a job need to notify it.
  bool sleeping = false;
};

thread_local const QueueState* currentQueue = nullptr;

void prepareThread(const QueueState& state) {
  std::string name = state.label.substr(0, kMaxThreadNameBytes);
  pthread_setname_np(pthread_self(), name.c_str());
  // On Linux a nice value belongs to the thread. Raising it needs no privilege; when it fails the queue simply
  // runs at normal priority.
  if (state.priority == SerialQueue::Priority::utility) setpriority(PRIO_PROCESS, gettid(), kUtilityNice);
}

// Moves the delayed jobs that are due to the end of the ready list. Called with the lock held.
void promoteDueJobs(QueueState& state, SteadyClock::time_point now) {
  while (!state.delayed.empty() && state.delayed.begin()->first <= now) {
    state.ready.push_back(std::move(state.delayed.begin()->second));
    state.delayed.erase(state.delayed.begin());
  }
}

// Takes the next job, waiting for one; returns false when the queue is released and nothing is left to run.
bool takeNextJob(QueueState& state, std::unique_lock<std::mutex>& lock, QueuedJob& job) {
  for (;;) {
    promoteDueJobs(state, SteadyClock::now());
    if (!state.ready.empty()) {
      job = std::move(state.ready.front());
      state.ready.pop_front();
      return true;
    }
    if (state.delayed.empty() && state.released) return false;
    state.sleeping = true;
    if (state.delayed.empty()) {
      state.wake.wait(lock);
    } else {
      state.wake.wait_until(lock, state.delayed.begin()->first);
    }
    state.sleeping = false;
  }
}

void runQueue(std::shared_ptr<QueueState> state) {
  prepareThread(*state);
  currentQueue = state.get();
  std::unique_lock lock(state->mutex);
  QueuedJob next;
  while (takeNextJob(*state, lock, next)) {
    lock.unlock();
    // The job may release the last handle of this queue; `state` keeps what the loop needs. A bound job is
    // destroyed before it counts as finished: what it held goes while the application object still exists.
    if (next.bound) ApplicationGate::shared().enter();
    runAndDestroy(next.job, state->label);
    if (next.bound) ApplicationGate::shared().leave();
    lock.lock();
  }
  currentQueue = nullptr;
}

class ThreadQueue final : public SerialQueue {
 public:
  ThreadQueue(std::string label, Priority priority)
      : state_(std::make_shared<QueueState>(std::move(label), priority)) {}

  ~ThreadQueue() override {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->wake.notify_one();
  }

  void async(Job job) override {
    std::lock_guard lock(state_->mutex);
    state_->ready.push_back(queued(std::move(job)));
    startOrWake();
  }

  void asyncAfter(std::chrono::nanoseconds delay, Job job) override {
    auto due = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(delay);
    std::lock_guard lock(state_->mutex);
    state_->delayed.emplace(due, queued(std::move(job)));
    startOrWake();
  }

  const std::string& label() const override { return state_->label; }
  bool isCurrent() const override { return currentQueue == state_.get(); }

 private:
  // The thread starts with the first job, so that a queue that is never used costs no thread; a running thread
  // finds the job when it looks for its next one, and only a sleeping one needs waking. Called with the lock held.
  void startOrWake() {
    if (state_->started) {
      if (state_->sleeping) state_->wake.notify_one();
      return;
    }
    state_->started = true;
    std::thread(runQueue, state_).detach();
  }

  std::shared_ptr<QueueState> state_;
};

// Runs when an application object is created (or at once, when this library is loaded into a process that has
// one), on the application's thread. Post routines run first thing in the application object's destructor, before
// Qt takes anything down.
void startApplicationGate() {
  ApplicationGate::shared().applicationStarted();
  qAddPostRoutine([] { ApplicationGate::shared().applicationEnding(); });
  QObject::connect(QCoreApplication::instance(), &QObject::destroyed,
                   [] { ApplicationGate::shared().applicationGone(); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startApplicationGate)

#if defined(__SANITIZE_THREAD__)
// A queue's thread that uses a Qt object makes Qt adopt it, and when the thread ends, Qt lets go of what it kept for
// it through atomics and futexes of its own, which the thread sanitizer cannot see, since Qt is built without it.
// Only that bookkeeping is suppressed: no project code uses QWaitCondition.
extern "C" const char* __tsan_default_suppressions() { return "race:QWaitCondition::~QWaitCondition\n"; }
#endif

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label, Priority priority) {
  return std::make_shared<ThreadQueue>(std::move(label), priority);
}

}  // namespace tolvo_pdf::macos
