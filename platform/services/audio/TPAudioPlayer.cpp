/*
 * Plays one sealed recording at a time by moving blocks from a reader on a worker queue to an
 * output on the main thread. prepare opens the recording and reads the first blocks, goLive starts
 * the output, and from then on a played block leads to fill, filled and schedule until the frames
 * run out. seek restarts this cycle under a new generation_, so that callbacks of the old one are
 * ignored. A started player ends through finish, which closes the reader on the worker and then
 * answers the replies still open.
 */
#include "platform/services/audio/TPAudioPlayer.h"

#include <algorithm>
#include <cstdlib>

#include "platform/services/audio/TPAudioStorage.h"

namespace tolvo_pdf::macos {
namespace {

using Code = AudioMediaCode;
using Phase = TPAudioPlayback::Phase;

constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
constexpr std::int64_t kMaximumQueued = 2;
// Must not exceed kMaximumQueued: schedule refuses a third block with busy, and goLive and sought
// pass on all the blocks of one read.
constexpr std::size_t kBlocksAhead = 2;
constexpr char kPlaybackQueue[] = "TolvoPDF.audio-playback";

// The one player that is preparing or playing. Main thread only.
std::shared_ptr<TPAudioPlayer> active;

ServiceError fail(Code code) { return audioMediaFailure(code); }

void requireMainThread() {
  if (!isMainThread()) std::abort();
}

std::int64_t durationOf(const TPAudioMediaReceipt& receipt) {
  return receipt.frames * kMicrosecondsPerSecond / receipt.sampleRate;
}

}  // namespace

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::preparing: return "preparing";
    case Phase::playing: return "playing";
    case Phase::paused: return "paused";
    case Phase::seeking: return "seeking";
    case Phase::stopping: return "stopping";
    case Phase::closed: return "closed";
  }
  return "closed";
}

TPAudioPlayer::TPAudioPlayer(std::function<bool()> isCurrent, std::function<void()> onInterruption,
                             MakeOutput makeOutput, StartCompletion completion)
    : worker_(SerialQueue::create(kPlaybackQueue)),
      startReply_(std::move(completion)),
      isCurrent_(std::move(isCurrent)),
      onInterruption_(std::move(onInterruption)),
      makeOutput_(std::move(makeOutput)) {}

std::shared_ptr<TPAudioPlayer> TPAudioPlayer::start(std::string root, TPAudioIdentity identity, KeyFunction key,
                                                    std::int64_t positionMicroseconds, std::function<bool()> isCurrent,
                                                    std::function<void()> onInterruption, MakeOutput makeOutput,
                                                    StartCompletion completion) {
  requireMainThread();
  if (active || !isCurrent()) {
    completion(fail(Code::busy));
    return nullptr;
  }
  std::shared_ptr<TPAudioPlayer> player(
      new TPAudioPlayer(std::move(isCurrent), std::move(onInterruption), std::move(makeOutput), std::move(completion)));
  // This reference is given up only in the last step of finish, so a failure after this point must
  // reach finish or no further player can start.
  active = player;
  player->worker_->async([player, root = std::move(root), identity = std::move(identity), key = std::move(key),
                          positionMicroseconds] { player->prepare(root, identity, key, positionMicroseconds); });
  return player;
}

// Runs on the worker, which alone uses reader_. The frame count itself is a valid argument, as a
// seek to the end needs it. Near the end the reader may have fewer than two blocks left, and the
// result is then shorter.
Result<std::vector<Bytes>> TPAudioPlayer::readBlocks(std::int64_t frame) {
  if (!reader_) return fail(Code::busy);
  if (frame < 0 || frame > reader_->receipt().frames) return fail(Code::invalid);
  reader_->positionFrames = frame;
  std::vector<Bytes> blocks;
  for (std::size_t i = 0; i < kBlocksAhead; ++i) {
    auto block = reader_->nextPCM();
    if (!block) return block.error();
    if (block.value()) blocks.push_back(std::move(*block.value()));
  }
  return blocks;
}

