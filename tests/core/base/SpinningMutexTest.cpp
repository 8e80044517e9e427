/*
 * Runs real threads against SpinningMutex to check that holders never overlap, that waiters get
 * their turn, and that it works with the standard guards and a condition variable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/SpinningMutex.h"

namespace tolvo_pdf {
namespace {

TEST(SpinningMutex, ExcludesAndHandsOverWhetherWaitersSpinOrSleep) {
  // Short holds are met by spinning; holds of a millisecond send the waiters to sleep, and each must be woken.
  for (auto hold : {std::chrono::microseconds(0), std::chrono::microseconds(1000)}) {
    SpinningMutex mutex;
    long counter = 0;
    int inside = 0;
    bool overlapped = false;
    const int rounds = hold.count() ? 20 : 50000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
          std::lock_guard lock(mutex);
          // inside is a plain int guarded by the mutex, so any value but 1 here means that two
          // threads are in at once; the |= keeps that finding to the end.
          overlapped |= ++inside != 1;
          ++counter;
          if (hold.count()) std::this_thread::sleep_for(hold);
          --inside;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, 4L * rounds);
  }
}

TEST(SpinningMutex, WaitsWithAConditionVariable) {
  SpinningMutex mutex;
  // std::condition_variable accepts only std::mutex, hence the _any form.
  std::condition_variable_any ready;
  bool set = false;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(mutex);
    set = true;
    ready.notify_one();
  });
  std::unique_lock lock(mutex);
  // The predicate covers a setter that ran first, whose notification would otherwise be lost.
  ready.wait(lock, [&] { return set; });
  EXPECT_TRUE(set);
  EXPECT_FALSE(mutex.try_lock());
  lock.unlock();
  // This lock has no guard, so it is released by hand.
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
  setter.join();
}

}  // namespace
}  // namespace tolvo_pdf
