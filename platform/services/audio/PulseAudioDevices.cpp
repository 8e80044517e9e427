/*
 * Implements audio capture and playback on libpulse's asynchronous API. Each opened input or
 * output owns a server connection with its own loop thread; callbacks run there with the loop
 * locked, and other threads take the same lock before they touch stream state. Captured samples go
 * into a backlog that a timer hands to the tap. Playback blocks wait in a queue, are written as
 * the server makes room, and finish once the stream's clock passes their end. Failed connections
 * and streams, suspended devices and a changed default device reach the main thread as one
 * configuration change.
 */
#include "platform/services/audio/PulseAudioDevices.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {
namespace {

// Applies to each wait, not to a whole call: openInput waits up to three times, for the
// connection, the default name and the source's details, so it can block for about 9 seconds.
constexpr pa_usec_t kServerTimeoutUs = 3'000'000;
constexpr pa_usec_t kDeliveryIntervalUs = 100'000;  // capture is handed on about 100 ms at a time
constexpr pa_usec_t kProgressIntervalUs = 10'000;   // how often playback looks for played blocks
constexpr pa_usec_t kCaptureFragmentUs = 10'000;
constexpr pa_usec_t kPlaybackTargetUs = 200'000;
constexpr std::uint32_t kMaximumTapFrames = 32768;
constexpr std::size_t kBacklogTapBuffers = 4;
constexpr char kClientName[] = "tolvo_pdf";

ServiceError engineError(AudioEngineCode code) { return audioEngineFailure(code); }

// Relays configuration changes from the loop's thread to a handler on the main thread.
struct ChangeRelay {
  std::function<void()> handler;  // main thread only
};

// One server connection with its threaded loop. Everything that touches the context or a stream runs with the
// loop locked (callbacks already are).
class Connection {
 public:
  // Holds the loop's lock for a scope. It keeps the bare loop pointer, so the loop must outlive
  // it. libpulse forbids taking this lock on the loop's own thread, so callbacks must not use it.
  class Locked {
   public:
    explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Locked() { pa_threaded_mainloop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Connects and blocks until the server answers, fails or the timeout passes. Each early return
  // destroys the half-built connection, so the destructor must cope with a missing loop, a missing
  // context and a loop that was never started.
  static Result<std::unique_ptr<Connection>> open() {
    std::unique_ptr<Connection> connection(new Connection);
    if (connection->loop_ == nullptr) return engineError(AudioEngineCode::unavailable);
    connection->context_ = pa_context_new(pa_threaded_mainloop_get_api(connection->loop_), kClientName);
    if (connection->context_ == nullptr) return engineError(AudioEngineCode::unavailable);
    pa_context_set_state_callback(connection->context_, &Connection::onContextState, connection.get());
    // Needs no lock, as the loop's thread doesn't run yet. Without autospawn, a missing server is
    // an error instead of the start of a new one.
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(connection->loop_) < 0)
      return engineError(AudioEngineCode::unavailable);
    connection->started_ = true;
    Locked locked(connection->loop_);
    bool ready = connection->waitUntil([&] {
      pa_context_state_t state = pa_context_get_state(connection->context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!ready || pa_context_get_state(connection->context_) != PA_CONTEXT_READY)
      return engineError(AudioEngineCode::unavailable);
    // From here on a broken context counts as a configuration change; before, it's only this
    // call's error.
    connection->ready_ = true;
    pa_context_set_subscribe_callback(connection->context_, &Connection::onEvent, connection.get());
    if (pa_operation* op = pa_context_subscribe(connection->context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
      pa_operation_unref(op);
    return connection;
  }

  ~Connection() {
    if (loop_ == nullptr) return;
    // Copies the handles and doesn't capture this, because the detached thread may still run after
    // the object is gone.
    auto teardown = [loop = loop_, context = context_, started = started_] {
      if (started) {
        pa_threaded_mainloop_lock(loop);
        if (context != nullptr) {
          // Cleared first, since disconnecting changes the state and would call back into an
          // object that is being destroyed.
          pa_context_set_state_callback(context, nullptr, nullptr);
          pa_context_set_subscribe_callback(context, nullptr, nullptr);
          pa_context_disconnect(context);
          pa_context_unref(context);
        }
        // The lock must be released before the stop, which waits for the loop's thread; that
        // thread needs the lock to finish.
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
      } else if (context != nullptr) {
        pa_context_unref(context);
      }
      pa_threaded_mainloop_free(loop);
    };
    // Stopping the loop from its own thread would wait for itself.
    if (started_ && pa_threaded_mainloop_in_thread(loop_))
      std::thread(teardown).detach();
    else
      teardown();
  }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  std::shared_ptr<ChangeRelay>& relay() { return relay_; }

  /// Waits, with the loop locked, until `done` holds or the server timeout passes; false on timeout.
  template <class Done>
  bool waitUntil(Done done) {
    // Lives on this stack frame, so the event is freed before the return and can't fire into it
    // later.
    struct Timer {
      pa_threaded_mainloop* loop;
      bool timedOut = false;
    } timer{loop_};
    // The loop's own timer, which also works before the context is ready.
    struct timeval at;
    pa_timeval_add(pa_gettimeofday(&at), kServerTimeoutUs);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    pa_time_event* event = api->time_new(
        api, &at,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
          auto* t = static_cast<Timer*>(data);
          t->timedOut = true;
          pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    while (!done() && !timer.timedOut) pa_threaded_mainloop_wait(loop_);
    api->time_free(event);
    return done();
  }

  /// Runs `op` to its end, with the loop locked; false when it failed to start or timed out.
  bool complete(pa_operation* op) {
    if (op == nullptr) return false;
    // Anything but running ends the wait, cancelled included, which is what a lost connection
    // leaves behind. True therefore means that the operation ended, not that it succeeded, and
    // callers also check what their callback stored.
    bool done = waitUntil([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    // After the cancel the callback no longer runs, which matters because callers hand it a
    // pointer to a local variable.
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
  }

  void signal() { pa_threaded_mainloop_signal(loop_, 0); }

  /// The default source or sink, as the server names it now; empty when there is none.
  std::string defaultDevice(bool source) {
    struct Query {
      Connection* self;
      bool source;
      std::string name;
    } query{this, source, {}};
    pa_operation* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* q = static_cast<Query*>(data);
          const char* name = info == nullptr ? nullptr
                             : q->source     ? info->default_source_name
                                             : info->default_sink_name;
          if (name != nullptr) q->name = name;
          q->self->signal();
        },
        &query);
    if (!complete(op)) return {};
    return query.name;
  }

  /// Watches the default device of one direction: a new default is a configuration change.
  void watchDefault(bool source, std::string name) {
    watchSource_ = source;
    watched_ = std::move(name);
  }

  /// Posts one configuration change to the main thread (later ones are the same change).
  void notifyChange() {
    // The flag is never cleared, so a connection reports at most one change in its lifetime;
    // further changes are seen only by a newly opened one.
    if (notified_.exchange(true)) return;
    // A weak reference lets a queued report lapse once the connection is gone. The handler is
    // looked up only on the main thread, so one set after the change but before the report runs is
    // still called.
    dispatchMain([relay = std::weak_ptr<ChangeRelay>(relay_)] {
      if (auto alive = relay.lock(); alive && alive->handler) alive->handler();
    });
  }

 private:
  Connection() : loop_(pa_threaded_mainloop_new()), relay_(std::make_shared<ChangeRelay>()) {}

  static void onContextState(pa_context* context, void* data) {
    auto* self = static_cast<Connection*>(data);
    if (self->ready_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) self->notifyChange();
    self->signal();
  }

  static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t, void* data) {
    auto* self = static_cast<Connection*>(data);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER || self->watched_.empty()) return;
    // The event doesn't name the default device, so the server is asked for it; a server event
    // that leaves the default as it was reports nothing.
    pa_operation* op = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* state) {
          auto* me = static_cast<Connection*>(state);
          if (info == nullptr) return;
          const char* name = me->watchSource_ ? info->default_source_name : info->default_sink_name;
          if (name == nullptr || me->watched_ != name) me->notifyChange();
        },
        self);
    if (op != nullptr) pa_operation_unref(op);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
  bool ready_ = false;
  std::shared_ptr<ChangeRelay> relay_;
  std::atomic<bool> notified_{false};
  bool watchSource_ = false;
  std::string watched_;
};

// Waits, with the loop locked, for a stream to become ready; false when it failed or timed out.
bool awaitStream(Connection& connection, pa_stream* stream) {
  bool settled = connection.waitUntil([&] {
    pa_stream_state_t state = pa_stream_get_state(stream);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
  });
  return settled && pa_stream_get_state(stream) == PA_STREAM_READY;
}

// Expects the loop locked. Callbacks are cleared before the disconnect, which would otherwise end
// in onStreamState and report an ordinary stop as a configuration change. The caller's pointer is
// reset, so a second call does nothing.
void releaseStream(pa_stream*& stream) {
  if (stream == nullptr) return;
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_suspended_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

void freeTimer(Connection& connection, pa_time_event*& event) {
  if (event == nullptr) return;
  pa_threaded_mainloop_get_api(connection.loop())->time_free(event);
  event = nullptr;
}

void onStreamState(pa_stream* stream, void* data) {
  auto* connection = static_cast<Connection*>(data);
  pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) connection->notifyChange();
  connection->signal();
}

// A device suspended under a running stream delivers or plays nothing more: a recording would go on in silence
// and a playback would never finish its blocks.
void onStreamSuspended(pa_stream* stream, void* data) {
  if (pa_stream_is_suspended(stream) > 0) static_cast<Connection*>(data)->notifyChange();
}

// Called before the stream connects, so that awaitStream is woken by the state changes. The
// connection must outlive the stream, as both callbacks keep its address.
void watchStream(Connection& connection, pa_stream* stream) {
  pa_stream_set_state_callback(stream, &onStreamState, &connection);
  pa_stream_set_suspended_callback(stream, &onStreamSuspended, &connection);
}

// ---- Capture ---------------------------------------------------------------------------------------------------

class PulseInput final : public AudioInput {
 public:
  PulseInput(std::unique_ptr<Connection> connection, std::string source, pa_sample_spec spec, pa_channel_map map)
      : connection_(std::move(connection)), source_(std::move(source)), spec_(spec), map_(map) {}
  ~PulseInput() override { stop(); }

  // Keeps the source's rate and channel count but reports float32 whatever the source uses,
  // matching the stream that start asks for; the server converts.
  AudioFormat format() const override {
    return {static_cast<double>(spec_.rate), spec_.channels, AudioSampleFormat::float32};
  }

  Result<void> start(Tap tap) override {
    Connection::Locked locked(connection_->loop());
    if (stream_ != nullptr) return engineError(AudioEngineCode::streamFailed);
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, spec_.rate, spec_.channels};
    stream_ = pa_stream_new(connection_->context(), "Recording", &spec, &map_);
    if (stream_ == nullptr) return engineError(AudioEngineCode::streamFailed);
    watchStream(*connection_, stream_);
    pa_stream_set_read_callback(stream_, &PulseInput::onReadable, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // 10 ms of 48 kHz stereo floats is 480 frames of 8 bytes, so 3840 bytes.
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kCaptureFragmentUs, &spec));
    // DONT_MOVE ties the stream to the opened source, so the server can't switch a running
    // recording to another device unnoticed.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream_, source_.c_str(), &attributes, flags) < 0 ||
        !awaitStream(*connection_, stream_)) {
      releaseStream(stream_);
      return engineError(AudioEngineCode::streamFailed);
    }
    // Set only once the stream is ready. Samples that arrive during the wait find no tap and are
    // dropped by onReadable.
    tap_ = std::move(tap);
    ticker_ = pa_context_rttime_new(connection_->context(), pa_rtclock_now() + kDeliveryIntervalUs, &PulseInput::onTick,
                                    this);
    return {};
  }

