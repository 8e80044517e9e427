// Checks run ahead on helper threads: the failure raised is the first in the order the checks were given, whichever
// helper met its failure first.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/base/Error.h"
#include "core/sync/migration/ChecksAhead.h"

namespace tolvo_pdf::drawing::migration {
namespace {

std::string finishing(ChecksAhead& checks) {
  try {
    checks.finish();
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

TEST(ChecksAhead, TheFirstFailureInOrderIsRaisedAfterEveryCheckRan) {
  struct Case {
    std::size_t count;
    std::vector<std::size_t> failing;  ///< the first, the earliest, is slow to fail: later ones fail first in time
    std::string expected;
  } cases[] = {
      {2000, {}, ""},
      {2000, {700, 1500, 1999}, "check 700"},
      {2000, {0, 1}, "check 0"},
      {40, {12, 33}, "check 12"},  // too few for a helper: checked where they are given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::atomic<std::size_t> ran = 0;
    ChecksAhead checks(c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      bool fails = std::find(c.failing.begin(), c.failing.end(), i) != c.failing.end();
      bool slow = !c.failing.empty() && i == c.failing.front();
      checks.add([&ran, i, fails, slow] {
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++ran;
        require(!fails, ("check " + std::to_string(i)).c_str());
      });
    }
    EXPECT_EQ(finishing(checks), c.expected);
    EXPECT_GE(ran.load(), c.failing.empty() ? c.count : c.failing.front() + 1);
  }
}

TEST(ChecksAhead, LeavingUnfinishedStopsTheHelpersAtOnce) {
  std::atomic<std::size_t> ran = 0;
  {
    ChecksAhead checks(5000);
    for (std::size_t i = 0; i < 5000; ++i)
      checks.add([&ran] {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        ++ran;
      });
  }
  // Nothing runs once it is gone: the checks refer to what its owner drops next.
  const std::size_t left = ran.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ran.load(), left);
}

}  // namespace
}  // namespace tolvo_pdf::drawing::migration
