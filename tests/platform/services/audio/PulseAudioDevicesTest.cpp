// The sound server's devices on their own, against the private server's null sink and its monitor.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "../support/TempDirectory.h"
#include "LiveSound.h"
#include "platform/services/audio/PulseAudioDevices.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// The largest difference, in 16-bit steps, that still counts as the same sample when float sound
// is compared with the 16-bit signal.
constexpr int kTolerance = 2;

// Clamping first keeps the result within -32767 to 32767, so the cast cannot overflow. The scale
// is 32767, so a sample stored as 20000 / 32768 comes back as 19999 (20000 * 32767 / 32768 =
// 19999.39), a difference that kTolerance absorbs.
std::int16_t toPcm(float x) { return static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f)); }

// Puts the null sink back before and after each test, because a test may unload it and the next
// one needs it loaded, awake and the default.
class PulseDevices : public ::testing::Test {
 protected:
  PulseDevices() { live_sound::restore(); }
  ~PulseDevices() override { live_sound::restore(); }

  // Pumps the Qt event loop between checks, so work posted to the main thread can run while a test
  // waits. The condition is tested before the deadline; false means 20 seconds passed without it.
  template <class Condition>
  bool runUntil(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
  }
  // Used to show that nothing more happens. It pumps events rather than sleeping, since a late
  // main-thread callback would otherwise stay queued and go unnoticed.
  void runFor(std::chrono::milliseconds duration) {
    auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  std::shared_ptr<AudioDevices> devices_ = makePulseAudioDevices();
  TempDirectory dir_;
};

// What a tap saw.
struct Tapped {
  // Guards every field below: the tap writes them off the main thread while the test polls them.
  std::mutex lock;
  // Holds accepted buffers only, so a declined one that never came again would leave a gap here.
  std::vector<std::int16_t> left;
  int calls = 0;
  int declined = 0;
  bool onMain = false;
  bool oversized = false;
};

TEST_F(PulseDevices, CapturesTheSourceInItsOwnFormatAndKeepsWhatTheTapDeclines) {
  // Four seconds outlast the capture of about half a second; locate() can only find a stretch that
  // lies inside the signal.
  StereoSignal signal = StereoSignal::noise(4 * live_sound::kRate, 3);
  signal.write(dir_ / "signal.raw");
  Playing source(dir_ / "signal.raw");
  auto input = devices_->openInput();
  ASSERT_TRUE(input) << input.error().domain << " " << input.error().code;
  AudioFormat format = input.value()->format();
  EXPECT_EQ(format.sampleRate, live_sound::kRate);
  EXPECT_EQ(format.channels, 2u);
  EXPECT_EQ(format.sampleFormat, AudioSampleFormat::float32);

  // The tap holds its own reference, so the record outlives the test body if a failed ASSERT
  // returns early.
  auto tapped = std::make_shared<Tapped>();
  ASSERT_TRUE(input.value()->start([tapped](const AudioInputBuffer& buffer) {
    std::lock_guard guard(tapped->lock);
    // Counted before the decision: call 3 is declined, and call 4, which brings its sound again,
    // is accepted.
    ++tapped->calls;
    tapped->onMain |= isMainThread();
    tapped->oversized |= buffer.frameLength > 32768 || buffer.frameLength > buffer.frameCapacity;
    // Every third buffer is declined: it must come again, with what followed it, and nothing may be lost.
    if (tapped->calls % 3 == 0) {
      ++tapped->declined;
      return false;
    }
    EXPECT_EQ(buffer.stride, 2u);
    // Samples are interleaved, so the left sample of frame 3 is at index 6 and the right one at
    // index 7.
    for (std::uint32_t i = 0; i < buffer.frameLength; ++i) tapped->left.push_back(toPcm(buffer.firstChannel[2 * i]));
    return true;
  }));
  // Half a second of sound or more, with declined buffers among it.
  ASSERT_TRUE(runUntil([&] {
    std::lock_guard guard(tapped->lock);
    return tapped->left.size() > std::size_t{live_sound::kRate / 2} && tapped->declined > 0;
  }));
  input.value()->stop();
  int calls = 0;
  {
    std::lock_guard guard(tapped->lock);
    calls = tapped->calls;
    EXPECT_FALSE(tapped->onMain);
    EXPECT_FALSE(tapped->oversized);
    EXPECT_GT(tapped->declined, 0);
    EXPECT_GT(tapped->left.size(), std::size_t{live_sound::kRate / 2});
    EXPECT_TRUE(locate(tapped->left, signal.channel(0), kTolerance)) << "capture lost or repeated audio";
  }
  // The lock is free during this wait, so a late tap could run and raise the count instead of
  // blocking.
  runFor(300ms);
  std::lock_guard guard(tapped->lock);
  EXPECT_EQ(tapped->calls, calls) << "the tap ran after stop";
}

TEST_F(PulseDevices, PlaysBlocksInOrderEvenAShortOneAndCountsThemPlayed) {
  StereoSignal noise = StereoSignal::noise(live_sound::kRate, 4);
  std::vector<std::int16_t> mono = noise.channel(0);
  // 10 ms, 100 ms and 300 ms.
  std::vector<std::size_t> sizes{441, 4410, 13230};
  auto output = devices_->openOutput(live_sound::kRate);
  ASSERT_TRUE(output);
  MonitorCapture monitor(dir_ / "played.raw");
  std::mutex lock;
  std::vector<int> order;
  bool playedOnMain = false;
  // The first frame of the next block: 0, 441, 4851, and after the loop the total of 18081.
  std::size_t at = 0;
  for (std::size_t block = 0; block < sizes.size(); ++block) {
    std::vector<float> samples;
    for (std::size_t i = 0; i < sizes[block]; ++i) samples.push_back(static_cast<float>(mono[at + i]) / 32768.0f);
    at += sizes[block];
    // The block number is copied because the loop variable has moved on by the time the callback
    // runs.
    ASSERT_TRUE(output.value()->schedule(std::move(samples), [&, block] {
      std::lock_guard guard(lock);
      order.push_back(static_cast<int>(block));
      playedOnMain |= isMainThread();
    }));
  }
  // Starting must not move the clock; play() does. The 150 ms wait is longer than the first
  // block's 10 ms, so a stream that ran early would show.
  ASSERT_TRUE(output.value()->start());
  runFor(150ms);
  EXPECT_EQ(output.value()->renderedFrames(), 0) << "a corked stream counted frames as played";
  {
    std::lock_guard guard(lock);
    EXPECT_TRUE(order.empty());
  }
  output.value()->play();
  std::int64_t last = 0;
  bool monotonic = true;
  // Each poll also checks that the clock never runs backwards or past the 18081 scheduled frames.
  ASSERT_TRUE(runUntil([&] {
    std::int64_t rendered = output.value()->renderedFrames();
    monotonic &= rendered >= last && rendered <= static_cast<std::int64_t>(at);
    last = rendered;
    std::lock_guard guard(lock);
    return order.size() == sizes.size();
  })) << "a block was never counted as played";
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(output.value()->renderedFrames(), static_cast<std::int64_t>(at));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(playedOnMain);
  // Comes after the last reading of renderedFrames(), which stop() sets back to zero.
  output.value()->stop();
  std::vector<std::int16_t> all(mono.begin(), mono.begin() + static_cast<std::ptrdiff_t>(at));
  StereoSignal played = monitor.stopWhenHeard(all, kTolerance);
  EXPECT_TRUE(locate(all, played.channel(0), kTolerance)) << "the blocks did not come out whole and in order";
  EXPECT_TRUE(locate(all, played.channel(1), kTolerance));
}

TEST_F(PulseDevices, PauseHoldsTheClockAndStopDropsWhatWasNotPlayed) {
  auto output = devices_->openOutput(live_sound::kRate);
  ASSERT_TRUE(output);
  std::atomic<int> played{0};
  // Two seconds in a single block, so it is still unfinished at stop() and its callback must never
  // run.
  ASSERT_TRUE(output.value()->schedule(std::vector<float>(2 * live_sound::kRate, 0.25f), [&] { ++played; }));
  ASSERT_TRUE(output.value()->start());
  output.value()->play();
  // Without this wait the pause could come at frame 0, and a held clock would prove nothing.
  ASSERT_TRUE(runUntil([&] { return output.value()->renderedFrames() > 0; }));
  output.value()->pause();
  std::int64_t held = output.value()->renderedFrames();
  runFor(300ms);
  EXPECT_EQ(output.value()->renderedFrames(), held) << "a paused stream moved on";
  output.value()->play();
  ASSERT_TRUE(runUntil([&] { return output.value()->renderedFrames() > held; }));
  output.value()->stop();
  EXPECT_EQ(output.value()->renderedFrames(), 0);
  runFor(300ms);
  EXPECT_EQ(played, 0) << "a block that was dropped was reported as played";
}

TEST_F(PulseDevices, ADeviceThatGoesAwayIsAConfigurationChangeOnTheMainThread) {
  auto input = devices_->openInput();
  auto output = devices_->openOutput(live_sound::kRate);
  ASSERT_TRUE(input && output);
  int inputChanges = 0, outputChanges = 0;
  bool offMain = false;
  input.value()->setConfigurationChangeHandler([&] {
    ++inputChanges;
    offMain |= !isMainThread();
  });
  output.value()->setConfigurationChangeHandler([&] {
    ++outputChanges;
    offMain |= !isMainThread();
  });
  ASSERT_TRUE(input.value()->start([](const AudioInputBuffer&) { return true; }));
  // One second of silence, so the output still has frames to play when the sink goes after 200 ms.
  ASSERT_TRUE(output.value()->schedule(std::vector<float>(live_sound::kRate, 0.0f), {}));
  ASSERT_TRUE(output.value()->start());
  output.value()->play();
  runFor(200ms);
  EXPECT_EQ(inputChanges + outputChanges, 0);
  live_sound::unplug();
  EXPECT_TRUE(runUntil([&] { return inputChanges > 0 && outputChanges > 0; }));
  // Leaves time for a second notification to arrive, which the exact counts below would catch.
  runFor(200ms);
  EXPECT_EQ(inputChanges, 1);  // one change, however many events the server sends
  EXPECT_EQ(outputChanges, 1);
  EXPECT_FALSE(offMain);
  input.value()->stop();
  output.value()->stop();
}

TEST_F(PulseDevices, WithoutAServerNothingOpensAndNoneIsStarted) {
  const char* server = std::getenv("PULSE_SERVER");
  // Copied before setenv, which may invalidate the pointer from getenv.
  std::string saved = server != nullptr ? server : "";
  ::setenv("PULSE_SERVER", ("unix:" + (dir_ / "no-such-socket")).c_str(), 1);
  auto input = devices_->openInput();
  auto output = devices_->openOutput(live_sound::kRate);
  // Restored ahead of the assertions: a failed ASSERT returns at once, and the fixture's pactl
  // calls and later tests would then look for the missing socket.
  if (saved.empty())
    ::unsetenv("PULSE_SERVER");
  else
    ::setenv("PULSE_SERVER", saved.c_str(), 1);
  ASSERT_FALSE(input);
  ASSERT_FALSE(output);
  EXPECT_EQ(input.error().domain, kAudioEngineErrorDomain);
  EXPECT_EQ(input.error().code, static_cast<std::int64_t>(AudioEngineCode::unavailable));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no-such-socket"));
}

}  // namespace
}  // namespace tolvo_pdf::macos
