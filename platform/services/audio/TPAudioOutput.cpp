/*
 * Plays 16-bit PCM blocks through a device stream that takes floats. schedule converts and queues,
 * start registers for configuration changes and then starts the stream, and stop undoes both. The
 * destructor runs stop too, because the registered handler holds a plain pointer to this object.
 */
#include "platform/services/audio/TPAudioOutput.h"

#include "platform/services/audio/AudioMediaError.h"

namespace tolvo_pdf::macos {
namespace {

constexpr float kSampleScale = 1.0f / 32768.0f;

}  // namespace

Result<std::unique_ptr<TPAudioOutput>> TPAVAudioOutput::make(std::int64_t sampleRate) {
  auto stream = AudioDevices::shared()->openOutput(sampleRate);
  if (!stream) return stream.error();
  return std::unique_ptr<TPAudioOutput>(new TPAVAudioOutput(std::move(stream.value())));
}

TPAVAudioOutput::~TPAVAudioOutput() { stop(); }

Result<void> TPAVAudioOutput::schedule(ByteSpan pcm, Played played) {
  if (pcm.empty() || pcm.size() % 2 != 0 || pcm.size() > kMaximumBlockBytes)
    return audioMediaFailure(AudioMediaCode::invalid);
  std::vector<float> samples(pcm.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Low byte first: 00 80 becomes 0x8000, read as -32768 and scaled to -1.0, while ff 7f becomes
    // 32767, just under 1.0.
    auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
    samples[i] = static_cast<float>(sample) * kSampleScale;
  }
  return stream_->schedule(std::move(samples), std::move(played));
}

Result<void> TPAVAudioOutput::start(bool paused) {
  observing_ = std::make_shared<bool>(true);
  stream_->setConfigurationChangeHandler([this, token = std::weak_ptr<bool>(observing_)] {
    // The token goes with the registration, so a change after `stop` reaches nobody.
    if (token.lock() && onInterruption_) onInterruption_();
  });
  if (auto started = stream_->start(); !started) return started;
  // A paused start leaves the stream started but not playing until playNode.
  if (!paused) stream_->play();
  return {};
}

void TPAVAudioOutput::stop() {
  if (observing_) {
    stream_->setConfigurationChangeHandler({});
    observing_.reset();
  }
  stream_->stop();
}

}  // namespace tolvo_pdf::macos
