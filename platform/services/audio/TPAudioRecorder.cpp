/*
 * Captures microphone audio into an encrypted spool, passing work between three threads. start()
 * checks and reserves on the main thread, the worker queue fetches the key and creates the spool,
 * and prepared() returns to the main thread to start the device. From then on receive() converts
 * buffers on the device's thread and queues write() on the worker. Endings meet in finishOnce(),
 * which queues the closing of the spool behind the writes and then answers the replies on the main
 * thread. The capture flags shared between threads are guarded by lock_.
 */
#include "platform/services/audio/TPAudioRecorder.h"

#include <cmath>
#include <cstdlib>

#include "platform/services/keys/TPArchiveCrypto.h"

namespace tolvo_pdf::macos {
namespace {

using Code = AudioMediaCode;

constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
constexpr char kCaptureQueue[] = "TolvoPDF.audio-capture";

// The one recording of the process: reserved from a start that passed its checks until it finished or failed.
// Main thread only.
bool reserved = false;
// Keeps the recorder alive while it runs, since the device's callbacks hold it only weakly.
std::shared_ptr<TPAudioRecorder> active;

void requireMainThread() {
  // A call from another thread is a programming error that must not go unnoticed.
  if (!isMainThread()) std::abort();
}

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos; }

// The rate must be a whole number because it is stored as an integer and receive() later compares
// each buffer's rate with it exactly.
bool isUsableFormat(const AudioFormat& format) {
  double rate = format.sampleRate;
  return std::isfinite(rate) && std::trunc(rate) == rate && rate >= TPAudioSpool::kMinimumSampleRate &&
         rate <= TPAudioSpool::kMaximumSampleRate && format.channels >= 1 &&
         format.channels <= TPAudioRecorder::kMaximumChannels && format.sampleFormat == AudioSampleFormat::float32;
}

}  // namespace

// What the preparation of a recording carries between the main thread and the worker.
struct TPAudioRecorder::Start {
  std::shared_ptr<TPAudioRecorder> recorder;
  std::function<bool()> isCurrent;
  Completion completion;
};

// Full scale is symmetric, so -32768 is never produced. For example, 0.5 scales to 16383.5 and
// rounds to 16384.
std::int16_t TPAudioRecorder::sampleOf(float x) {
  if (!std::isfinite(x)) return 0;
  if (x < -1.0f) return -32767;
  double scaled = static_cast<double>(std::min(x, 1.0f)) * 32767.0;
  return static_cast<std::int16_t>(std::lround(scaled));
}

TPAudioRecorder::TPAudioRecorder(std::unique_ptr<AudioInput> engine, std::shared_ptr<SerialQueue> worker,
                                 std::int64_t sampleRate, std::int64_t maximumFrames,
                                 std::function<void()> onInterruption)
    : engine_(std::move(engine)),
      worker_(std::move(worker)),
      sampleRate_(sampleRate),
      maximumFrames_(maximumFrames),
      onInterruption_(std::move(onInterruption)) {}

TPAudioRecorder::~TPAudioRecorder() {
  if (engine_) engine_->stop();
}

TPAudioRecording::Progress TPAudioRecorder::progress() const {
  std::lock_guard guard(lock_);
  return {elapsed_, interruptionPending_};
}

void TPAudioRecorder::start(std::string root, TPAudioIdentity identity, std::int64_t maximumBytes,
                            std::int64_t maximumMicroseconds, const std::string& usageDescription,
                            std::function<bool()> isCurrent, std::function<void()> onInterruption,
                            Completion completion) {
  requireMainThread();
  auto fail = [&](Code code) { completion(TPAudioSpool::failure(code)); };
  if (reserved || !isCurrent()) return fail(Code::busy);
  if (isBlank(usageDescription)) return fail(Code::invalid);
  auto devices = AudioDevices::shared();
  if (devices->microphoneAuthorization() != MicrophoneAuthorization::authorized || maximumBytes < 46 ||
      maximumBytes > TPAudioSpool::kMaximumBytes || maximumMicroseconds < 1 ||
      maximumMicroseconds > TPAudioSpool::kMaximumMicroseconds)
    return fail(Code::invalid);

  // Taken before the device is opened; every early return below has to clear it again, or no later
  // recording could start.
  reserved = true;
  auto engine = devices->openInput();
  if (!engine) {
    reserved = false;
    return completion(engine.error());
  }
  auto worker = SerialQueue::create(kCaptureQueue);
  AudioFormat format = engine.value()->format();
  if (!isUsableFormat(format)) {
    reserved = false;
    return fail(Code::invalid);
  }
  auto sampleRate = static_cast<std::int64_t>(format.sampleRate);
  // The tighter of the two limits, in frames of two bytes. For example, 1500000 microseconds at
  // 48000 Hz allow 72000 frames, unless the byte limit allows fewer.
  std::int64_t maximumFrames = std::min(maximumMicroseconds * sampleRate / kMicrosecondsPerSecond,
                                        (maximumBytes - TPAudioSpool::kWavHeaderBytes) / 2);
  if (maximumFrames < 1) {
    reserved = false;
    return fail(Code::invalid);
  }

  std::shared_ptr<TPAudioRecorder> recorder(new TPAudioRecorder(std::move(engine.value()), std::move(worker),
                                                                sampleRate, maximumFrames, std::move(onInterruption)));
  active = recorder;
  auto start = std::make_shared<Start>(Start{recorder, std::move(isCurrent), std::move(completion)});
  recorder->worker_->async([start, root = std::move(root), identity = std::move(identity), sampleRate, maximumBytes,
                            maximumMicroseconds]() mutable {
    auto spool = [&]() -> Result<std::unique_ptr<TPAudioSpool>> {
      auto owner = scopeOwner(identity.scope);
      if (!owner) return owner.error();
      auto key = TPArchiveCrypto::key(owner.value(), true);
      if (!key) return key.error();
      return TPAudioSpool::create(root, std::move(identity), std::move(key.value()), sampleRate, maximumBytes,
                                  maximumMicroseconds);
    }();
    // The result holds a move-only spool pointer; sharing it lets the closure be copied and still
    // give the spool up to prepared().
    auto carried = std::make_shared<Result<std::unique_ptr<TPAudioSpool>>>(std::move(spool));
    dispatchMain([start, carried] { prepared(start, std::move(*carried)); });
  });
}