  void stop() override {
    Connection::Locked locked(connection_->loop());
    freeTimer(*connection_, ticker_);
    releaseStream(stream_);
    tap_ = nullptr;
    backlog_.clear();
  }

  void setConfigurationChangeHandler(std::function<void()> handler) override {
    connection_->relay()->handler = std::move(handler);
  }

 private:
  static void onReadable(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseInput*>(data);
    // Counted in samples: 4 * 32768 frames are 262144 samples in stereo, about 2.7 seconds at 48
    // kHz.
    std::size_t limit = kBacklogTapBuffers * kMaximumTapFrames * self->spec_.channels;
    while (pa_stream_readable_size(stream) > 0) {
      const void* bytes = nullptr;
      std::size_t size = 0;
      // Size 0 means an empty buffer and needs no drop, while a hole has a size but no bytes and
      // must be dropped below to move on.
      if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) break;
      // A hole (no bytes) is data the server dropped; there is nothing to keep of it.
      if (bytes != nullptr && self->tap_) {
        const float* samples = static_cast<const float*>(bytes);
        std::size_t count = size / sizeof(float);
        if (self->backlog_.size() + count > limit) {
          // When the tap has refused for too long, this fragment is left out whole, and the gap is
          // reported as a configuration change.
          self->connection_->notifyChange();
        } else {
          self->backlog_.insert(self->backlog_.end(), samples, samples + count);
        }
      }
      pa_stream_drop(stream);
    }
  }

