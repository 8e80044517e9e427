// The three audio channels on the private sound server: what is recorded from the null sink's monitor is what
// was played into it, and what the playback channel plays comes out of the sink whole.
#include <gtest/gtest.h>

#include <thread>

#include "AudioChannels.h"
#include "LiveSound.h"
#include "platform/services/audio/TPAudioReader.h"
#include "platform/services/keys/TPArchiveCrypto.h"

namespace tolvo_pdf::macos {
namespace {

using namespace std::chrono_literals;
using namespace testing;

constexpr char kCapture[] = "tolvo_pdf/audio";
constexpr char kStore[] = "tolvo_pdf/audio-store";
constexpr char kPlayback[] = "tolvo_pdf/audio-playback";
// Each step of the way (float to 16 bits and back, twice) may move a sample by one.
constexpr int kTolerance = 4;
constexpr std::int64_t kMaximumBytes = 16 * 1048576;

struct Clip {
  std::string id;
  std::int64_t frames = 0;
  std::int64_t durationUs = 0;
  std::int64_t byteLength = 0;
};

class LiveChannels : public ::testing::Test {
 protected:
  LiveChannels() {
    live_sound::restore();
    signalPath_ = channels_.dataDirectory() + "/signal.raw";
    signal_.write(signalPath_);
  }
  ~LiveChannels() override { live_sound::restore(); }

  FlutterValue captureArguments(const std::string& id, FlutterValue::Map extra = {}) {
    FlutterValue::Map map{{"requestId", id}};
    for (auto& entry : extra) map.push_back(std::move(entry));
    return FlutterValue(std::move(map));
  }
  std::shared_ptr<ChannelCall> startRecording(const std::string& id, std::int64_t maxDurationUs = 60'000'000) {
    return channels_.invoke(
        kCapture, "start",
        captureArguments(id, {{"scope", scope_}, {"maxBytes", kMaximumBytes}, {"maxDurationUs", maxDurationUs}}));
  }
  std::shared_ptr<ChannelCall> capture(const std::string& method, const std::string& id) {
    return channels_.invoke(kCapture, method, captureArguments(id));
  }
  /// Stops a recording and reads its receipt.
  Clip stop(const std::string& id, bool interrupted = false) {
    auto stopped = capture("stop", id);
    EXPECT_EQ(stopped->code(), "") << stopped->message();
    EXPECT_EQ((*stopped)["interrupted"].boolValue(), interrupted);
    Clip clip{id, 0, (*stopped)["durationUs"].integerValue(), (*stopped)["byteLength"].integerValue()};
    clip.frames = (clip.byteLength - 44) / 2;
    EXPECT_EQ((*stopped)["assetId"].string(), id);
    EXPECT_EQ((*stopped)["phase"].string(), "closed");
    EXPECT_EQ(clip.durationUs, clip.frames * 1'000'000 / live_sound::kRate);
    return clip;
  }
  /// Runs until the recording `id` holds at least `us` microseconds of sound.
  void awaitRecorded(const std::string& id, std::int64_t us) {
    channels_.runUntil([&] { return (*capture("status", id))["elapsedUs"].integerValue() >= us; });
  }
  /// Records at least `us` microseconds of the signal that plays into the sink.
  Clip record(std::int64_t us) {
    std::string id = freshAssetId();
    auto started = startRecording(id);
    EXPECT_EQ((*started)["phase"].string(), "recording") << started->code();
    awaitRecorded(id, us);
    return stop(id);
  }

