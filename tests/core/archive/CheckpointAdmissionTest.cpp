/*
 * Drives a CheckpointAdmission through its cycle and checks its state and answers along the way,
 * with no archive involved. A recorded change makes the document dirty, begin hands out a numbered
 * flight, and finish takes that same flight back and tells whether its document is still current,
 * is clean and needs another flight. Retiring the document moves on to the next one, even while a
 * flight is out. Tests that need a counter near its end start from withCounters, whose arguments
 * are the document, change, serial and access counters in that order.
 */
#include "core/archive/session/CheckpointAdmission.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "tests/support/ExpectError.h"

namespace tolvo_pdf::drawing {
namespace {

// One more step from here would wrap an unsigned counter to 0 and bring old numbers back, so this
// is where an operation has to throw.
constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();

TEST(CheckpointAdmission, AdvanceRefusesToWrap) {
  std::uint64_t counter = kLast - 1;
  // The step from kLast - 1 to kLast is still allowed. The next one throws before it writes, so
  // the counter keeps kLast.
  CheckpointAdmission::advance(counter);
  EXPECT_EQ(counter, kLast);
  EXPECT_THROW_MESSAGE(CheckpointAdmission::advance(counter), std::overflow_error, "Checkpoint epoch exhausted");
  EXPECT_EQ(counter, kLast);
}

// Every operation that moves a counter refuses at its end and leaves the whole admission as it was.
TEST(CheckpointAdmission, ExhaustedCountersChangeNothing) {
  auto serial = CheckpointAdmission::withCounters(1, 0, kLast, 0);
  EXPECT_THROW_MESSAGE(serial.begin(), std::overflow_error, "Checkpoint epoch exhausted");
  EXPECT_FALSE(serial.active());

  auto intent = CheckpointAdmission::withCounters(1, kLast, 0, 0);
  EXPECT_THROW_MESSAGE(intent.recordChange(), std::overflow_error, "Checkpoint epoch exhausted");
  EXPECT_FALSE(intent.dirty());
  EXPECT_FALSE(intent.pending());

  auto access = CheckpointAdmission::withCounters(1, 0, 0, kLast);
  EXPECT_THROW_MESSAGE(access.setReadable(true), std::overflow_error, "Checkpoint epoch exhausted");
  EXPECT_FALSE(access.readable());

  // Retiring a readable document moves two counters: when the second cannot move, neither does the first.
  auto retiring = CheckpointAdmission::withCounters(1, 0, 0, kLast - 1);
  // This uses up the last step of the access counter, kLast - 1 to kLast. The retire below has to
  // check both counters before it writes either, or the document would become 2 while access could
  // not follow.
  retiring.setReadable(true);
  retiring.recordChange();
  EXPECT_THROW_MESSAGE(retiring.retire(), std::overflow_error, "Checkpoint epoch exhausted");
  EXPECT_EQ(retiring.document(), 1u);
  EXPECT_TRUE(retiring.readable());
  EXPECT_TRUE(retiring.dirty());
}

TEST(CheckpointAdmission, OneFlightAtATimeAndEachFinishedOnce) {
  CheckpointAdmission admission;
  EXPECT_EQ(admission.document(), 1u);
  admission.recordChange();
  auto flight = admission.begin();
  ASSERT_TRUE(flight);
  EXPECT_EQ(*flight, (CheckpointAdmission::Flight{1, 1, 1}));
  EXPECT_FALSE(admission.pending());  // begin takes the pending change with it
  // A second begin while a flight is out is answered with an empty result, not with an exception.
  EXPECT_FALSE(admission.begin());

  // A receipt that differs in its serial alone is refused, and the refusal leaves the real flight
  // active so that it can still be finished.
  auto stranger = *flight;
  stranger.serial = 2;
  EXPECT_THROW_MESSAGE(admission.finish(stranger, true), std::logic_error, "Checkpoint receipt changed");
  EXPECT_TRUE(admission.active());

  auto outcome = admission.finish(*flight, true);
  EXPECT_TRUE(outcome.current);
  EXPECT_TRUE(outcome.clean);
  EXPECT_FALSE(outcome.again);
  EXPECT_FALSE(admission.dirty());
  EXPECT_THROW_MESSAGE(admission.finish(*flight, true), std::logic_error, "Checkpoint receipt changed");
  // Nothing is pending here, yet begin still returns a flight. Its serial moves on to 2, so the
  // receipt of the first flight cannot match it.
  EXPECT_EQ(admission.begin()->serial, 2u);
}

// What a flight learns at its end, for what happened while it ran.
TEST(CheckpointAdmission, FinishTable) {
  struct Case {
    const char* name;
    bool changeDuring;
    bool retireDuring;
    bool automaticDuring;
    bool requestDuring;
    bool succeeded;
    bool current, clean, again, dirtyAfter;
  };
  // In these rows a follow-up needs a success: a change during the flight gives again when the
  // flight succeeds, and only leaves the document dirty when it fails. A waiting request gives
  // again even though the result is clean.
  const Case cases[] = {
      {"quiet success", false, false, false, false, true, true, true, false, false},
      {"quiet failure keeps the changes dirty", false, false, false, false, false, true, false, false, true},
      {"a change during the flight asks for a follow-up", true, false, false, false, true, true, false, true, true},
      {"a failed flight with a change waits for the next one", true, false, false, false, false, true, false, false,
       true},
      {"an automatic request that the flight already covers", false, false, true, false, true, true, true, false,
       false},
      {"a request waits for the flight", false, false, false, true, true, true, true, true, false},
      {"a waiting request does not make a failure retry", false, false, false, true, false, true, false, false, true},
      {"a closed document finishes as not current", true, true, false, false, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckpointAdmission admission;
    admission.setReadable(true);
    admission.recordChange();
    auto flight = *admission.begin();
    // The change comes before the retirement, so the closed document row also shows that retire
    // drops a change made during the flight: dirty is false afterwards.
    if (c.changeDuring) admission.recordChange();
    if (c.retireDuring) admission.retire();
    if (c.automaticDuring) admission.deferAutomatic();
    if (c.requestDuring) admission.deferRequest();
    auto outcome = admission.finish(flight, c.succeeded);
    EXPECT_EQ(outcome.current, c.current);
    EXPECT_EQ(outcome.clean, c.clean);
    EXPECT_EQ(outcome.again, c.again);
    EXPECT_EQ(admission.dirty(), c.dirtyAfter);
  }
}

TEST(CheckpointAdmission, AutomaticRequestsFollowOnlyNewerChanges) {
  CheckpointAdmission admission;
  admission.recordChange();
  // The flight takes change 1 with it, so an automatic request adds nothing until change 2
  // arrives. A plain deferRequest would wait even without a newer change.
  auto flight = *admission.begin();
  admission.deferAutomatic();
  EXPECT_FALSE(admission.pending());  // the flight already carries every change
  admission.recordChange();
  admission.deferAutomatic();
  EXPECT_TRUE(admission.pending());
  EXPECT_TRUE(admission.finish(flight, true).again);

  CheckpointAdmission closed;
  auto older = *closed.begin();
  closed.retire();
  closed.deferAutomatic();  // the flight belongs to a closed document
  // This flight fails and still reports again, unlike the failed rows of FinishTable, because the
  // request was made after document 2 had replaced the one the flight carries.
  EXPECT_TRUE(closed.finish(older, false).again);
}

TEST(CheckpointAdmission, AccessCounterMovesOnlyWhenReadableChanges) {
  CheckpointAdmission admission;
  // Setting the value that is already there must not move the counter: false at the start leaves
  // 0, and true twice gives 1. An authority pairs the caller's number with this counter, so an
  // idle move would make it unequal to one taken earlier.
  admission.setReadable(false);
  EXPECT_EQ(admission.access(), 0u);
  admission.setReadable(true);
  admission.setReadable(true);
  EXPECT_EQ(admission.access(), 1u);
  EXPECT_EQ(admission.authority(7), (CheckpointAdmission::Authority{7, 1}));

  admission.recordChange();
  admission.deferRequest();
  admission.retire();
  EXPECT_EQ(admission.document(), 2u);
  EXPECT_EQ(admission.access(), 2u);
  EXPECT_FALSE(admission.readable());
  EXPECT_FALSE(admission.pending());
  EXPECT_FALSE(admission.dirty());
  admission.retire();  // not readable: the access counter stays
  EXPECT_EQ(admission.document(), 3u);
  EXPECT_EQ(admission.access(), 2u);
}

}  // namespace
}  // namespace tolvo_pdf::drawing