  static void onTick(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* data) {
    auto* self = static_cast<PulseInput*>(data);
    self->deliver();
    // The timer fires once per arming, so each tick must set the next one, counted from now: late
    // ticks aren't made up for.
    pa_context_rttime_restart(self->connection_->context(), event, pa_rtclock_now() + kDeliveryIntervalUs);
  }

  // One buffer a tick, so that the tap's consumer gets the interval to write it.
  void deliver() {
    std::uint32_t channels = spec_.channels;
    // At 48 kHz a tick usually finds about 4800 frames; the cap matters after refusals, when a
    // larger backlog drains over several ticks.
    std::size_t frames = std::min<std::size_t>(backlog_.size() / channels, kMaximumTapFrames);
    if (frames == 0 || !tap_) return;
    AudioInputBuffer buffer;
    buffer.format = format();
    buffer.frameLength = static_cast<std::uint32_t>(frames);
    buffer.frameCapacity = buffer.frameLength;
    buffer.stride = channels;
    // Points into the backlog, so it's valid only during the call to the tap.
    buffer.firstChannel = backlog_.data();
    if (!tap_(buffer)) return;  // offered again, with what comes meanwhile, at the next tick
    backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(frames * channels));
  }

  std::unique_ptr<Connection> connection_;
  std::string source_;
  pa_sample_spec spec_;
  pa_channel_map map_;
  // With the loop locked:
  pa_stream* stream_ = nullptr;
  pa_time_event* ticker_ = nullptr;
  Tap tap_;
  std::vector<float> backlog_;
};