  /// The PCM of a recording, as the reader hands it to the player.
  std::vector<std::int16_t> recorded(const Clip& clip) {
    auto key = TPArchiveCrypto::key(owner_, false);
    EXPECT_TRUE(key);
    auto reader = TPAudioReader::open(channels_.mediaDirectory(), identityOf(scope_, clip.id), key.value(),
                                      {clip.id, clip.durationUs, clip.byteLength}, [] { return true; });
    EXPECT_TRUE(reader) << reader.error().domain << " " << reader.error().code;
    std::vector<std::int16_t> pcm;
    while (auto block = reader.value()->nextPCM()) {
      if (!block.value()) break;
      const Bytes& bytes = *block.value();
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        pcm.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8)));
    }
    EXPECT_EQ(static_cast<std::int64_t>(pcm.size()), clip.frames);
    return pcm;
  }
  /// The recording is one stretch of the signal's left channel, and nothing of its right.
  void expectLeftChannel(const std::vector<std::int16_t>& pcm) {
    EXPECT_TRUE(locate(pcm, signal_.channel(0), kTolerance)) << "not a whole stretch of the left channel";
    EXPECT_FALSE(locate(pcm, signal_.channel(1), kTolerance));
  }

  void publish(const std::vector<Clip>& clips) {
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> entries;
    for (const Clip& clip : clips) entries.emplace_back(clip.id, clip.durationUs, clip.byteLength);
    const Clip& added = clips.back();
    auto committed = channels_.invoke(
        kStore, "commit",
        mapOf({{"requestId", freshAssetId()},
               {"scope", scope_},
               {"asset", mapOf({{"id", added.id}, {"durationUs", added.durationUs}, {"byteLength", added.byteLength}})},
               {"metadata", FlutterValue::bytes(manifestOf(scope_, entries))},
               {"expectedRevision", static_cast<std::int64_t>(clips.size() - 1)}}));
    ASSERT_EQ(committed->code(), "");
    EXPECT_TRUE((*committed)["committed"].boolValue());
  }

  FlutterValue playbackArguments(const std::string& id, FlutterValue::Map extra = {}) {
    FlutterValue::Map map{{"requestId", id}, {"scope", scope_}};
    for (auto& entry : extra) map.push_back(std::move(entry));
    return FlutterValue(std::move(map));
  }
  std::shared_ptr<ChannelCall> play(const std::string& id, const Clip& clip, std::int64_t positionUs = 0) {
    return channels_.invoke(kPlayback, "start",
                            playbackArguments(id, {{"assetId", clip.id}, {"positionUs", positionUs}}));
  }
  std::shared_ptr<ChannelCall> playback(const std::string& method, const std::string& id,
                                        FlutterValue::Map extra = {}) {
    return channels_.invoke(kPlayback, method, playbackArguments(id, std::move(extra)));
  }
  /// Waits for a playback to close by itself and returns its last status.
  std::shared_ptr<ChannelCall> awaitClosed(const std::string& id) {
    std::shared_ptr<ChannelCall> status;
    channels_.runUntil([&] {
      status = playback("status", id);
      return (*status)["phase"].string() == "closed";
    });
    return status;
  }

  AudioChannels channels_;
  std::string owner_ = "owner-" + freshAssetId();
  std::string scope_ = scopeFor(owner_);
  // Eight seconds of the signal: more than any recording here takes.
  StereoSignal signal_ = StereoSignal::noise(8 * live_sound::kRate, 7);
  std::string signalPath_;
};

TEST_F(LiveChannels, RecordsTheLeftChannelAndPlaysItBackWhole) {
  Clip clip;
  {
    Playing source(signalPath_);  // the signal is under way before the recording starts
    std::string id = freshAssetId();
    auto started = startRecording(id);
    ASSERT_EQ((*started)["phase"].string(), "recording") << started->code();
    awaitRecorded(id, 1'600'000);
    auto status = capture("status", id);
    EXPECT_EQ((*status)["phase"].string(), "recording");
    EXPECT_GT((*status)["elapsedUs"].integerValue(), 0);
    EXPECT_FALSE((*status)["interrupted"].boolValue());
    clip = stop(id);
    Clip again = stop(id);  // the same receipt, again
    EXPECT_EQ(again.byteLength, clip.byteLength);
  }
  // Three records or more: the reader's and the player's refills are both exercised.
  ASSERT_GT(clip.frames, 2 * 32768);
  auto pcm = recorded(clip);
  expectLeftChannel(pcm);
  publish({clip});

  MonitorCapture monitor(channels_.dataDirectory() + "/played.raw");
  std::string playbackId = freshAssetId();
  auto started = play(playbackId, clip);
  ASSERT_EQ(started->code(), "") << started->message();
  EXPECT_EQ((*started)["phase"].string(), "playing");
  EXPECT_EQ((*started)["durationUs"].integerValue(), clip.durationUs);
  auto closed = awaitClosed(playbackId);
  EXPECT_FALSE((*closed)["interrupted"].boolValue());
  EXPECT_EQ((*closed)["positionUs"].integerValue(), clip.durationUs);
  StereoSignal played = monitor.stopWhenHeard(pcm, kTolerance);
  // Mono comes out on both sides, every sample in order.
  EXPECT_TRUE(locate(pcm, played.channel(0), kTolerance)) << "the playback lost or repeated sound";
  EXPECT_TRUE(locate(pcm, played.channel(1), kTolerance));
  // Ended by itself, the playback waits for a cancel before the next start.
  EXPECT_EQ(play(freshAssetId(), clip)->code(), "playback_busy");
  EXPECT_TRUE((*playback("cancel", playbackId))["closed"].boolValue());
  auto next = play(freshAssetId(), clip);
  EXPECT_EQ((*next)["phase"].string(), "playing");
}