void TPAudioRecorder::prepared(const std::shared_ptr<Start>& start, Result<std::unique_ptr<TPAudioSpool>> spool) {
  std::shared_ptr<TPAudioRecorder> recorder = start->recorder;
  // Undoes the reservation when capture never began. The completion is called after it, so the
  // caller may start another recording from there.
  auto release = [recorder] {
    recorder->engine_->stop();
    if (active == recorder) active.reset();
    reserved = false;
  };
  if (!spool) {
    release();
    return start->completion(spool.error());
  }
  // No write can be queued before the device starts, so storing the spool from the main thread
  // does not race with the worker.
  recorder->spool_ = std::move(spool.value());
  if (!start->isCurrent()) {
    // The spool is dropped where it is used, closing its files; the file itself stays.
    recorder->worker_->async([start, release] {
      start->recorder->spool_.reset();
      dispatchMain([start, release] {
        release();
        start->completion(TPAudioSpool::failure(Code::busy));
      });
    });
    return;
  }

  std::weak_ptr<TPAudioRecorder> weak = recorder;
  {
    // Set before the device starts, because receive() discards buffers while this is false and the
    // first sound would be lost.
    std::lock_guard guard(recorder->lock_);
    recorder->accepting_ = true;
  }
  // A strong reference here would form a cycle, as the recorder owns the engine that holds this
  // callback. Once the recorder is gone, buffers are reported as taken.
  auto started = recorder->engine_->start([weak](const AudioInputBuffer& buffer) {
    auto alive = weak.lock();
    return alive ? alive->receive(buffer) : true;
  });
  if (!started) {
    // The stop reply slot is borrowed to deliver the start error once finishOnce() has closed the
    // spool and released the reservation.
    if (!recorder->terminal_ && !recorder->stopReply_) {
      // The spool is finished first (without frames it stays without a footer); then the start fails.
      recorder->stopReply_ = [start, error = started.error()](const Outcome&) { start->completion(error); };
      recorder->finishOnce();
    } else {
      start->completion(started.error());
    }
    return;
  }
  recorder->engine_->setConfigurationChangeHandler([weak] {
    if (auto alive = weak.lock()) alive->interrupt();
  });
  recorder->observing_ = true;
  start->completion(std::shared_ptr<TPAudioRecording>(recorder));
}

// For the device's thread and the worker, which may not call interrupt() themselves. A recorder
// destroyed in the meantime is simply skipped.
void TPAudioRecorder::interruptSoon() {
  dispatchMain([weak = weak_from_this()] {
    if (auto alive = weak.lock()) alive->interrupt();
  });
}

