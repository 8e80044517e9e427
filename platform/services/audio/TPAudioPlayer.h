#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/audio/TPAudioOutput.h"
#include "platform/services/audio/TPAudioReader.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

/// A playback as the playback channel drives it. Main thread only.
class TPAudioPlayback {
 public:
  enum class Phase : std::uint8_t { preparing, playing, paused, seeking, stopping, closed };
  using Completion = std::function<void(const Result<void>& outcome)>;

  virtual ~TPAudioPlayback() = default;
  virtual Phase phase() const = 0;
  virtual bool wasInterrupted() const = 0;
  virtual std::optional<TPAudioMediaReceipt> receipt() const = 0;
  virtual std::int64_t positionMicroseconds() = 0;
  virtual Result<void> pause() = 0;
  virtual Result<void> resume() = 0;
  /// `completion` runs once, on the main thread.
  virtual void seek(std::int64_t microseconds, Completion completion) = 0;
  virtual void stop(Completion completion) = 0;
};

/// The name of a phase, as the channel reports it.
const char* phaseName(TPAudioPlayback::Phase phase);

/// Plays one published recording: prepares it on its serial queue "TolvoPDF.audio-playback" (key, manifest
/// entry, reader, first blocks), then keeps at most two decoded blocks of at most 64 KiB on its output, refilling
/// as each has been played. A starved output, a failed read and a change of the audio configuration interrupt it;
/// it finishes exactly once and answers every request still pending. At most one player exists in the process.
/// Everything but preparation and reads runs on the main thread; decryption and file work never do.
class TPAudioPlayer final : public TPAudioPlayback, public std::enable_shared_from_this<TPAudioPlayer> {
 public:
  using Code = AudioMediaCode;
  using KeyFunction = std::function<Result<SymmetricKey>()>;
  using MakeOutput = std::function<Result<std::unique_ptr<TPAudioOutput>>(std::int64_t sampleRate)>;
  using StartCompletion = std::function<void(Result<std::shared_ptr<TPAudioPlayback>> player)>;

  /// Starts playing `identity` from the audio directory `root` ("metadata" and "media" in it) at
  /// `positionMicroseconds`. `key` runs once on the player's queue. Returns the player, or null when it refused at
  /// once (code 4: another player is active, or `isCurrent` is false), `completion` having run already.
  static std::shared_ptr<TPAudioPlayer> start(std::string root, TPAudioIdentity identity, KeyFunction key,
                                              std::int64_t positionMicroseconds, std::function<bool()> isCurrent,
                                              std::function<void()> onInterruption, MakeOutput makeOutput,
                                              StartCompletion completion);

  Phase phase() const override { return phase_; }
  bool wasInterrupted() const override { return wasInterrupted_; }
  std::optional<TPAudioMediaReceipt> receipt() const override { return receipt_; }
  std::int64_t positionMicroseconds() override;
  Result<void> pause() override;
  Result<void> resume() override;
  void seek(std::int64_t microseconds, Completion completion) override;
  void stop(Completion completion) override;

  /// Ends the playback as interrupted. Main thread.
  void interrupt();

 private:
  struct Prepared {
    TPAudioMediaReceipt receipt;
    std::int64_t startFrame = 0;
    std::vector<Bytes> blocks;
  };

  TPAudioPlayer(std::function<bool()> isCurrent, std::function<void()> onInterruption, MakeOutput makeOutput,
                StartCompletion completion);

  void prepare(const std::string& root, const TPAudioIdentity& identity, const KeyFunction& key,
               std::int64_t positionMicroseconds);
  void goLive(Result<Prepared> prepared);
  Result<void> schedule(const Bytes& block, std::int64_t generation);
  void played(std::int64_t generation);
  void fill();
  void filled(std::int64_t generation, Result<std::optional<Bytes>> block);
  void sought(std::int64_t generation, std::int64_t target, bool wasPlaying, Result<std::vector<Bytes>> blocks);
  Result<void> requireReady();
  Result<void> setNode(bool playing);
  void finish(std::optional<ServiceError> error);
  void attachInterruption();
  std::int64_t rendered();
  std::int64_t currentFrame();
  /// Up to two blocks from `frame` on; worker only.
  Result<std::vector<Bytes>> readBlocks(std::int64_t frame);

  std::shared_ptr<SerialQueue> worker_;
  mutable std::mutex lock_;
  bool revoked_ = false;                   // under lock_
  std::unique_ptr<TPAudioReader> reader_;  // worker only

  // Main thread only.
  std::unique_ptr<TPAudioOutput> output_;
  std::optional<TPAudioMediaReceipt> receipt_;
  std::int64_t generation_ = 0;
  std::int64_t queued_ = 0;
  std::int64_t baseFrame_ = 0;
  std::int64_t scheduledFrames_ = 0;
  std::int64_t decodedFrame_ = 0;
  bool readInFlight_ = false;
  bool stopping_ = false;
  bool terminal_ = false;
  StartCompletion startReply_;
  Completion seekReply_;
  Completion stopReply_;
  std::function<bool()> isCurrent_;
  std::function<void()> onInterruption_;
  MakeOutput makeOutput_;
  Phase phase_ = Phase::preparing;
  bool wasInterrupted_ = false;
  std::int64_t closedPosition_ = 0;
  std::int64_t reportedFrame_ = 0;
};

}  // namespace tolvo_pdf::macos