// ---- Playback --------------------------------------------------------------------------------------------------

class PulseOutput final : public AudioOutputStream {
 public:
  // One channel, so that a sample is a frame; the counters below rely on it.
  PulseOutput(std::unique_ptr<Connection> connection, std::string sink, std::uint32_t rate)
      : connection_(std::move(connection)), sink_(std::move(sink)), spec_{PA_SAMPLE_FLOAT32NE, rate, 1} {}
  ~PulseOutput() override { stop(); }

  Result<void> schedule(std::vector<float> samples, Played played) override {
    Connection::Locked locked(connection_->loop());
    // Block ends are running totals: blocks of 4800 and 2400 samples end at 4800 and 7200. An
    // empty block ends where the one before it does and finishes with it.
    scheduled_ += static_cast<std::int64_t>(samples.size());
    blocks_.push_back({std::move(samples), 0, scheduled_, std::move(played)});
    if (stream_ != nullptr) writeSome();
    return {};
  }

  std::int64_t renderedFrames() override {
    Connection::Locked locked(connection_->loop());
    return rendered();
  }

  Result<void> start() override {
    Connection::Locked locked(connection_->loop());
    if (stream_ != nullptr) return engineError(AudioEngineCode::streamFailed);
    stream_ = pa_stream_new(connection_->context(), "Playback", &spec_, nullptr);
    if (stream_ == nullptr) return engineError(AudioEngineCode::streamFailed);
    // The write callback may already run while the stream connects below, and counts what it writes.
    written_ = 0;
    played_ = 0;
    // Starts paused: the stream is corked until play, and rendered stays at 0 until then.
    running_ = false;
    watchStream(*connection_, stream_);
    pa_stream_set_write_callback(stream_, &PulseOutput::onWritable, this);
    // No pre-buffering: with the default a short block never starts; the stream starts corked instead.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackTargetUs, &spec_));
    attributes.prebuf = 0;
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, sink_.c_str(), &attributes, flags, nullptr, nullptr) < 0 ||
        !awaitStream(*connection_, stream_)) {
      releaseStream(stream_);
      return engineError(AudioEngineCode::streamFailed);
    }
    // The write callback may have taken some blocks already; writeSome goes on from each block's
    // written count, so nothing is sent twice.
    writeSome();
    progress_ = pa_context_rttime_new(connection_->context(), pa_rtclock_now() + kProgressIntervalUs,
                                      &PulseOutput::onProgress, this);
    return {};
  }

  void play() override { cork(false); }
  void pause() override { cork(true); }

  // Blocks still queued are dropped without their played callbacks being called. The counters go
  // back to 0, so blocks scheduled next count from a new start.
  void stop() override {
    Connection::Locked locked(connection_->loop());
    freeTimer(*connection_, progress_);
    if (timing_ != nullptr) {
      pa_operation_cancel(timing_);
      pa_operation_unref(timing_);
      timing_ = nullptr;
    }
    releaseStream(stream_);
    blocks_.clear();
    scheduled_ = 0;
    written_ = 0;
    played_ = 0;
  }

  void setConfigurationChangeHandler(std::function<void()> handler) override {
    connection_->relay()->handler = std::move(handler);
  }

 private:
  struct Block {
    std::vector<float> samples;
    std::size_t written;  // samples handed to the server
    std::int64_t end;     // frame, counted from the start, just past the block
    Played played;
  };

  void cork(bool paused) {
    Connection::Locked locked(connection_->loop());
    if (stream_ == nullptr) return;
    // Read while still running, because once running_ is false rendered only returns the stored
    // value.
    if (paused) rendered();
    running_ = !paused;
    if (pa_operation* op = pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
  }

  // The stream's clock in frames, held to what was written (the clock runs on past the data) and never stepping
  // back. The clock is the server's last report, not libpulse's interpolation: that one runs on while a stream
  // that started corked waits, and would count blocks as played that the sink never had.
  std::int64_t rendered() {
    if (stream_ == nullptr) return 0;
    // Corked, the server's clock counts what the sink holds as played: the clock stands where the pause found it.
    if (!running_) return played_;
    pa_usec_t time = 0;
    if (pa_stream_get_time(stream_, &time) < 0) return played_;
    // Times are in microseconds: 1500000 at 48000 Hz gives 72000 frames, and with 70000 written
    // the result is held at 70000.
    auto frames = static_cast<std::int64_t>(time * spec_.rate / 1000000);
    played_ = std::max(played_, std::min(frames, written_));
    return played_;
  }

  // Keeps one report of the server's clock on its way, so that the clock moves in steps of about the tick.
  void refreshClock() {
    // One request at a time. A finished one is released before the next takes its place, and a
    // request that can't start leaves null, so the next tick tries again.
    if (timing_ != nullptr) {
      if (pa_operation_get_state(timing_) == PA_OPERATION_RUNNING) return;
      pa_operation_unref(timing_);
    }
    timing_ = pa_stream_update_timing_info(stream_, nullptr, nullptr);
  }

  // Fills the server's free space from the queue's front. With room for 8000 bytes, so 2000
  // samples, and blocks of 1500 and 4800, it writes the first block whole and 500 samples of the
  // second; the next call goes on from there.
  void writeSome() {
    std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1)) return;
    for (Block& block : blocks_) {
      if (writable < sizeof(float)) return;
      std::size_t left = block.samples.size() - block.written;
      if (left == 0) continue;
      std::size_t samples = std::min(left, writable / sizeof(float));
      // With no free callback libpulse copies the samples, so a block's memory needn't outlive the
      // write.
      if (pa_stream_write(stream_, block.samples.data() + block.written, samples * sizeof(float), nullptr, 0,
                          PA_SEEK_RELATIVE) < 0)
        return;
      block.written += samples;
      written_ += static_cast<std::int64_t>(samples);
      writable -= samples * sizeof(float);
    }
  }

  static void onWritable(pa_stream*, std::size_t, void* data) { static_cast<PulseOutput*>(data)->writeSome(); }

  static void onProgress(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* data) {
    auto* self = static_cast<PulseOutput*>(data);
    self->refreshClock();
    std::int64_t played = self->rendered();
    // Blocks finish in order and only when fully written and passed by the clock. With ends at
    // 4800 and 7200 and the clock at 5000, only the first finishes.
    while (!self->blocks_.empty() && self->blocks_.front().written == self->blocks_.front().samples.size() &&
           self->blocks_.front().end <= played) {
      Played done = std::move(self->blocks_.front().played);
      self->blocks_.pop_front();
      // Runs on the loop's thread with the lock held, after the block has left the queue. It must
      // return quickly and must not call this stream's locking methods.
      if (done) done();
    }
    pa_context_rttime_restart(self->connection_->context(), event, pa_rtclock_now() + kProgressIntervalUs);
  }

  std::unique_ptr<Connection> connection_;
  std::string sink_;
  pa_sample_spec spec_;
  // With the loop locked:
  pa_stream* stream_ = nullptr;
  pa_time_event* progress_ = nullptr;
  std::deque<Block> blocks_;
  std::int64_t scheduled_ = 0;
  std::int64_t written_ = 0;
  std::int64_t played_ = 0;
  bool running_ = false;  // uncorked
  pa_operation* timing_ = nullptr;
};

