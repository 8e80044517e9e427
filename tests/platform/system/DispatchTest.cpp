#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {
namespace {

using namespace std::chrono_literals;

// Long enough for any machine; reaching it means the awaited job never ran.
constexpr auto kHangGuard = 20s;

// Records the thread on which it is destroyed, so a test can see where a job was let go.
class DestroyedOn {
 public:
  explicit DestroyedOn(std::promise<std::thread::id>* where) : where_(where) {}
  DestroyedOn(const DestroyedOn&) = delete;
  DestroyedOn& operator=(const DestroyedOn&) = delete;
  ~DestroyedOn() { where_->set_value(std::this_thread::get_id()); }

 private:
  std::promise<std::thread::id>* where_;
};

template <class T>
T await(std::future<T>& future) {
  if (future.wait_for(kHangGuard) != std::future_status::ready) {
    ADD_FAILURE() << "the job never ran";
    std::abort();
  }
  return future.get();
}

TEST(SerialQueue, RunsJobsInOrderOnOneThreadOtherThanTheCallers) {
  auto queue = SerialQueue::create("order");
  constexpr int kJobs = 5000;
  std::vector<int> seen;
  std::vector<std::thread::id> threads;
  std::promise<void> done;
  for (int i = 0; i < kJobs; ++i) {
    queue->async([&, i] {
      EXPECT_TRUE(queue->isCurrent());
      seen.push_back(i);
      threads.push_back(std::this_thread::get_id());
      if (i == kJobs - 1) done.set_value();
    });
  }
  auto finished = done.get_future();
  await(finished);
  EXPECT_FALSE(queue->isCurrent());
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kJobs));
  for (int i = 0; i < kJobs; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), kJobs);
}

// An idle queue's thread first watches for work, then sleeps: a job added at any moment of that passage, just
// after the last one, near the end of the watch or long after, still runs, and so does a delayed one.
TEST(SerialQueue, JobsAddedWhileTheThreadWatchesOrSleepsAllRun) {
  auto queue = SerialQueue::create("idle");
  const std::chrono::microseconds gaps[] = {0us, 20us, 60us, 95us, 100us, 105us, 140us, 400us, 2000us};
  for (int round = 0; round < 12; ++round) {
    for (std::chrono::microseconds gap : gaps) {
      std::this_thread::sleep_for(gap);
      std::promise<void> ran;
      auto finished = ran.get_future();
      if (round % 3 == 2) {
        queue->asyncAfter(50us, [&] { ran.set_value(); });
      } else {
        queue->async([&] { ran.set_value(); });
      }
      await(finished);
    }
  }
}

TEST(SerialQueue, UtilityQueuesRunBelowNormalPriority) {
  auto niceOf = [](SerialQueue::Priority priority) {
    auto queue = SerialQueue::create("priority", priority);
    std::promise<int> nice;
    queue->async([&] { nice.set_value(getpriority(PRIO_PROCESS, gettid())); });
    auto value = nice.get_future();
    return await(value);
  };
  int normal = niceOf(SerialQueue::Priority::normal);
  EXPECT_EQ(normal, getpriority(PRIO_PROCESS, gettid()));
  if (normal < 19) {
    EXPECT_GT(niceOf(SerialQueue::Priority::utility), normal);
  }
}

// The late job is added first and falls due 40 ms after the early ones. A run in which adding them took that long
// (a stalled machine) proves nothing about their order and is tried again.
TEST(SerialQueue, DelayedJobsJoinTheQueueWhenTheyFallDue) {
  for (;;) {
    auto queue = SerialQueue::create("delays");
    std::mutex mutex;
    std::vector<std::string> seen;
    std::promise<void> done;
    auto record = [&](std::string name) {
      std::lock_guard lock(mutex);
      seen.push_back(std::move(name));
      if (seen.size() == 4) done.set_value();
    };
    // The queue's thread waits until every job is added: the immediate one is then ready before any delayed one
    // can fall due.
    std::promise<void> gate;
    queue->async([opened = gate.get_future().share()] { opened.wait(); });
    auto before = std::chrono::steady_clock::now();
    queue->asyncAfter(60ms, [&] { record("late"); });
    queue->asyncAfter(20ms, [&] { record("early"); });
    queue->asyncAfter(20ms, [&] { record("early, added second"); });
    bool inTime = std::chrono::steady_clock::now() - before < 40ms;
    queue->async([&] { record("now"); });
    gate.set_value();
    auto finished = done.get_future();
    await(finished);
    if (!inTime) continue;
    EXPECT_EQ(seen, (std::vector<std::string>{"now", "early", "early, added second", "late"}));
    break;
  }
}