bool TPAudioRecorder::receive(const AudioInputBuffer& buffer) {
  std::unique_lock guard(lock_);
  if (!accepting_ || buffer.frameLength == 0) return true;
  // The writer is behind (a flush can take a few hundred milliseconds): the device holds the audio meanwhile, and
  // its backlog overflowing is what ends the recording when the writer truly cannot keep up.
  if (pending_) return false;
  const AudioFormat& format = buffer.format;
  // The negated equality also rejects a NaN rate. A stride of 1 means separate channels and a
  // stride equal to the channel count means interleaved ones; in both cases only the first channel
  // is recorded.
  bool malformed = buffer.frameLength > buffer.frameCapacity || buffer.frameLength > kMaximumBufferFrames ||
                   format.sampleFormat != AudioSampleFormat::float32 ||
                   !(format.sampleRate == static_cast<double>(sampleRate_)) || format.channels == 0 ||
                   format.channels > kMaximumChannels || (buffer.stride != 1 && buffer.stride != format.channels) ||
                   buffer.firstChannel == nullptr;
  // Cuts the last buffer to what the limit leaves: with 1000 frames allowed and 900 admitted, a
  // buffer of 512 gives 100.
  std::int64_t take = std::min<std::int64_t>(buffer.frameLength, maximumFrames_ - admitted_);
  if (malformed || take < 1) {
    accepting_ = false;
    interruptionPending_ = true;
    guard.unlock();
    interruptSoon();
    return true;
  }
  pending_ = true;
  admitted_ += take;
  // The interruption is flagged now but announced by write(), so that the final samples are in the
  // spool first.
  bool limitReached = admitted_ == maximumFrames_;
  if (limitReached) {
    accepting_ = false;
    interruptionPending_ = true;
  }
  auto pcm = std::make_shared<Bytes>(static_cast<std::size_t>(take) * 2);
  for (std::int64_t i = 0; i < take; ++i) {
    // Unsigned, so the shift below yields the plain high byte: -2 becomes 0xFFFE and is stored as
    // FE, FF.
    auto sample = static_cast<std::uint16_t>(sampleOf(buffer.firstChannel[i * buffer.stride]));
    (*pcm)[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
    (*pcm)[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
  }
  worker_->async([self = shared_from_this(), pcm, take, limitReached] { self->write(*pcm, take, limitReached); });
  return true;
}

void TPAudioRecorder::write(const Bytes& pcm, std::int64_t take, bool limitReached) {
  // A short append counts as a failure too, since the frames admitted and the frames written must
  // stay equal.
  Result<std::int64_t> appended = spool_ ? spool_->append(pcm) : TPAudioSpool::failure(Code::fileSystem);
  std::unique_lock guard(lock_);
  if (!appended || appended.value() != take) {
    // The error itself goes no further: the recording ends as interrupted, with what was written kept.
    accepting_ = false;
    pending_ = false;
    interruptionPending_ = true;
    guard.unlock();
    interruptSoon();
    return;
  }
  // Counted from the spool rather than from admitted frames, so progress covers written audio
  // only: 24000 frames at 48000 Hz give 500000.
  elapsed_ = spool_->frames() * kMicrosecondsPerSecond / spool_->sampleRate();
  // Lets receive() accept the buffer that the device has been holding back.
  pending_ = false;
  guard.unlock();
  if (limitReached) interruptSoon();
}

// May arrive several times, for example from a failed write and a configuration change; after the
// outcome is set it does nothing.
void TPAudioRecorder::interrupt() {
  requireMainThread();
  if (terminal_) return;
  {
    std::lock_guard guard(lock_);
    interruptionPending_ = true;
  }
  reportInterruption();
  finishOnce();
}

// Tells the host at most once. The latch is set before the callback, so a nested call returns at
// once, and lock_ is released by then, so the callback may read progress().
void TPAudioRecorder::reportInterruption() {
  if (interrupted_) return;
  {
    std::lock_guard guard(lock_);
    if (!interruptionPending_) return;
  }
  interrupted_ = true;
  if (onInterruption_) onInterruption_();
}

// Stops intake first, then the device, then closes the spool on the worker. stopping_ covers the
// time until the outcome arrives, so a second call in between has no effect.
void TPAudioRecorder::finishOnce() {
  requireMainThread();
  if (stopping_ || terminal_) return;
  stopping_ = true;
  {
    std::lock_guard guard(lock_);
    accepting_ = false;
  }
  reportInterruption();
  if (observing_) {
    engine_->setConfigurationChangeHandler({});
    observing_ = false;
  }
  engine_->stop();
  // Behind every write already queued.
  worker_->async([self = shared_from_this()] {
    // The queued closure holds the recorder strongly, so it outlives the closing of its spool even
    // if all other owners let go.
    auto outcome = std::make_shared<Outcome>(self->spool_ ? self->spool_->finish()
                                                          : Outcome(TPAudioSpool::failure(Code::fileSystem)));
    self->spool_.reset();
    dispatchMain([self, outcome] {
      self->terminal_ = *outcome;
      // The reservation is released before the replies run, so a reply may start the next
      // recording.
      if (active == self) active.reset();
      reserved = false;
      // Asked again because a write that was still queued when finishing began may have failed
      // since the first report.
      self->reportInterruption();
      // Each slot is emptied before its reply is called, so a reply cannot run twice.
      if (auto reply = std::exchange(self->stopReply_, nullptr)) reply(*self->terminal_);
      if (auto reply = std::exchange(self->cancelReply_, nullptr)) reply(Result<void>());
    });
  });
}

void TPAudioRecorder::requestPermission(const std::string& usageDescription,
                                        std::function<void(MicrophoneAuthorization)> callback) {
  requireMainThread();
  if (isBlank(usageDescription)) return callback(MicrophoneAuthorization::restricted);
  auto devices = AudioDevices::shared();
  MicrophoneAuthorization status = devices->microphoneAuthorization();
  // An answer already given is returned directly; the system is asked only while the choice is
  // open.
  if (status != MicrophoneAuthorization::notDetermined) return callback(status);
  devices->requestMicrophoneAccess([devices, callback = std::move(callback)] {
    // The status is read afresh after the request and delivered on the main thread, whichever
    // thread the request calls back on.
    dispatchMain([devices, callback] { callback(devices->microphoneAuthorization()); });
  });
}

}  // namespace tolvo_pdf::macos