// ---- The devices -----------------------------------------------------------------------------------------------

class PulseAudioDevices final : public AudioDevices {
 public:
  MicrophoneAuthorization microphoneAuthorization() override { return MicrophoneAuthorization::authorized; }
  // There is no permission step here: the answer comes at once, on the caller's thread, before the
  // call returns.
  void requestMicrophoneAccess(std::function<void()> answered) override { answered(); }

  Result<std::unique_ptr<AudioInput>> openInput() override {
    auto connection = Connection::open();
    if (!connection) return connection.error();
    Connection& c = *connection.value();
    Connection::Locked locked(c.loop());
    std::string source = c.defaultDevice(true);
    if (source.empty()) return engineError(AudioEngineCode::noDevice);
    struct Query {
      Connection* connection;
      bool found = false;
      pa_sample_spec spec{};
      pa_channel_map map{};
    } query{&c};
    pa_operation* op = pa_context_get_source_info_by_name(
        c.context(), source.c_str(),
        [](pa_context*, const pa_source_info* info, int, void* data) {
          auto* q = static_cast<Query*>(data);
          // Called once with the source and again with null to mark the end, so null must not
          // reset what was found.
          if (info != nullptr) {
            q->found = true;
            q->spec = info->sample_spec;
            q->map = info->channel_map;
          }
          q->connection->signal();
        },
        &query);
    if (!c.complete(op) || !query.found) return engineError(AudioEngineCode::noDevice);
    c.watchDefault(true, source);
    // Only the owning pointer moves, so c and the lock's loop pointer stay valid until the return.
    std::unique_ptr<AudioInput> input(
        new PulseInput(std::move(connection.value()), std::move(source), query.spec, query.map));
    return input;
  }