TEST_F(LiveChannels, PlaysATenMillisecondClip) {
  Clip clip;
  {
    Playing source(signalPath_);
    std::string id = freshAssetId();
    ASSERT_EQ((*startRecording(id, 10'000))["phase"].string(), "recording");
    // The limit ends the recording by itself, as an interruption that still waits for its stop.
    channels_.runUntil([&] { return (*capture("status", id))["phase"].string() == "closed"; });
    EXPECT_TRUE((*capture("status", id))["interrupted"].boolValue());
    clip = stop(id, true);
  }
  ASSERT_EQ(clip.frames, live_sound::kRate / 100);
  EXPECT_EQ(clip.durationUs, 10'000);
  auto pcm = recorded(clip);
  expectLeftChannel(pcm);
  publish({clip});

  MonitorCapture monitor(channels_.dataDirectory() + "/played.raw");
  std::string id = freshAssetId();
  ASSERT_EQ((*play(id, clip))["phase"].string(), "playing");
  auto closed = awaitClosed(id);
  EXPECT_FALSE((*closed)["interrupted"].boolValue());
  EXPECT_EQ((*closed)["positionUs"].integerValue(), clip.durationUs);
  EXPECT_TRUE(locate(pcm, monitor.stopWhenHeard(pcm, kTolerance).channel(0), kTolerance))
      << "the short clip never played";
}

TEST_F(LiveChannels, PausesResumesAndSeeks) {
  Clip clip;
  {
    Playing source(signalPath_);
    clip = record(2'000'000);
  }
  auto pcm = recorded(clip);
  publish({clip});

  MonitorCapture monitor(channels_.dataDirectory() + "/played.raw");
  std::string id = freshAssetId();
  ASSERT_EQ((*play(id, clip))["phase"].string(), "playing");
  channels_.runUntil([&] { return (*playback("status", id))["positionUs"].integerValue() > 0; });
  auto paused = playback("pause", id);
  EXPECT_EQ((*paused)["phase"].string(), "paused");
  std::int64_t held = (*paused)["positionUs"].integerValue();
  EXPECT_GT(held, 0);
  channels_.runFor(300ms);
  EXPECT_EQ((*playback("status", id))["positionUs"].integerValue(), held) << "a paused playback moved on";
  // A seek while paused stays paused, at the target.
  std::int64_t target = clip.durationUs / 2;
  std::int64_t targetFrame = target * live_sound::kRate / 1'000'000;
  std::int64_t targetUs = targetFrame * 1'000'000 / live_sound::kRate;  // the position is counted in frames
  auto sought = playback("seek", id, {{"positionUs", target}});
  EXPECT_EQ((*sought)["phase"].string(), "paused");
  EXPECT_EQ((*sought)["positionUs"].integerValue(), targetUs);
  channels_.runFor(200ms);
  EXPECT_EQ((*playback("status", id))["positionUs"].integerValue(), targetUs) << "a paused playback moved on";
  auto resumed = playback("resume", id);
  EXPECT_EQ((*resumed)["phase"].string(), "playing");
  EXPECT_GE((*resumed)["positionUs"].integerValue(), targetUs);
  auto closed = awaitClosed(id);
  EXPECT_FALSE((*closed)["interrupted"].boolValue());
  EXPECT_EQ((*closed)["positionUs"].integerValue(), clip.durationUs);
  // From the target on, the clip came out whole.
  std::vector<std::int16_t> rest(pcm.begin() + targetFrame, pcm.end());
  EXPECT_TRUE(locate(rest, monitor.stopWhenHeard(rest, kTolerance).channel(0), kTolerance))
      << "the seek lost or repeated sound";
  EXPECT_TRUE((*playback("cancel", id))["closed"].boolValue());

  // A seek to the very end is answered while seeking, at the end, and the playback then closes as at its end.
  std::string last = freshAssetId();
  ASSERT_EQ((*play(last, clip, clip.durationUs / 4))["phase"].string(), "playing");
  auto atEnd = playback("seek", last, {{"positionUs", clip.durationUs}});
  EXPECT_EQ((*atEnd)["phase"].string(), "seeking");
  EXPECT_EQ((*atEnd)["positionUs"].integerValue(), clip.durationUs);
  auto ended = awaitClosed(last);
  EXPECT_FALSE((*ended)["interrupted"].boolValue());
  EXPECT_EQ((*ended)["positionUs"].integerValue(), clip.durationUs);
}

TEST_F(LiveChannels, LosingTheDeviceInterruptsAndKeepsWhatWasRecorded) {
  struct Loss {
    const char* name;
    void (*take)();
  };
  std::vector<Clip> published;
  for (Loss loss : {Loss{"unplugged", &live_sound::unplug}, Loss{"suspended", &live_sound::suspend}}) {
    SCOPED_TRACE(loss.name);
    Clip clip;
    {
      Playing source(signalPath_);
      std::string id = freshAssetId();
      ASSERT_EQ((*startRecording(id))["phase"].string(), "recording");
      // Long enough for the playback below to be under way, well before its end, when the device goes.
      awaitRecorded(id, 1'500'000);
      loss.take();
      channels_.runUntil([&] { return (*capture("status", id))["phase"].string() == "closed"; });
      EXPECT_TRUE((*capture("status", id))["interrupted"].boolValue());
      // The channel stays taken until the interrupted capture is stopped.
      EXPECT_EQ(startRecording(freshAssetId())->code(), "audio_busy");
      clip = stop(id, true);
    }
    ASSERT_GT(clip.frames, 0);
    expectLeftChannel(recorded(clip));
    live_sound::restore();
    published.push_back(clip);
    publish(published);  // the store verifies the whole spool

    std::string id = freshAssetId();
    ASSERT_EQ((*play(id, clip))["phase"].string(), "playing");
    channels_.runUntil([&] { return (*playback("status", id))["positionUs"].integerValue() > 0; });
    loss.take();
    auto closed = awaitClosed(id);
    EXPECT_TRUE((*closed)["interrupted"].boolValue());
    EXPECT_TRUE((*playback("cancel", id))["closed"].boolValue());
    live_sound::restore();
  }
}

TEST_F(LiveChannels, AStalledMainThreadDoesNotEndARecording) {
  Playing source(signalPath_);
  std::string id = freshAssetId();
  ASSERT_EQ((*startRecording(id))["phase"].string(), "recording");
  channels_.runFor(300ms);
  std::this_thread::sleep_for(1s);  // the main thread answers nothing for a second
  channels_.runFor(300ms);
  auto status = capture("status", id);
  EXPECT_EQ((*status)["phase"].string(), "recording");
  EXPECT_FALSE((*status)["interrupted"].boolValue());
  Clip clip = stop(id);
  EXPECT_GT(clip.durationUs, 1'000'000);
  // The second in which the main thread slept is in the recording, without a gap.
  expectLeftChannel(recorded(clip));
}

}  // namespace
}  // namespace tolvo_pdf::macos