void TPAudioPlayer::prepare(const std::string& root, const TPAudioIdentity& identity, const KeyFunction& key,
                            std::int64_t positionMicroseconds) {
  auto prepared = [&]() -> Result<Prepared> {
    auto ownerKey = key();
    if (!ownerKey) return ownerKey.error();
    SymmetricKey sealing = ownerKey.value();
    // The key is fetched once; the storage gets a function that hands out that same key whatever
    // its argument.
    TPAudioStorage storage(root + "/metadata", root + "/media",
                           [sealing](bool) { return Result<SymmetricKey>(sealing); });
    auto published = storage.publishedAsset(identity.scope, identity.asset);
    if (!published) return published.error();
    // The reader's predicate is asked on the worker while finish sets revoked_ on the main thread,
    // hence the lock.
    auto reader = TPAudioReader::open(root + "/media", identity, sealing, published.value(), [this] {
      std::lock_guard guard(lock_);
      return !revoked_;
    });
    if (!reader) return reader.error();
    reader_ = std::move(reader.value());
    TPAudioMediaReceipt receipt = reader_->receipt();
    // At 16000 frames per second, 1500000 microseconds become frame 24000. A start at the very end
    // is refused, whereas a seek may go there.
    std::int64_t startFrame = positionMicroseconds * receipt.sampleRate / kMicrosecondsPerSecond;
    if (positionMicroseconds < 0 || positionMicroseconds >= durationOf(receipt) || startFrame > receipt.frames)
      return fail(Code::invalid);
    auto blocks = readBlocks(startFrame);
    if (!blocks) return blocks.error();
    return Prepared{receipt, startFrame, std::move(blocks.value())};
  }();
  auto carried = std::make_shared<Result<Prepared>>(std::move(prepared));
  dispatchMain([self = shared_from_this(), carried] { self->goLive(std::move(*carried)); });
}

void TPAudioPlayer::attachInterruption() {
  // Weak, since the player owns the output and a strong reference would form a cycle.
  output_->setOnInterruption([weak = weak_from_this()] {
    if (auto alive = weak.lock()) alive->interrupt();
  });
}

void TPAudioPlayer::goLive(Result<Prepared> prepared) {
  if (stopping_) return;  // finishing answers the start
  if (!isCurrent_()) return finish(fail(Code::busy));
  if (!prepared) return finish(prepared.error());
  const Prepared& ready = prepared.value();
  baseFrame_ = reportedFrame_ = decodedFrame_ = ready.startFrame;
  receipt_ = ready.receipt;
  auto output = makeOutput_(ready.receipt.sampleRate);
  if (!output) return finish(output.error());
  output_ = std::move(output.value());
  attachInterruption();
  for (const Bytes& block : ready.blocks)
    if (auto scheduled = schedule(block, generation_); !scheduled) return finish(scheduled.error());
  if (!isCurrent_() || stopping_) return finish(fail(Code::busy));
  if (auto started = output_->start(false); !started) return finish(started.error());
  // The calls above run code outside this class, so the state is tested again after them. If
  // stopping_ is set, finish has taken over and answers the start.
  if (stopping_ || terminal_) return;
  if (!isCurrent_()) return finish(fail(Code::busy));
  phase_ = Phase::playing;
  if (auto reply = std::exchange(startReply_, nullptr)) reply(std::shared_ptr<TPAudioPlayback>(shared_from_this()));
}

// Counts the block before handing it over: 4096 bytes raise scheduledFrames_ and decodedFrame_ by
// 2048. The callback arrives on an audio thread and only hops to the main thread, carrying the
// generation the block was queued under.
Result<void> TPAudioPlayer::schedule(const Bytes& block, std::int64_t generation) {
  if (queued_ >= kMaximumQueued) return fail(Code::busy);
  ++queued_;
  auto frames = static_cast<std::int64_t>(block.size() / 2);
  scheduledFrames_ += frames;
  decodedFrame_ += frames;
  if (!output_) return {};
  return output_->schedule(block, [weak = weak_from_this(), generation] {
    dispatchMain([weak, generation] {
      if (auto alive = weak.lock()) alive->played(generation);
    });
  });
}