  Result<std::unique_ptr<AudioOutputStream>> openOutput(std::int64_t sampleRate) override {
    if (sampleRate < 1 || sampleRate > PA_RATE_MAX) return engineError(AudioEngineCode::streamFailed);
    auto connection = Connection::open();
    if (!connection) return connection.error();
    Connection& c = *connection.value();
    std::string sink;
    {
      Connection::Locked locked(c.loop());
      sink = c.defaultDevice(false);
      if (sink.empty()) return engineError(AudioEngineCode::noDevice);
      c.watchDefault(false, sink);
    }
    std::unique_ptr<AudioOutputStream> output(
        new PulseOutput(std::move(connection.value()), std::move(sink), static_cast<std::uint32_t>(sampleRate)));
    return output;
  }
};

// Guards the installed devices. Both are function-local statics, made on first use, so start-up
// order between source files doesn't matter.
std::mutex& devicesLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<AudioDevices>& installedDevices() {
  static std::shared_ptr<AudioDevices> devices;
  return devices;
}

}  // namespace

ServiceError audioEngineFailure(AudioEngineCode code) {
  const char* description = "The audio device is unavailable.";
  return {std::string(kAudioEngineErrorDomain), static_cast<std::int64_t>(code), description};
}

std::shared_ptr<AudioDevices> makePulseAudioDevices() { return std::make_shared<PulseAudioDevices>(); }

// Creates the PulseAudio devices on the first call unless others were installed. Callers share
// ownership, so devices replaced later live on as long as someone holds them.
std::shared_ptr<AudioDevices> AudioDevices::shared() {
  std::lock_guard guard(devicesLock());
  auto& devices = installedDevices();
  if (!devices) devices = makePulseAudioDevices();
  return devices;
}

// Installing null makes the next call of shared create the default devices.
void AudioDevices::install(std::shared_ptr<AudioDevices> devices) {
  std::lock_guard guard(devicesLock());
  installedDevices() = std::move(devices);
}

}  // namespace tolvo_pdf::macos