TEST(SerialQueue, PendingJobsRunAfterTheLastHandleGoes) {
  std::atomic<int> ran = 0;
  std::promise<void> done;
  {
    auto queue = SerialQueue::create("released");
    queue->async([] { std::this_thread::sleep_for(10ms); });
    for (int i = 0; i < 100; ++i) queue->async([&] { ++ran; });
    queue->asyncAfter(30ms, [&] { done.set_value(); });
  }
  auto finished = done.get_future();
  await(finished);
  EXPECT_EQ(ran.load(), 100);
}

TEST(SerialQueue, SurvivesBeingReleasedFromItsOwnJob) {
  // First the queue's last reference goes inside the job that holds it; then with the job that holds it, which is
  // destroyed on the queue's thread after it ran.
  for (bool releaseInsideJob : {true, false}) {
    SCOPED_TRACE(releaseInsideJob ? "released inside the job" : "released with the job");
    std::promise<std::thread::id> ranOn;
    std::promise<std::thread::id> destroyedOn;
    std::promise<void> afterRelease;
    auto queue = SerialQueue::create("self");
    auto marker = std::make_shared<DestroyedOn>(&destroyedOn);
    queue->async([self = queue, marker, &ranOn, releaseInsideJob]() mutable {
      ranOn.set_value(std::this_thread::get_id());
      if (releaseInsideJob) self.reset();
    });
    // Added before the release, so it still runs.
    queue->async([&afterRelease] { afterRelease.set_value(); });
    queue.reset();
    marker.reset();
    auto ran = ranOn.get_future();
    auto destroyed = destroyedOn.get_future();
    auto after = afterRelease.get_future();
    std::thread::id queueThread = await(ran);
    EXPECT_EQ(await(destroyed), queueThread);
    await(after);
  }
}

TEST(SerialQueue, DestroysEachJobOnItsOwnThreadEvenWhenItThrows) {
  auto queue = SerialQueue::create("destroy");
  std::promise<std::thread::id> ranOn;
  std::promise<std::thread::id> destroyedOn;
  std::promise<void> next;
  {
    auto marker = std::make_shared<DestroyedOn>(&destroyedOn);
    queue->async([marker, &ranOn] {
      ranOn.set_value(std::this_thread::get_id());
      throw std::runtime_error("a failing job");
    });
  }
  queue->async([&] { next.set_value(); });
  auto ran = ranOn.get_future();
  auto destroyed = destroyedOn.get_future();
  auto nextRan = next.get_future();
  EXPECT_EQ(await(destroyed), await(ran));
  await(nextRan);
}

TEST(SerialQueue, ManyQueuesReleasedFromManyThreads) {
  constexpr int kQueues = 64;
  std::atomic<int> ran = 0;
  std::vector<std::thread> producers;
  std::promise<void> all;
  std::atomic<int> finished = 0;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int q = 0; q < kQueues / 4; ++q) {
        auto queue = SerialQueue::create("many");
        for (int j = 0; j < 20; ++j) queue->async([&, queue] { ++ran; });
        queue->async([&] {
          if (++finished == kQueues) all.set_value();
        });
      }
    });
  }
  for (auto& producer : producers) producer.join();
  auto done = all.get_future();
  await(done);
  EXPECT_EQ(ran.load(), kQueues * 20);
}

// The main queue needs an application object; each test has its own, as the process may hold only one at a time.
class MainQueue : public ::testing::Test {
 protected:
  void startApplication() { application_.emplace(argc_, argv_); }
  void TearDown() override { application_.reset(); }

  // Runs the event loop until `condition` holds.
  template <class Condition>
  void runUntil(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!condition()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the awaited job never ran";
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
  }

