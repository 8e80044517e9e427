#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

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
bool takeNextJob(QueueState& state, std::unique_lock<std::mutex>& lock, Job& job) {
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
    startOrWake();
  }

  void asyncAfter(std::chrono::nanoseconds delay, Job job) override {
    auto due = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(delay);
    std::lock_guard lock(state_->mutex);
    state_->delayed.emplace(due, std::move(job));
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
