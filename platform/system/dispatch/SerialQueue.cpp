#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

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

// Linux keeps 15 bytes of a thread's name.
constexpr std::size_t kMaxThreadNameBytes = 15;
// The nice value of a utility queue's thread: below interactive work, above batch jobs.
constexpr int kUtilityNice = 5;
// How long a queue that ran out of jobs keeps watching for the next one before its thread goes to sleep. Work
// that alternates with the main queue (a page searched, its result delivered, the next page asked for) adds its
// next job within this time; a sleeping thread takes longer than this to wake and starts with cold caches.
constexpr std::chrono::microseconds kIdleWatch{100};

// What the queue's thread and the handle share. The thread holds it until it ends, so the handle may go away at
// any time, from any thread, without waiting for the thread.
struct QueueState {
  QueueState(std::string name, SerialQueue::Priority level) : label(std::move(name)), priority(level) {}

  const std::string label;
  const SerialQueue::Priority priority;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> ready;
  // Equal due times keep the order they were added in.
  std::multimap<SteadyClock::time_point, Job> delayed;
  // Counts every job added, so that the thread can watch for one without the lock.
  std::atomic<std::uint64_t> added{0};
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

void relaxProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Watches for a job added after `seen` for a short while, without the lock; true when one came.
bool jobArrives(const QueueState& state, std::uint64_t seen) {
  const SteadyClock::time_point until = SteadyClock::now() + kIdleWatch;
  do {
    for (int i = 0; i < 64; ++i) {
      if (state.added.load(std::memory_order_relaxed) != seen) return true;
      relaxProcessor();
    }
  } while (SteadyClock::now() < until);
  return false;
}

// Takes the next job, waiting for one; returns false when the queue is released and nothing is left to run.
bool takeNextJob(QueueState& state, std::unique_lock<std::mutex>& lock, Job& job) {
  bool watched = false;
  for (;;) {
    promoteDueJobs(state, SteadyClock::now());
    if (!state.ready.empty()) {
      job = std::move(state.ready.front());
      state.ready.pop_front();
      return true;
    }
    if (state.delayed.empty() && state.released) return false;
    if (!watched) {
      watched = true;
      const std::uint64_t seen = state.added.load(std::memory_order_relaxed);
      lock.unlock();
      const bool arrived = jobArrives(state, seen);
      lock.lock();
      if (arrived) watched = false;
      continue;
    }
    state.sleeping = true;
    if (state.delayed.empty()) {
      state.wake.wait(lock);
    } else {
      state.wake.wait_until(lock, state.delayed.begin()->first);
    }
    state.sleeping = false;
    watched = false;
  }
}

void runQueue(std::shared_ptr<QueueState> state) {
  prepareThread(*state);
  currentQueue = state.get();
  std::unique_lock lock(state->mutex);
  Job job;
  while (takeNextJob(*state, lock, job)) {
    lock.unlock();
    // The job may release the last handle of this queue; `state` keeps what the loop needs.
    runAndDestroy(job, state->label);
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
    state_->ready.push_back(std::move(job));
    state_->added.fetch_add(1, std::memory_order_relaxed);
    startOrWake();
  }

  void asyncAfter(std::chrono::nanoseconds delay, Job job) override {
    auto due = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(delay);
    std::lock_guard lock(state_->mutex);
    state_->delayed.emplace(due, std::move(job));
    state_->added.fetch_add(1, std::memory_order_relaxed);
    startOrWake();
  }

  const std::string& label() const override { return state_->label; }
  bool isCurrent() const override { return currentQueue == state_.get(); }

 private:
  // The thread starts with the first job, so that a queue that is never used costs no thread; a thread that is
  // running or watching for work finds the job without being woken. Called with the lock held.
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

}  // namespace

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
