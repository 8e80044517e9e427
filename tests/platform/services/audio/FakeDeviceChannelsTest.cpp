// The capture and playback channels over fake devices. Random orders of calls, with configuration changes,
// stray threads and a bridge going away in between: every call is answered exactly once, on the main thread,
// and a cancel always frees the channel.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <random>
#include <set>
#include <thread>

#include "../support/TempDirectory.h"
#include "AudioChannels.h"
#include "AudioFixtures.h"
#include "FakeAudioDevices.h"
#include "core/base/File.h"
#include "platform/services/audio/TPAudioStorage.h"
#include "platform/services/keys/TPArchiveCrypto.h"

namespace tolvo_pdf::macos {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// What became of one call.
struct Answer {
  bool capture = false;
  std::string method;
  int replies = 0;
  bool offMain = false;
  std::string code;  // empty for a value
  FlutterValue value;
};

class FakeDeviceChannels : public ::testing::Test {
 protected:
  FakeDeviceChannels() {
    AudioDevices::install(devices_);
    dataDirectory_ = privateDirectory(dir_.path().string(), "data");
    capture_ = TPAudioBridge::create(dataDirectory_, AudioChannels::kUsage);
    playback_ = TPAudioPlaybackBridge::create(dataDirectory_);
    publishClip();
  }
  ~FakeDeviceChannels() override {
    capture_.reset();
    playback_.reset();
    pump(50ms);
    AudioDevices::install(nullptr);
  }

  // One clip of 1.5 records at the fake output's rate, published in the scope.
  void publishClip() {
    auto key = TPArchiveCrypto::key(owner_, true);
    ASSERT_TRUE(key);
    std::string audio = dataDirectory_ + "/TolvoPDF/audio";
    auto identity = identityOf(scope_, clipId_);
    ASSERT_TRUE(TPAudioSpool::openRoot(audio + "/media", true));
    auto receipt = writeSpool(audio + "/media", identity, key.value(), pcmOf(49152), FakeInput::kRate);
    clipDurationUs_ = receipt.frames * 1'000'000 / receipt.sampleRate;
    TPAudioStorage storage(audio + "/metadata", audio + "/media",
                           [key = key.value()](bool) { return Result<SymmetricKey>(key); });
    std::int64_t length = 2 * receipt.frames + 44;
    auto committed = storage.commit(scope_, {clipId_, clipDurationUs_, length},
                                    manifestOf(scope_, {{clipId_, clipDurationUs_, length}}), 0);
    ASSERT_TRUE(committed && committed.value());
  }

  void pump(std::chrono::milliseconds duration) {
    auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  bool settle() {
    auto deadline = std::chrono::steady_clock::now() + AudioChannels::kHangGuard;
    while (std::any_of(answers_.begin(), answers_.end(), [](const auto& a) { return a->replies == 0; })) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
  }

  std::shared_ptr<Answer> call(FlutterPlugin& bridge, const std::string& method, FlutterValue::Map arguments,
                               bool fromAnotherThread = false) {
    auto answer = std::make_shared<Answer>();
    answer->method = method;
    answers_.push_back(answer);
    FlutterResult result([answer](FlutterReply reply) {
      ++answer->replies;
      if (!isMainThread()) answer->offMain = true;
      if (auto* error = std::get_if<FlutterError>(&reply))
        answer->code = error->code;
      else if (auto* value = std::get_if<FlutterValue>(&reply))
        answer->value = *value;
      else
        answer->code = "notImplemented";
    });
    FlutterMethodCall message{method, FlutterValue(std::move(arguments))};
    if (fromAnotherThread)
      std::thread([&bridge, message, result] { bridge.handleMethodCall(message, result); }).join();
    else
      bridge.handleMethodCall(message, result);
    return answer;
  }
  std::shared_ptr<Answer> capture(const std::string& method, const std::string& id, bool stray = false) {
    FlutterValue::Map arguments{{"requestId", id}};
    if (method == "start") {
      arguments.emplace_back("scope", scope_);
      arguments.emplace_back("maxBytes", std::int64_t{4 * 1048576});
      arguments.emplace_back("maxDurationUs", std::int64_t{600'000'000});
    }
    auto answer = call(*capture_, method, std::move(arguments), stray);
    answer->capture = true;
    return answer;
  }
  std::shared_ptr<Answer> playback(const std::string& method, const std::string& id, std::int64_t position = 0,
                                   bool stray = false) {
    FlutterValue::Map arguments{{"requestId", id}, {"scope", scope_}};
    if (method == "start") arguments.emplace_back("assetId", clipId_);
    if (method == "start" || method == "seek") arguments.emplace_back("positionUs", position);
    return call(*playback_, method, std::move(arguments), stray);
  }
  std::shared_ptr<Answer> settled(std::shared_ptr<Answer> answer) {
    EXPECT_TRUE(settle()) << "a call was never answered";
    return answer;
  }

  /// After the run: each of `ids` cancelled, the channel takes a new capture and a new playback.
  void expectFreedBy(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
      EXPECT_TRUE(settled(capture("cancel", id))->value["closed"].boolValue());
      EXPECT_TRUE(settled(playback("cancel", id))->value["closed"].boolValue());
    }
    std::string fresh = freshAssetId();
    auto started = settled(capture("start", fresh));
    EXPECT_EQ(started->value["phase"].string(), "recording") << started->code;
    EXPECT_TRUE(settled(capture("cancel", fresh))->value["closed"].boolValue());
    auto playing = settled(playback("start", fresh));
    EXPECT_EQ(playing->value["phase"].string(), "playing") << playing->code;
    EXPECT_TRUE(settled(playback("cancel", fresh))->value["closed"].boolValue());
  }

