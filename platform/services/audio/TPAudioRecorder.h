#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/services/audio/AudioDevices.h"
#include "platform/services/audio/TPAudioSpool.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

/// A recording as the capture channel sees it: its outcome once finished, one stop and one cancel reply slot, the
/// way to finish it, and its progress. Everything but `progress` is the main thread's.
class TPAudioRecording {
 public:
  using Outcome = Result<TPAudioMediaReceipt>;
  using StopReply = std::function<void(const Outcome& outcome)>;
  using CancelReply = std::function<void(const Result<void>& outcome)>;
  struct Progress {
    std::int64_t elapsedUs = 0;  ///< microseconds of audio written to the spool
    bool interruptionPending = false;
  };

  virtual ~TPAudioRecording() = default;
  /// The outcome of finishing, once the recording has finished for whatever reason.
  virtual const std::optional<Outcome>& terminal() const = 0;
  virtual bool hasStopReply() const = 0;
  virtual void setStopReply(StopReply reply) = 0;
  virtual bool hasCancelReply() const = 0;
  virtual void setCancelReply(CancelReply reply) = 0;
  /// Ends the recording and finishes its spool; once. The outcome goes to the stop reply, then success to the
  /// cancel reply.
  virtual void finishOnce() = 0;
  /// Read under the recorder's lock; any thread.
  virtual Progress progress() const = 0;
};

/// Records the default input into one encrypted spool as 16-bit mono PCM at the input's own rate, within a byte
/// and a duration limit. Only one recording exists at a time in the process. Capture runs on the device's thread,
/// which only validates, converts and queues; key, spool and file work run on the recording's serial queue
/// "TolvoPDF.audio-capture", so neither a slow disk nor a stalled main thread holds capture up. Anything that goes
/// wrong during a recording (the device's configuration changes, or its backlog overflows because the writes
/// cannot keep up; a buffer is malformed, a write fails, a limit is reached) ends it by itself as interrupted; it is
/// finished exactly once and deletes nothing. At most one buffer is in flight to the writer: the device holds the
/// next one until the writer is done.
class TPAudioRecorder final : public TPAudioRecording, public std::enable_shared_from_this<TPAudioRecorder> {
 public:
  using Completion = std::function<void(Result<std::shared_ptr<TPAudioRecording>> recording)>;
  using Code = AudioMediaCode;

  static constexpr std::uint32_t kMaximumBufferFrames = 32768;
  static constexpr std::uint32_t kMaximumChannels = 32;

  /// Starts recording `identity` into `root`. Main thread only. `usageDescription` is the host's microphone usage
  /// text; without one nothing is recorded. `isCurrent` is asked before the process-wide reservation and again
  /// once the spool exists; `onInterruption` runs at most once; `completion` once, on the main thread, with the
  /// recording or an error (code 1: a precondition, 4: superseded; errors of keys, spool and device unchanged).
  static void start(std::string root, TPAudioIdentity identity, std::int64_t maximumBytes,
                    std::int64_t maximumMicroseconds, const std::string& usageDescription,
                    std::function<bool()> isCurrent, std::function<void()> onInterruption, Completion completion);

  /// Calls back once, on the main thread, with the microphone authorisation: restricted without a usage text.
  static void requestPermission(const std::string& usageDescription,
                                std::function<void(MicrophoneAuthorization)> callback);

  /// One captured sample as 16-bit PCM: non-finite is 0, below -1 is -32767, else min(x, 1) * 32767 rounded half
  /// away from zero.
  static std::int16_t sampleOf(float x);

  const std::optional<Outcome>& terminal() const override { return terminal_; }
  bool hasStopReply() const override { return static_cast<bool>(stopReply_); }
  void setStopReply(StopReply reply) override { stopReply_ = std::move(reply); }
  bool hasCancelReply() const override { return static_cast<bool>(cancelReply_); }
  void setCancelReply(CancelReply reply) override { cancelReply_ = std::move(reply); }
  void finishOnce() override;
  Progress progress() const override;

  /// Ends the recording as interrupted. Main thread.
  void interrupt();
  /// Takes one input buffer. The device's thread. False while the previous buffer is still being written: the
  /// device keeps this one and offers it again, so a slow disk delays the writes instead of ending the recording.
  bool receive(const AudioInputBuffer& buffer);

  ~TPAudioRecorder() override;

 private:
  struct Start;
  TPAudioRecorder(std::unique_ptr<AudioInput> engine, std::shared_ptr<SerialQueue> worker, std::int64_t sampleRate,
                  std::int64_t maximumFrames, std::function<void()> onInterruption);

  static void prepared(const std::shared_ptr<Start>& start, Result<std::unique_ptr<TPAudioSpool>> spool);
  void write(const Bytes& pcm, std::int64_t take, bool limitReached);
  void reportInterruption();
  void interruptSoon();

  std::unique_ptr<AudioInput> engine_;
  std::shared_ptr<SerialQueue> worker_;
  const std::int64_t sampleRate_;
  const std::int64_t maximumFrames_;

  mutable std::mutex lock_;
  bool accepting_ = false;
  bool pending_ = false;
  std::int64_t admitted_ = 0;
  std::int64_t elapsed_ = 0;
  bool interruptionPending_ = false;

  std::unique_ptr<TPAudioSpool> spool_;  // the worker's, but for one store on the main thread before capture

  // Main thread only.
  bool observing_ = false;
  bool stopping_ = false;
  std::optional<Outcome> terminal_;
  StopReply stopReply_;
  CancelReply cancelReply_;
  bool interrupted_ = false;
  std::function<void()> onInterruption_;
};

}  // namespace tolvo_pdf::macos
