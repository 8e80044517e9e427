#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/services/audio/AudioDevices.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos::testing {

/// A configuration-change handler that a device hands to the main thread; it reaches nobody once replaced.
class ChangeHandler {
 public:
  void set(std::function<void()> handler) {
    std::lock_guard guard(lock_);
    current_ = std::make_shared<std::function<void()>>(std::move(handler));
  }
  /// Any thread.
  void fire() {
    std::weak_ptr<std::function<void()>> weak;
    {
      std::lock_guard guard(lock_);
      weak = current_;
    }
    dispatchMain([weak] {
      if (auto handler = weak.lock(); handler && *handler) (*handler)();
    });
  }

 private:
  std::mutex lock_;
  std::shared_ptr<std::function<void()>> current_;
};

/// A thread that runs `step` every `interval` until stopped; stopping joins it, unless from the thread itself.
class Ticker {
 public:
  ~Ticker() { stop(); }
  void start(std::chrono::microseconds interval, std::function<void()> step) {
    stop();
    running_ = true;
    thread_ = std::thread([this, interval, step = std::move(step)] {
      std::unique_lock guard(lock_);
      while (running_) {
        wake_.wait_for(guard, interval, [&] { return !running_; });
        if (!running_) break;
        guard.unlock();
        step();
        guard.lock();
      }
    });
  }
  void stop() {
    {
      std::lock_guard guard(lock_);
      running_ = false;
    }
    wake_.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool running_ = false;
  std::thread thread_;
};

/// An input that captures noise at 48 kHz in stereo on a thread of its own, with a backlog like the sound
/// server's: a declined buffer is offered again with what came since.
class FakeInput final : public AudioInput {
 public:
  static constexpr std::uint32_t kRate = 48000;
  static constexpr std::uint32_t kChannels = 2;
  static constexpr std::uint32_t kFramesPerTick = 480;
  static constexpr std::size_t kBacklogFrames = 4 * 32768;

  explicit FakeInput(std::shared_ptr<ChangeHandler> changes) : changes_(std::move(changes)) {}
  ~FakeInput() override { stop(); }
  AudioFormat format() const override { return {kRate, kChannels, AudioSampleFormat::float32}; }
  Result<void> start(Tap tap) override {
    ticker_.start(std::chrono::microseconds(2000), [this, tap = std::move(tap), random = std::mt19937(5)]() mutable {
      std::uniform_real_distribution<float> level(-0.9f, 0.9f);
      if (backlog_.size() + kFramesPerTick * kChannels > kBacklogFrames * kChannels) return changes_->fire();
      for (std::uint32_t i = 0; i < kFramesPerTick * kChannels; ++i) backlog_.push_back(level(random));
      AudioInputBuffer buffer;
      buffer.format = format();
      buffer.frameLength = static_cast<std::uint32_t>(std::min<std::size_t>(backlog_.size() / kChannels, 32768));
      buffer.frameCapacity = buffer.frameLength;
      buffer.stride = kChannels;
      buffer.firstChannel = backlog_.data();
      if (tap(buffer))
        backlog_.erase(backlog_.begin(), backlog_.begin() + std::ptrdiff_t{buffer.frameLength} * kChannels);
    });
    return {};
  }
  void stop() override { ticker_.stop(); }
  void setConfigurationChangeHandler(std::function<void()> handler) override { changes_->set(std::move(handler)); }

 private:
  std::shared_ptr<ChangeHandler> changes_;
  std::vector<float> backlog_;  // the ticker's
  Ticker ticker_;
};

/// An output that plays each block a few milliseconds after the one before, on a thread of its own.
class FakeOutput final : public AudioOutputStream {
 public:
  explicit FakeOutput(std::shared_ptr<ChangeHandler> changes) : changes_(std::move(changes)) {}
  ~FakeOutput() override { stop(); }
  Result<void> schedule(std::vector<float> samples, Played played) override {
    std::lock_guard guard(lock_);
    blocks_.push_back({static_cast<std::int64_t>(samples.size()), std::move(played)});
    return {};
  }
  std::int64_t renderedFrames() override {
    std::lock_guard guard(lock_);
    return rendered_;
  }
  Result<void> start() override {
    ticker_.start(std::chrono::microseconds(3000), [this] {
      Played played;
      {
        std::lock_guard guard(lock_);
        if (!playing_ || blocks_.empty()) return;
        rendered_ += blocks_.front().frames;
        played = std::move(blocks_.front().played);
        blocks_.pop_front();
      }
      if (played) played();
    });
    return {};
  }
  void play() override {
    std::lock_guard guard(lock_);
    playing_ = true;
  }
  void pause() override {
    std::lock_guard guard(lock_);
    playing_ = false;
  }
  void stop() override {
    ticker_.stop();
    std::lock_guard guard(lock_);
    blocks_.clear();
    rendered_ = 0;
    playing_ = false;
  }
  void setConfigurationChangeHandler(std::function<void()> handler) override { changes_->set(std::move(handler)); }

 private:
  struct Block {
    std::int64_t frames;
    Played played;
  };
  std::shared_ptr<ChangeHandler> changes_;
  std::mutex lock_;
  std::deque<Block> blocks_;
  std::int64_t rendered_ = 0;
  bool playing_ = false;
  Ticker ticker_;
};

/// Devices whose answers a test sets: the microphone authorisation and its answer to a request (given on another
/// thread), and configuration changes of the input and output opened last.
class FakeAudioDevices final : public AudioDevices {
 public:
  std::atomic<MicrophoneAuthorization> authorization{MicrophoneAuthorization::authorized};
  std::atomic<MicrophoneAuthorization> answer{MicrophoneAuthorization::authorized};

  MicrophoneAuthorization microphoneAuthorization() override { return authorization; }
  void requestMicrophoneAccess(std::function<void()> answered) override {
    std::thread([this, answered = std::move(answered)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      authorization = answer.load();
      answered();
    }).detach();
  }
  Result<std::unique_ptr<AudioInput>> openInput() override {
    return std::unique_ptr<AudioInput>(new FakeInput(inputChanges));
  }
  Result<std::unique_ptr<AudioOutputStream>> openOutput(std::int64_t) override {
    return std::unique_ptr<AudioOutputStream>(new FakeOutput(outputChanges));
  }

  std::shared_ptr<ChangeHandler> inputChanges = std::make_shared<ChangeHandler>();
  std::shared_ptr<ChangeHandler> outputChanges = std::make_shared<ChangeHandler>();
};

}  // namespace tolvo_pdf::macos::testing