  std::shared_ptr<FakeAudioDevices> devices_ = std::make_shared<FakeAudioDevices>();
  TempDirectory dir_;
  std::string dataDirectory_;
  std::string owner_ = "owner-" + freshAssetId();
  std::string scope_ = scopeFor(owner_);
  std::string clipId_ = freshAssetId();
  std::int64_t clipDurationUs_ = 0;
  std::shared_ptr<TPAudioBridge> capture_;
  std::shared_ptr<TPAudioPlaybackBridge> playback_;
  std::vector<std::shared_ptr<Answer>> answers_;
};

TEST_F(FakeDeviceChannels, InRandomOrdersEveryCallIsAnsweredOnceOnTheMainThreadAndACancelFreesTheChannel) {
  const std::set<std::string> captureCodes{"", "audio_busy", "audio_retired", "audio_cleanup", "audio_unavailable"};
  const std::set<std::string> playbackCodes{
      "", "playback_busy", "playback_retired", "playback_unavailable", "playback_cleanup", "playback_invalid"};
  const char* captureMethods[] = {"start", "status", "stop", "cancel", "permission"};
  const char* playbackMethods[] = {"start", "status", "pause", "resume", "seek", "cancel"};
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Most calls name the latest start that was not refused, some an earlier request; half the starts a new one.
    std::vector<std::string> ids{freshAssetId()};
    std::vector<std::pair<std::shared_ptr<Answer>, std::string>> starts;
    auto live = [&](bool isCapture) {
      for (auto at = starts.rbegin(); at != starts.rend(); ++at)
        if (at->first->capture == isCapture && (at->first->replies == 0 || at->first->code.empty())) return at->second;
      return ids.back();
    };
    auto chooseId = [&](const std::string& method, bool isCapture) {
      if (method == "start" && pick(2) == 0) ids.push_back(freshAssetId());
      if (method == "start") return ids.back();
      return pick(10) < 7 ? live(isCapture) : ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))];
    };
    for (int step = 0; step < 160; ++step) {
      bool stray = pick(8) == 0;
      switch (pick(10)) {
        case 0:
        case 1:
        case 2:
        case 3: {
          std::string method = captureMethods[pick(5)];
          std::string id = chooseId(method, true);
          auto answer = capture(method, id, stray);
          if (method == "start") starts.emplace_back(answer, id);
          break;
        }
        case 4:
        case 5:
        case 6: {
          std::string method = playbackMethods[pick(6)];
          std::string id = chooseId(method, false);
          auto answer = playback(method, id, pick(3) * clipDurationUs_ / 2, stray);
          if (method == "start") starts.emplace_back(answer, id);
          break;
        }
        case 7:
          if (pick(2) == 0)
            devices_->inputChanges->fire();
          else
            devices_->outputChanges->fire();
          break;
        case 8:
          if (pick(6) == 0) {
            // The registration goes away with captures and playbacks in flight; a new one takes over.
            capture_ = TPAudioBridge::create(dataDirectory_, AudioChannels::kUsage);
            playback_ = TPAudioPlaybackBridge::create(dataDirectory_);
          }
          break;
        default: pump(std::chrono::milliseconds(pick(40))); break;
      }
    }
    ASSERT_TRUE(settle()) << "a call was never answered";
    pump(20ms);
    for (const auto& answer : answers_) {
      EXPECT_EQ(answer->replies, 1) << answer->method;
      EXPECT_FALSE(answer->offMain) << answer->method;
      const auto& codes = answer->capture ? captureCodes : playbackCodes;
      EXPECT_TRUE(codes.count(answer->code)) << answer->method << " " << answer->code;
    }
    expectFreedBy(ids);
    answers_.clear();
  }
}