// With three blocks, the first two are queued at the start. Playing block one triggers the read of
// block three, playing two finds nothing left to read, and playing three leaves queued_ at 0 with
// decodedFrame_ at the frame count: the normal end. Reaching 0 sooner, or with a read outstanding,
// is an interruption.
void TPAudioPlayer::played(std::int64_t generation) {
  if (stopping_ || generation != generation_) return;
  --queued_;
  if (!isCurrent_()) return finish(fail(Code::busy));
  if (queued_ == 0) {
    if (!receipt_ || decodedFrame_ != receipt_->frames || readInFlight_) return interrupt();  // ran dry
    closedPosition_ = decodedFrame_;
    return finish(std::nullopt);
  }
  fill();
}

// One read at a time: readInFlight_ stays set until filled runs, so the block that comes back
// finds a free place in the queue.
void TPAudioPlayer::fill() {
  if (stopping_ || readInFlight_ || queued_ >= kMaximumQueued || !receipt_ || decodedFrame_ >= receipt_->frames) return;
  readInFlight_ = true;
  std::int64_t generation = generation_;
  worker_->async([self = shared_from_this(), generation] {
    auto block = std::make_shared<Result<std::optional<Bytes>>>(
        self->reader_ ? self->reader_->nextPCM() : Result<std::optional<Bytes>>(fail(Code::busy)));
    dispatchMain([self, generation, block] { self->filled(generation, std::move(*block)); });
  });
}

void TPAudioPlayer::filled(std::int64_t generation, Result<std::optional<Bytes>> block) {
  if (stopping_ || generation != generation_) return;
  readInFlight_ = false;
  if (!isCurrent_()) return finish(fail(Code::busy));
  // The output has already played everything it had: the read came too late.
  if (phase_ == Phase::playing && rendered() >= scheduledFrames_) return interrupt();
  // A failed read, or a file that ends before its frame count.
  if (!block || !block.value()) return interrupt();
  if (auto scheduled = schedule(*block.value(), generation); !scheduled) return interrupt();
}

std::int64_t TPAudioPlayer::rendered() { return output_ ? output_->renderedFrames() : 0; }

// The cap keeps the position within the audio handed over: from frame 24000, with 8000 frames
// scheduled and 8300 rendered, it is 32000.
std::int64_t TPAudioPlayer::currentFrame() { return baseFrame_ + std::min(scheduledFrames_, rendered()); }

std::int64_t TPAudioPlayer::positionMicroseconds() {
  requireMainThread();
  if (!receipt_) return 0;
  std::int64_t frame;
  if (!stopping_ && !terminal_) {
    // The reported position does not go back between two calls, even if the output reports less; a
    // seek resets reportedFrame_.
    frame = std::max(std::min(currentFrame(), receipt_->frames), reportedFrame_);
    reportedFrame_ = frame;
  } else {
    frame = closedPosition_;
  }
  return frame * kMicrosecondsPerSecond / receipt_->sampleRate;
}

Result<void> TPAudioPlayer::requireReady() {
  if (stopping_ || terminal_ || !isCurrent_() || (phase_ != Phase::playing && phase_ != Phase::paused) || !output_ ||
      !receipt_)
    return fail(Code::busy);
  return {};
}

Result<void> TPAudioPlayer::setNode(bool playing) {
  requireMainThread();
  if (auto ready = requireReady(); !ready) return ready;
  if (playing)
    output_->playNode();
  else
    output_->pauseNode();
  if (!stopping_ && !terminal_ && isCurrent_()) {
    phase_ = playing ? Phase::playing : Phase::paused;
    return {};
  }
  finish(fail(Code::busy));
  return fail(Code::busy);
}

Result<void> TPAudioPlayer::pause() { return setNode(false); }
Result<void> TPAudioPlayer::resume() { return setNode(true); }