  // Runs the event loop for a while, to see that nothing more happens.
  void runFor(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

 private:
  int argc_ = 1;
  char name_[5] = "test";
  char* argv_[2] = {name_, nullptr};
  std::optional<QCoreApplication> application_;
};

TEST_F(MainQueue, JobsAddedBeforeTheApplicationRunInOrderOnceItsLoopRuns) {
  std::vector<int> seen;
  dispatchMain([&] { seen.push_back(1); });
  dispatchMain([&] { seen.push_back(2); });
  startApplication();
  dispatchMain([&] { seen.push_back(3); });
  EXPECT_TRUE(seen.empty());
  runUntil([&] { return seen.size() == 3; });
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainQueue, JobsFromWorkersRunAndAreDestroyedOnTheMainThreadInTheirOrder) {
  startApplication();
  EXPECT_TRUE(isMainThread());
  const auto mainThread = std::this_thread::get_id();
  std::promise<std::thread::id> destroyedOn;
  std::vector<int> seen;
  bool onMain = true;
  auto queue = SerialQueue::create("worker");
  std::promise<bool> workerIsMain;
  queue->async([&] {
    workerIsMain.set_value(isMainThread());
    auto marker = std::make_shared<DestroyedOn>(&destroyedOn);
    for (int i = 0; i < 1000; ++i) {
      dispatchMain([&, i, marker] {
        onMain = onMain && isMainThread() && std::this_thread::get_id() == mainThread;
        seen.push_back(i);
      });
    }
  });
  runUntil([&] { return seen.size() == 1000; });
  auto workerMain = workerIsMain.get_future();
  EXPECT_FALSE(workerMain.get());
  EXPECT_TRUE(onMain);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);
  auto destroyed = destroyedOn.get_future();
  runUntil([&] { return destroyed.wait_for(0s) == std::future_status::ready; });
  EXPECT_EQ(destroyed.get(), mainThread);
}

// As on a serial queue, a run in which adding the two delayed jobs took longer than the 30 ms between their due
// times is tried again.
TEST_F(MainQueue, ExceptionsStayInTheirJobAndDelayedJobsComeInDueOrder) {
  startApplication();
  for (;;) {
    std::vector<std::string> seen;
    auto before = std::chrono::steady_clock::now();
    dispatchMainAfter(40ms, [&] { seen.push_back("late"); });
    dispatchMainAfter(10ms, [&] { seen.push_back("early"); });
    bool inTime = std::chrono::steady_clock::now() - before < 30ms;
    dispatchMain([] { throw std::runtime_error("a failing job"); });
    dispatchMain([&] { seen.push_back("now"); });
    runUntil([&] { return seen.size() == 3; });
    if (!inTime) continue;
    EXPECT_EQ(seen, (std::vector<std::string>{"now", "early", "late"}));
    break;
  }
}

TEST_F(MainQueue, JobsLeftWhenTheApplicationGoesWaitForTheNextOne) {
  bool ran = false;
  startApplication();
  TearDown();
  dispatchMain([&] { ran = true; });
  startApplication();
  runUntil([&] { return ran; });
}

// What queues of the application's end share with the test; jobs that outlive it keep it alive.
struct Ending {
  std::atomic<bool> stop = false;
  std::atomic<int> conversions = 0;
  std::atomic<int> running = 0;
};

// The thread sanitizer cannot see how Qt's pool hands work between its own threads: there a job only takes its time.
#if defined(__SANITIZE_THREAD__)
constexpr bool kConvertImages = false;
#else
constexpr bool kConvertImages = true;
#endif

// Converts an image, which Qt splits over the application's thread pool, and goes again until told to stop.
void convertAgainAndAgain(const std::shared_ptr<SerialQueue>& queue, const std::shared_ptr<Ending>& ending) {
  queue->async([queue, ending] {
    if (ending->stop) return;
    ++ending->running;
    if (kConvertImages) {
      QImage source(512, 512, QImage::Format_ARGB32);
      source.fill(0x80402010);
      if (source.convertToFormat(QImage::Format_RGB888).isNull()) ADD_FAILURE() << "no conversion";
    } else {
      std::this_thread::sleep_for(1ms);
    }
    ++ending->conversions;
    --ending->running;
    convertAgainAndAgain(queue, ending);
  });
}