TEST_F(FakeDeviceChannels, PermissionFollowsTheDevicesAndTheUsageText) {
  struct Case {
    MicrophoneAuthorization status;
    MicrophoneAuthorization answer;
    const char* usage;
    const char* expected;
  };
  const Case cases[] = {
      {MicrophoneAuthorization::authorized, MicrophoneAuthorization::authorized, "Records notes.", "granted"},
      {MicrophoneAuthorization::denied, MicrophoneAuthorization::denied, "Records notes.", "denied"},
      {MicrophoneAuthorization::restricted, MicrophoneAuthorization::restricted, "Records notes.", "restricted"},
      {MicrophoneAuthorization::notDetermined, MicrophoneAuthorization::authorized, "Records notes.", "granted"},
      {MicrophoneAuthorization::notDetermined, MicrophoneAuthorization::notDetermined, "Records notes.", "restricted"},
      {MicrophoneAuthorization::authorized, MicrophoneAuthorization::authorized, " \n\t", "restricted"},
  };
  for (const Case& c : cases) {
    devices_->authorization = c.status;
    devices_->answer = c.answer;
    capture_ = TPAudioBridge::create(dataDirectory_, c.usage);
    std::string id = freshAssetId();
    auto first = capture("permission", id);
    auto second = capture("permission", id);  // while the first is outstanding, or already answered
    auto answer = settled(first);
    EXPECT_EQ(answer->value["permission"].string(), c.expected) << c.usage;
    if (c.status == MicrophoneAuthorization::notDetermined) {
      EXPECT_EQ(second->code, "audio_busy");
    }
    // Recording needs the permission and the usage text.
    auto started = settled(capture("start", id));
    bool granted = std::string(c.expected) == "granted";
    EXPECT_EQ(started->code, granted ? "" : "audio_unavailable");
    settled(capture("cancel", id));
  }
}

TEST_F(FakeDeviceChannels, AFailedWriteEndsTheRecordingAndStopAnswersAnError) {
  std::string id = freshAssetId();
  ASSERT_EQ(settled(capture("start", id))->value["phase"].string(), "recording");
  auto deadline = std::chrono::steady_clock::now() + AudioChannels::kHangGuard;
  while (settled(capture("status", id))->value["elapsedUs"].integerValue() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    pump(5ms);
  }
  file::injectFault(file::Op::write, 1, EIO);  // the next record the spool writes
  while (settled(capture("status", id))->value["phase"].string() != "closed") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a failed write did not end the recording";
    pump(5ms);
  }
  file::clearFaults();
  EXPECT_TRUE(settled(capture("status", id))->value["interrupted"].boolValue());
  // A spool whose write failed cannot be finished: no receipt, however often it is asked for.
  EXPECT_EQ(settled(capture("stop", id))->code, "audio_unavailable");
  EXPECT_EQ(settled(capture("stop", id))->code, "audio_unavailable");
  EXPECT_EQ(settled(capture("start", freshAssetId()))->code, "audio_busy");
  EXPECT_TRUE(settled(capture("cancel", id))->value["closed"].boolValue());
  std::string next = freshAssetId();
  EXPECT_EQ(settled(capture("start", next))->value["phase"].string(), "recording");
  EXPECT_TRUE(settled(capture("cancel", next))->value["closed"].boolValue());
}

}  // namespace
}  // namespace tolvo_pdf::macos