void TPAudioPlayer::seek(std::int64_t microseconds, Completion completion) {
  requireMainThread();
  if (auto ready = requireReady(); !ready) return completion(ready);
  if (!receipt_ || microseconds < 0 || microseconds > durationOf(*receipt_) || seekReply_)
    return completion(fail(Code::invalid));
  bool wasPlaying = phase_ == Phase::playing;
  // The duration is rounded down, so converting it back can miss the end: 16001 frames at 48000
  // per second last 333354 microseconds, which give frame 16000. The end is therefore matched as a
  // case of its own.
  std::int64_t target = microseconds == durationOf(*receipt_)
                            ? receipt_->frames
                            : microseconds * receipt_->sampleRate / kMicrosecondsPerSecond;
  phase_ = Phase::seeking;
  seekReply_ = std::move(completion);
  std::int64_t generation = ++generation_;
  // The blocks the output still held carry the old generation: their completions are ignored.
  output_->stop();
  output_->setOnInterruption({});
  queued_ = 0;
  scheduledFrames_ = 0;
  baseFrame_ = reportedFrame_ = decodedFrame_ = target;
  // The answer to an old read is dropped for its generation and so cannot clear this flag itself.
  readInFlight_ = false;
  // The worker runs its tasks in turn, so a read still under way ends before readBlocks moves the
  // reader.
  worker_->async([self = shared_from_this(), generation, target, wasPlaying] {
    auto blocks = std::make_shared<Result<std::vector<Bytes>>>(self->readBlocks(target));
    dispatchMain([self, generation, target, wasPlaying, blocks] {
      self->sought(generation, target, wasPlaying, std::move(*blocks));
    });
  });
}

void TPAudioPlayer::sought(std::int64_t generation, std::int64_t target, bool wasPlaying,
                           Result<std::vector<Bytes>> blocks) {
  if (stopping_ || generation != generation_) return;
  if (!isCurrent_()) return finish(fail(Code::busy));
  if (!blocks) return finish(blocks.error());
  for (const Bytes& block : blocks.value())
    if (auto scheduled = schedule(block, generation_); !scheduled) return finish(scheduled.error());
  if (target == receipt_->frames) {
    closedPosition_ = target;
    // Answered before finish, which would otherwise have the seek reported as busy.
    if (auto reply = std::exchange(seekReply_, nullptr)) reply(Result<void>());
    return finish(std::nullopt);
  }
  attachInterruption();
  if (auto started = output_->start(!wasPlaying); !started) return finish(started.error());
  if (stopping_ || terminal_ || generation != generation_) return;
  if (!isCurrent_()) return finish(fail(Code::busy));
  phase_ = wasPlaying ? Phase::playing : Phase::paused;
  if (auto reply = std::exchange(seekReply_, nullptr)) reply(Result<void>());
}

void TPAudioPlayer::interrupt() {
  requireMainThread();
  if (stopping_ || terminal_) return;
  wasInterrupted_ = true;
  if (onInterruption_) onInterruption_();
  finish(fail(Code::interrupted));
}

// When the player is already closing, the reply is only stored: finish returns at once and the
// closing under way answers it. A closed player answers immediately, and a second stop while one
// waits is busy.
void TPAudioPlayer::stop(Completion completion) {
  requireMainThread();
  if (terminal_) return completion(Result<void>());
  if (stopReply_) return completion(fail(Code::busy));
  stopReply_ = std::move(completion);
  finish(std::nullopt);
}

void TPAudioPlayer::finish(std::optional<ServiceError> error) {
  if (stopping_) return;
  // Taken while the output still exists, because without it currentFrame falls back to baseFrame_.
  // A position already at the end is kept.
  if (receipt_ && closedPosition_ != receipt_->frames) closedPosition_ = std::max(currentFrame(), reportedFrame_);
  stopping_ = true;
  phase_ = Phase::stopping;
  ++generation_;
  {
    std::lock_guard guard(lock_);
    revoked_ = true;
  }
  if (output_) {
    output_->setOnInterruption({});
    output_->stop();
    output_.reset();
  }
  // Reads run on the worker, so the reader is released there, after the tasks queued earlier.
  worker_->async([self = shared_from_this(), error] {
    self->reader_.reset();
    dispatchMain([self, error] {
      self->terminal_ = true;
      self->phase_ = Phase::closed;
      // The place is freed before the replies run, so a reply may start the next player.
      if (active == self) active.reset();
      // Without an error, as after a stop, a start or seek still waiting gets busy. A waiting stop
      // gets success even when an error ended the player.
      ServiceError failure = error ? *error : fail(Code::busy);
      if (auto reply = std::exchange(self->startReply_, nullptr)) reply(failure);
      if (auto reply = std::exchange(self->seekReply_, nullptr)) reply(failure);
      if (auto reply = std::exchange(self->stopReply_, nullptr)) reply(Result<void>());
    });
  });
}

}  // namespace tolvo_pdf::macos
