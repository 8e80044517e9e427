#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/base/Bytes.h"
#include "platform/services/ServiceError.h"
#include "platform/services/audio/AudioDevices.h"

namespace tolvo_pdf::macos {

/// Where a player's blocks go: one output at one sample rate. Main thread, except where noted.
class TPAudioOutput {
 public:
  /// Runs on an audio thread once the block has been played back.
  using Played = std::function<void()>;
  virtual ~TPAudioOutput() = default;
  /// Frames played since the output was last started.
  virtual std::int64_t renderedFrames() = 0;
  /// Queues 16-bit mono little-endian PCM (an even count of 2 to 65536 bytes, else code 1).
  virtual Result<void> schedule(ByteSpan pcm, Played played) = 0;
  virtual Result<void> start(bool paused) = 0;
  virtual void stop() = 0;
  virtual void pauseNode() = 0;
  virtual void playNode() = 0;
  /// Called on the main thread when the audio configuration changes while the output runs. Empty: none.
  virtual void setOnInterruption(std::function<void()> callback) = 0;
};

/// The output over the process's audio devices: mono 32-bit floats at the recording's rate.
class TPAVAudioOutput final : public TPAudioOutput {
 public:
  static constexpr std::size_t kMaximumBlockBytes = 65536;

  static Result<std::unique_ptr<TPAudioOutput>> make(std::int64_t sampleRate);
  ~TPAVAudioOutput() override;

  std::int64_t renderedFrames() override { return stream_->renderedFrames(); }
  Result<void> schedule(ByteSpan pcm, Played played) override;
  Result<void> start(bool paused) override;
  void stop() override;
  void pauseNode() override { stream_->pause(); }
  void playNode() override { stream_->play(); }
  void setOnInterruption(std::function<void()> callback) override { onInterruption_ = std::move(callback); }

 private:
  explicit TPAVAudioOutput(std::unique_ptr<AudioOutputStream> stream) : stream_(std::move(stream)) {}

  std::unique_ptr<AudioOutputStream> stream_;
  std::shared_ptr<bool> observing_;  // the registration for configuration changes, while started
  std::function<void()> onInterruption_;
};

}  // namespace tolvo_pdf::macos
