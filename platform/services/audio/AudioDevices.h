#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/services/ServiceError.h"

namespace tolvo_pdf::macos {

/// The microphone authorisation, numbered as the platform numbers it.
enum class MicrophoneAuthorization : std::int32_t {
  notDetermined = 0,
  restricted = 1,
  denied = 2,
  authorized = 3,
};

enum class AudioSampleFormat : std::uint8_t { float32, other };

struct AudioFormat {
  double sampleRate = 0;
  std::uint32_t channels = 0;
  AudioSampleFormat sampleFormat = AudioSampleFormat::float32;
};

/// One buffer of captured audio, valid only during the tap call that hands it over.
struct AudioInputBuffer {
  AudioFormat format;
  std::uint32_t frameLength = 0;
  std::uint32_t frameCapacity = 0;
  std::uint32_t stride = 0;             ///< floats from one frame of the first channel to the next
  const float* firstChannel = nullptr;  ///< null when the buffer holds no float data
};

/// Errors of the sound server and its streams.
inline constexpr std::string_view kAudioEngineErrorDomain = "TolvoPDFAudioEngine";
enum class AudioEngineCode : std::int64_t {
  unavailable = 1,   ///< no sound server, or it did not answer in time
  noDevice = 2,      ///< no default input or output
  streamFailed = 3,  ///< a stream could not be created or started
};
ServiceError audioEngineFailure(AudioEngineCode code);

/// The default input, opened for one recording: the stand-in for an audio engine with a tap on its input node.
/// Main thread, except where noted. Destroy it only after `stop`, and never from inside the tap.
class AudioInput {
 public:
  /// Called on the device's own thread, one call at a time, with about 100 ms of audio; never on the main thread,
  /// so a stall there does not hold capture up. Returns false when it cannot take the buffer yet (its consumer is
  /// still writing the previous one): the device keeps the audio in its bounded backlog and offers it again, with
  /// what came since, at the next delivery. A backlog that overflows is a configuration change.
  using Tap = std::function<bool(const AudioInputBuffer&)>;
  virtual ~AudioInput() = default;
  /// The input's own format; samples arrive as 32-bit floats at its rate and channels.
  virtual AudioFormat format() const = 0;
  /// Installs the tap and starts capturing.
  virtual Result<void> start(Tap tap) = 0;
  /// Removes the tap and stops; no tap call runs once it returns. Idempotent.
  virtual void stop() = 0;
  /// Called on the main thread when the input's configuration changes: the device failed or went away, the
  /// server went away, or another device became the default. Empty: no more calls.
  virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

/// The default output, opened for one playback at one sample rate: the stand-in for an audio engine with one
/// player node, mono 32-bit floats. Main thread, except where noted.
class AudioOutputStream {
 public:
  /// Called on the device's own thread once the block has been played back.
  using Played = std::function<void()>;
  virtual ~AudioOutputStream() = default;
  /// Queues a block behind the others; it plays once the stream runs.
  virtual Result<void> schedule(std::vector<float> samples, Played played) = 0;
  /// Frames played since the stream was last started; never past what was scheduled.
  virtual std::int64_t renderedFrames() = 0;
  /// Starts the stream paused.
  virtual Result<void> start() = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  /// Stops, drops the blocks not yet played (their `Played` never runs) and resets `renderedFrames`.
  virtual void stop() = 0;
  /// As for `AudioInput`.
  virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

/// The audio devices of the process. The shipped library has only the sound server's; tests install others.
class AudioDevices {
 public:
  virtual ~AudioDevices() = default;
  /// There is no microphone prompt here: the sound server's devices answer `authorized`.
  virtual MicrophoneAuthorization microphoneAuthorization() = 0;
  /// Asks the user for access; `answered` may run on any thread.
  virtual void requestMicrophoneAccess(std::function<void()> answered) = 0;
  /// Blocks briefly (bounded) while the server answers.
  virtual Result<std::unique_ptr<AudioInput>> openInput() = 0;
  virtual Result<std::unique_ptr<AudioOutputStream>> openOutput(std::int64_t sampleRate) = 0;

  /// The process's devices: the sound server's, unless a test installed others.
  static std::shared_ptr<AudioDevices> shared();
  /// Installs a replacement (tests only); null restores the sound server's.
  static void install(std::shared_ptr<AudioDevices> devices);
};

}  // namespace tolvo_pdf::macos