// As the application object goes, Qt destroys the thread pool that image conversions use: a queue's job that
// converts an image at that moment starts a thread through a pool already gone and the process crashes. The end
// waits for the jobs running then; the jobs added while it existed wait for the next one.
TEST_F(MainQueue, TheApplicationsEndWaitsForTheJobsRunningThenAndHoldsTheRest) {
  startApplication();
  auto ending = std::make_shared<Ending>();
  std::vector<std::shared_ptr<SerialQueue>> queues;
  for (int i = 0; i < 4; ++i) convertAgainAndAgain(queues.emplace_back(SerialQueue::create("converting")), ending);
  for (auto deadline = std::chrono::steady_clock::now() + kHangGuard; ending->conversions < 200;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the queues never converted";
    std::this_thread::sleep_for(1ms);
  }
  TearDown();
  EXPECT_EQ(ending->running.load(), 0) << "the application object went while a job ran";
  const int held = ending->conversions;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ending->conversions.load(), held) << "a job ran without an application object";

  // Another application object: the held jobs go on.
  startApplication();
  for (auto deadline = std::chrono::steady_clock::now() + kHangGuard; ending->conversions < held + 100;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the held jobs never ran";
    std::this_thread::sleep_for(1ms);
  }
  ending->stop = true;
}

TEST_F(MainQueue, JobsAddedWithoutAnApplicationRunAfterOneHasGone) {
  startApplication();
  TearDown();
  auto queue = SerialQueue::create("after");
  std::promise<void> ran;
  queue->async([&] { ran.set_value(); });
  auto done = ran.get_future();
  await(done);
}

TEST_F(MainQueue, SingleShotTimerFiresOnceAndAnInvalidatedOneNever) {
  startApplication();
  int fired = 0;
  bool cancelledFired = false;
  auto once = MainTimer::schedule(5ms, false, [&] { ++fired; });
  auto cancelled = MainTimer::schedule(5ms, false, [&] { cancelledFired = true; });
  auto dropped = MainTimer::schedule(5ms, false, [&] { cancelledFired = true; });
  cancelled->invalidate();
  dropped.reset();
  EXPECT_FALSE(cancelled->isValid());
  EXPECT_TRUE(once->isValid());
  runUntil([&] { return fired == 1; });
  EXPECT_FALSE(once->isValid());
  runFor(50ms);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(cancelledFired);
}

TEST_F(MainQueue, RepeatingTimerFiresUntilInvalidatedFromItsOwnFire) {
  startApplication();
  int fired = 0;
  std::unique_ptr<MainTimer> timer;
  timer = MainTimer::schedule(2ms, true, [&] {
    EXPECT_TRUE(isMainThread());
    if (++fired == 3) timer->invalidate();
  });
  runUntil([&] { return fired == 3; });
  runFor(30ms);
  EXPECT_EQ(fired, 3);
}

TEST_F(MainQueue, TimerScheduledAndDroppedOnAWorkerFiresAndDiesOnTheMainThread) {
  startApplication();
  const auto mainThread = std::this_thread::get_id();
  std::promise<std::thread::id> destroyedOn;
  std::atomic<int> fired = 0;
  std::thread::id firedOn;
  std::unique_ptr<MainTimer> timer;
  std::promise<void> scheduled;
  auto queue = SerialQueue::create("timer owner");
  queue->async([&] {
    auto marker = std::make_shared<DestroyedOn>(&destroyedOn);
    timer = MainTimer::schedule(1ms, true, [&, marker] {
      firedOn = std::this_thread::get_id();
      ++fired;
    });
    scheduled.set_value();
  });
  auto ready = scheduled.get_future();
  runUntil([&] { return ready.wait_for(0s) == std::future_status::ready && fired > 0; });
  queue->async([&] { timer.reset(); });
  auto destroyed = destroyedOn.get_future();
  runUntil([&] { return destroyed.wait_for(0s) == std::future_status::ready; });
  EXPECT_EQ(firedOn, mainThread);
  EXPECT_EQ(destroyed.get(), mainThread);
}

}  // namespace
}  // namespace tolvo_pdf::macos
