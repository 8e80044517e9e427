/*
 * Runs small operations through a TPKeyOperation on a serial queue and checks who is admitted, in
 * what order jobs run, and what a caller is told when it is refused, gives up or gets a result.
 * Gate holds the queue's worker inside a job, so a test can fill the queue while it knows what is
 * running. Such tests wait for the start, arrange the other callers, and only then open the gate.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "platform/services/keys/TPKeyOperation.h"

namespace tolvo_pdf::macos {
namespace {

using namespace std::chrono_literals;

constexpr double kLong = 30;  // a deadline that a passing test never reaches

// An operation that reports when it starts and then waits until the test opens its gate.
class Gate {
 public:
  // Captures this, so the Gate must outlive the job. The operation can run once only: a second run
  // would set started_ again, which throws std::future_error. Calls are counted after the gate
  // opens, so the count stays 0 while the worker is held.
  TPKeyOperation::Operation operation(Bytes result = {1}) {
    return [this, result](const TPKeyOperation::Lease&) -> Result<SecretBytes> {
      started_.set_value();
      opened_.wait();
      ++calls;
      return SecretBytes(result);
    };
  }
  void awaitStart() { startedFuture_.wait(); }
  void open() { gate_.set_value(); }
  std::atomic<int> calls{0};

 private:
  std::promise<void> started_;
  // Initialised from started_, so it must be declared after it; opened_ depends on gate_ in the
  // same way.
  std::future<void> startedFuture_ = started_.get_future();
  std::promise<void> gate_;
  std::shared_future<void> opened_ = gate_.get_future().share();
};

bool failedWith(const Result<SecretBytes>& result, TPKeyOperation::Failure failure) {
  return !result.ok() && result.error() == TPKeyOperation::failure(failure);
}

// Polls for the exact count without a limit, so call it just where that count will be reached and
// stay.
void awaitPending(TPKeyOperation& keys, std::size_t count) {
  while (keys.pendingCount() != count) std::this_thread::sleep_for(1ms);
}

TEST(KeyOperation, RefusesATimeoutOutsideItsRangeBeforeQueueing) {
  TPKeyOperation keys(SerialQueue::create("keys"));
  std::atomic<int> calls{0};
  auto count = [&](const TPKeyOperation::Lease&) -> Result<SecretBytes> {
    ++calls;
    return SecretBytes(Bytes{7});
  };
  // 60.000001 lies just past the bound, and 60 is accepted below. NaN needs its own case because
  // every ordered comparison with it is false, so a check that only looked for too small or too
  // large would admit it.
  for (double timeout : {0.0, -1.0, 60.000001, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_THROW((void)keys.perform(timeout, true, count), Error) << timeout;
  EXPECT_EQ(calls, 0);
  auto done = keys.perform(60, true, count);
  ASSERT_TRUE(done);
  EXPECT_EQ(done.value().bytes()[0], 7);
}

TEST(KeyOperation, AdmitsOneRunningAndFourWaitingInOrder) {
  TPKeyOperation keys(SerialQueue::create("keys"));
  Gate gate;
  auto running = std::async(std::launch::async, [&] { return keys.perform(kLong, true, gate.operation()); });
  gate.awaitStart();
  // With false the caller declines to wait behind the held job, so it is told busy although no
  // waiting place is taken yet.
  EXPECT_TRUE(failedWith(keys.perform(kLong, false, gate.operation()), TPKeyOperation::Failure::busy));

  std::mutex orderLock;
  std::vector<int> order;
  std::vector<std::future<Result<SecretBytes>>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(std::async(std::launch::async, [&, i] {
      return keys.perform(kLong, true, [&, i](const TPKeyOperation::Lease&) -> Result<SecretBytes> {
        std::lock_guard lock(orderLock);
        order.push_back(i);
        return SecretBytes(Bytes{static_cast<std::uint8_t>(i)});
      });
    }));
    awaitPending(keys, static_cast<std::size_t>(i + 1));  // queued one after another, so the order is known
  }
  // One running and four waiting is the limit: this caller is refused although it was willing to
  // wait.
  EXPECT_TRUE(failedWith(keys.perform(kLong, true, gate.operation()), TPKeyOperation::Failure::busy));

  gate.open();
  EXPECT_TRUE(running.get());
  for (int i = 0; i < 4; ++i) {
    auto result = waiting[static_cast<std::size_t>(i)].get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value().bytes()[0], i);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  // The two refused calls were given operations of the same gate; a count of 1 shows that neither
  // ran.
  EXPECT_EQ(gate.calls, 1);
}

TEST(KeyOperation, AnAbandonedWaitingJobNeverRuns) {
  TPKeyOperation keys(SerialQueue::create("keys"));
  Gate gate;
  auto running = std::async(std::launch::async, [&] { return keys.perform(kLong, true, gate.operation()); });
  gate.awaitStart();
  std::atomic<int> calls{0};
  auto late = keys.perform(0.05, true, [&](const TPKeyOperation::Lease&) -> Result<SecretBytes> {
    ++calls;
    return SecretBytes(Bytes{1});
  });
  EXPECT_TRUE(failedWith(late, TPKeyOperation::Failure::timedOut));
  // The place is given back at the deadline, while the worker is still held, so a dropped job
  // doesn't keep others out.
  EXPECT_EQ(keys.pendingCount(), 0u);
  gate.open();
  EXPECT_TRUE(running.get());
  // The worker has passed the dropped job: a job queued now runs after it would have.
  EXPECT_TRUE(keys.perform(kLong, true,
                           [](const TPKeyOperation::Lease&) -> Result<SecretBytes> { return SecretBytes(Bytes{2}); }));
  EXPECT_EQ(calls, 0);
}

TEST(KeyOperation, ACallerWhoseDeadlinePassesWhileRunningGetsTimedOutAndTheLeaseSaysSo) {
  TPKeyOperation keys(SerialQueue::create("keys"));
  std::promise<void> started;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<bool> liveAfterDeadline{true};
  auto result = std::async(std::launch::async, [&] {
    return keys.perform(0.05, true, [&](const TPKeyOperation::Lease& lease) -> Result<SecretBytes> {
      started.set_value();
      opened.wait();
      // Read only after the gate opens, and the gate opens only after the caller has been told
      // timedOut, so the deadline is known to have passed.
      liveAfterDeadline = lease.isLive();
      return SecretBytes(Bytes{9});
    });
  });
  started.get_future().wait();
  // Queued behind the running job, which outlives its caller's deadline.
  auto next = std::async(std::launch::async, [&] {
    awaitPending(keys, 0);
    return keys.perform(kLong, true,
                        [](const TPKeyOperation::Lease&) -> Result<SecretBytes> { return SecretBytes(Bytes{3}); });
  });
  EXPECT_TRUE(failedWith(result.get(), TPKeyOperation::Failure::timedOut));
  gate.set_value();
  // This answer also shows that the first job has ended, so liveAfterDeadline is final and the
  // locals that job refers to are no longer in use.
  auto after = next.get();
  ASSERT_TRUE(after);
  EXPECT_EQ(after.value().bytes()[0], 3);
  EXPECT_FALSE(liveAfterDeadline);
}

TEST(KeyOperation, AnOperationsOwnErrorReachesTheCaller) {
  TPKeyOperation keys(SerialQueue::create("keys"));
  auto result = keys.perform(kLong, true,
                             [](const TPKeyOperation::Lease&) -> Result<SecretBytes> { return osStatusError(-25300); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), osStatusError(-25300));
}

TEST(KeyOperation, ManyCallersEachGetOneAnswer) {
  TPKeyOperation keys(SerialQueue::create("keys"));
  std::atomic<int> ran{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 16; ++i) {
    callers.emplace_back([&, i] {
      // Callers 0, 3, 6, 9, 12 and 15 get a very short deadline, and the even ones agree to wait.
      // So caller 0 may time out in the queue, while caller 1 may be refused at once.
      double timeout = i % 3 == 0 ? 0.001 : kLong;
      auto result = keys.perform(timeout, i % 2 == 0, [&](const TPKeyOperation::Lease&) -> Result<SecretBytes> {
        ++ran;
        std::this_thread::sleep_for(200us);
        return SecretBytes(Bytes{1});
      });
      if (result || failedWith(result, TPKeyOperation::Failure::busy) ||
          failedWith(result, TPKeyOperation::Failure::timedOut))
        ++answered;
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(answered, 16);
  EXPECT_LE(ran, 16);
  // An operation whose caller gave up may still be running; one more call runs behind it, so that the queue has
  // let go of `keys` before it is destroyed.
  EXPECT_TRUE(keys.perform(kLong, true,
                           [](const TPKeyOperation::Lease&) -> Result<SecretBytes> { return SecretBytes(Bytes{1}); }));
}

}  // namespace
}  // namespace tolvo_pdf::macos
