/*
 * Turns host calls into steps of one recording at a time, tracked by a lease that start creates
 * and the other capture calls look up by request id. Calls move to the main thread first, so the
 * lease's flags need no lock. Start answers when the recorder is ready, while stop and cancel
 * leave a reply with the recorder and ask it to finish. The callbacks hold the lease rather than
 * the bridge, so replies still arrive after the bridge has gone. Another start is refused until
 * the previous lease is acknowledged by a successful stop or a confirmed cancel, or dropped after
 * a failed start.
 */
#include "platform/services/audio/TPAudioBridge.h"

#include <cerrno>

#include "platform/services/ServiceArguments.h"

namespace tolvo_pdf::macos {
namespace {

constexpr std::int64_t kContractVersion = 1;
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
constexpr char kMediaPath[] = "/TolvoPDF/audio/media";

// One permission request of the whole process at a time. Main thread only.
bool permissionBusy = false;

FlutterValue::Map receiptEntries(const std::string& id) {
  return {{"contractVersion", kContractVersion}, {"requestId", id}, {"captureId", id}};
}

FlutterValue cancelConfirmation(const std::string& id) {
  auto entries = receiptEntries(id);
  entries.emplace_back("closed", true);
  return FlutterValue(std::move(entries));
}

// Every status other than authorized or denied is reported as "restricted".
const char* permissionName(MicrophoneAuthorization status) {
  switch (status) {
    case MicrophoneAuthorization::authorized: return "granted";
    case MicrophoneAuthorization::denied: return "denied";
    default: return "restricted";
  }
}

}  // namespace

// The state of one capture, shared by the bridge and the pending callbacks, so it can outlive its
// place in `active_`.
struct TPAudioBridge::Lease {
  std::string id;
  std::shared_ptr<TPAudioRecording> recorder;
  // True until the start completion runs; until then `recorder` is null.
  bool preparing = true;
  // A stop or cancel is waiting for the recorder to finish.
  bool working = false;
  // Set once by a cancel or by the bridge's end and never cleared; later stops are answered
  // "audio_retired".
  bool retired = false;
  // The host has been given the result of a stop or the confirmation of a cancel; start requires
  // this of the previous lease.
  bool acknowledged = false;
  FlutterResult cancelReply;
  bool hasCancelReply = false;

  // The order matters: a recorder that has ended reads as "closed" even while a stop is still
  // marked as working.
  const char* phase() const {
    if (preparing) return "preparing";
    if (recorder && recorder->terminal()) return "closed";
    if (working) return "stopping";
    return "recording";
  }

  FlutterValue::Map stateEntries() const {
    auto entries = receiptEntries(id);
    TPAudioRecording::Progress progress = recorder ? recorder->progress() : TPAudioRecording::Progress{};
    entries.emplace_back("elapsedUs", progress.elapsedUs);
    entries.emplace_back("interrupted", progress.interruptionPending);
    entries.emplace_back("phase", phase());
    return entries;
  }
  FlutterValue state() const { return FlutterValue(stateEntries()); }

  // Answers a cancel that waited for the start, if there was one.
  void confirmWaitingCancel() {
    if (!hasCancelReply) return;
    // The flag and the stored reply are cleared before the call, so a second pass through here
    // cannot answer twice.
    hasCancelReply = false;
    FlutterResult reply = std::exchange(cancelReply, FlutterResult());
    reply(cancelConfirmation(id));
  }
};

TPAudioBridge::TPAudioBridge(std::string dataDirectory, std::string usageDescription)
    : dataDirectory_(std::move(dataDirectory)), usageDescription_(std::move(usageDescription)) {
  // Copies the usage text instead of capturing the bridge, so the function does not depend on the
  // bridge's lifetime.
  startRecording_ = [usage = usageDescription_](std::string root, TPAudioIdentity identity, std::int64_t maximumBytes,
                                                std::int64_t maximumMicroseconds, std::function<bool()> isCurrent,
                                                TPAudioRecorder::Completion completion) {
    // Interruptions reach the host through "status", so the recorder's callback does nothing.
    TPAudioRecorder::start(
        std::move(root), std::move(identity), maximumBytes, maximumMicroseconds, usage, std::move(isCurrent), [] {},
        std::move(completion));
  };
}

std::shared_ptr<TPAudioBridge> TPAudioBridge::create(std::string dataDirectory, std::string usageDescription) {
  return std::shared_ptr<TPAudioBridge>(new TPAudioBridge(std::move(dataDirectory), std::move(usageDescription)));
}

TPAudioBridge::~TPAudioBridge() {
  // The capture is retired; a recording still running is finished, and nobody hears of it.
  dispatchMain([lease = active_] {
    if (!lease) return;
    lease->retired = true;
    auto& recorder = lease->recorder;
    if (recorder && !recorder->terminal() && !recorder->hasCancelReply()) {
      recorder->setCancelReply([](const Result<void>&) {});
      recorder->finishOnce();
    }
  });
}

void TPAudioBridge::registerWithRegistrar(FlutterPluginRegistrar& registrar) {
  registrar.addMethodCallDelegate(create(registrar.host().dataDirectory, registrar.host().microphoneUsageDescription),
                                  kChannel);
}

FlutterError TPAudioBridge::failure(const char* code) { return {code, kErrorMessage, {}}; }

// A relative or empty data directory is an error, which start reports as "audio_invalid".
Result<std::string> TPAudioBridge::root() const {
  if (dataDirectory_.empty() || dataDirectory_.front() != '/') return posixError(ENOENT);
  return dataDirectory_ + kMediaPath;
}

void TPAudioBridge::handleMethodCall(const FlutterMethodCall& call, FlutterResult result) {
  if (!isMainThread()) {
    // The captured shared pointer keeps the bridge alive until the block runs. This needs a bridge
    // owned by a shared pointer, as `create` makes it.
    dispatchMain([self = shared_from_this(), call, result] { self->handleMethodCall(call, result); });
    return;
  }
  const std::string& method = call.method;
  // Answered before the id check, so the host can ask without a request id.
  if (method == "capabilities") {
    result(mapOf({{"contractVersion", kContractVersion},
                  {"providerId", kProviderId},
                  {"processing", "onDevice"},
                  {"mediaFormat", "pcm16Mono"},
                  {"spoolEncryption", "aesGcm"},
                  {"minimumBytes", TPAudioSpool::kMinimumBytes},
                  {"maximumBytes", TPAudioSpool::kMaximumBytes},
                  {"maximumDurationUs", TPAudioSpool::kMaximumMicroseconds},
                  {"nativeManifestAvailable", true}}));
    return;
  }
  // The request id is checked before the method is, so that an unknown method with a bad id is "invalid".
  const FlutterValue& arguments = call.arguments;
  auto id = arguments.isMap() && !arguments.map().empty() ? requestIdOf(arguments) : std::nullopt;
  if (!id) {
    result(failure(kInvalid));
    return;
  }
  if (method == "permission") return permission(*id, std::move(result));
  if (method == "start") return start(arguments, *id, std::move(result));
  if (method != "status" && method != "stop" && method != "cancel") {
    result(FlutterMethodNotImplemented);
    return;
  }
  // The local copy keeps the lease alive for the whole call, even if `active_` changes meanwhile.
  std::shared_ptr<Lease> lease = active_;
  if (!lease || lease->id != *id) {
    // Cancelling a capture that never existed, or was superseded, succeeds.
    if (method == "cancel")
      result(cancelConfirmation(*id));
    else
      result(failure(kRetired));
    return;
  }
  if (method == "status") {
    result(lease->state());
  } else if (method == "stop") {
    stop(lease, std::move(result));
  } else {
    cancel(lease, std::move(result));
  }
}

void TPAudioBridge::permission(const std::string& id, FlutterResult result) {
  if (permissionBusy) {
    result(failure(kBusy));
    return;
  }
  // Set before the request and cleared before the reply, so the host may ask again from inside its
  // reply. The callback does not use the bridge.
  permissionBusy = true;
  TPAudioRecorder::requestPermission(usageDescription_, [id, result](MicrophoneAuthorization status) {
    permissionBusy = false;
    auto entries = receiptEntries(id);
    entries.emplace_back("permission", permissionName(status));
    result(FlutterValue(std::move(entries)));
  });
}

void TPAudioBridge::start(const FlutterValue& arguments, const std::string& id, FlutterResult result) {
  const std::shared_ptr<Lease>& previous = active_;
  // A capture that ended by itself, or whose stop failed, is not acknowledged and so still blocks
  // the next start.
  if ((previous && (previous->preparing || !previous->acknowledged || previous->working)) ||
      !arguments["scope"].isString()) {
    result(failure(kBusy));
    return;
  }
  auto identity = TPAudioIdentity::make(arguments["scope"].string(), id);
  if (!identity) {
    result(failure(kInvalid));
    return;
  }
  auto maximumBytes = integerArgument(arguments["maxBytes"], TPAudioSpool::kMinimumBytes, TPAudioSpool::kMaximumBytes);
  // Each step runs only if the one before it succeeded, so a bad byte limit, a bad duration and a
  // bad root all end in the same "audio_invalid" below.
  auto maximumMicroseconds = maximumBytes ? integerArgument(arguments["maxDurationUs"], 1,
                                                            static_cast<double>(TPAudioSpool::kMaximumMicroseconds))
                                          : std::nullopt;
  auto media = maximumMicroseconds ? root() : Result<std::string>(posixError(EINVAL));
  if (!media) {
    result(failure(kInvalid));
    return;
  }
  auto lease = std::make_shared<Lease>();
  lease->id = id;
  // Must come before the recorder is started: `isCurrent` compares against `active_`, and a status
  // or cancel arriving during preparation has to find this lease.
  active_ = lease;
  // Weak pointers, so that a slow start does not keep the bridge alive; `isCurrent` turns false
  // when the bridge goes, the lease is replaced or a cancel retires it.
  std::weak_ptr<TPAudioBridge> weakBridge = shared_from_this();
  std::weak_ptr<Lease> weakLease = lease;
  auto isCurrent = [weakBridge, weakLease] {
    auto bridge = weakBridge.lock();
    auto current = weakLease.lock();
    return bridge && current && bridge->active_ == current && !current->retired;
  };
  startRecording_(media.value(), std::move(identity.value()), *maximumBytes, *maximumMicroseconds, isCurrent,
                  [weakBridge, lease, result](Result<std::shared_ptr<TPAudioRecording>> recording) {
                    // The temporary from `lock()` lives until `started` returns, so the raw
                    // pointer stays valid throughout the call.
                    started(weakBridge.lock().get(), lease, std::move(recording), result);
                  });
}

void TPAudioBridge::started(TPAudioBridge* bridge, const std::shared_ptr<Lease>& lease,
                            Result<std::shared_ptr<TPAudioRecording>> recording, FlutterResult result) {
  lease->preparing = false;
  if (!recording) {
    // Clearing the lease lets the host start again without a cancel. The comparison leaves a newer
    // lease alone.
    if (bridge != nullptr && bridge->active_ == lease) bridge->active_.reset();
    result(failure(kUnavailable));
    lease->confirmWaitingCancel();
    return;
  }
  auto recorder = recording.value();
  lease->recorder = recorder;
  if (bridge != nullptr && !lease->retired) {
    result(lease->state());
    return;
  }
  // A cancel came while the capture was preparing, or the bridge went away: the new recording is finished at once.
  auto retirement = [lease, result] {
    // The start is answered first, then the cancel that was waiting for it.
    result(FlutterError{kRetired, kSessionChanged, {}});
    lease->confirmWaitingCancel();
  };
  // With the recorder ended or already being cancelled there is no finish left to wait for here,
  // so the replies go out at once.
  if (recorder->terminal() || recorder->hasCancelReply()) {
    retirement();
  } else {
    recorder->setCancelReply([retirement](const Result<void>&) { retirement(); });
    recorder->finishOnce();
  }
}

void TPAudioBridge::stop(const std::shared_ptr<Lease>& lease, FlutterResult result) {
  if (lease->retired) {
    result(failure(kRetired));
    return;
  }
  // A second stop during the first is busy; a stop after a finished one goes on and receives the
  // stored outcome again.
  if (lease->preparing || lease->working || !lease->recorder) {
    result(failure(kBusy));
    return;
  }
  lease->working = true;
  auto completion = [lease, result](const TPAudioRecording::Outcome& outcome) {
    // Cleared on every path, so that a cancel can still follow a failed stop.
    lease->working = false;
    // A cancel may have retired the lease while this stop waited; the receipt is then withheld.
    if (lease->retired) {
      result(failure(kRetired));
      return;
    }
    if (!outcome) {
      result(failure(kUnavailable));
      return;
    }
    lease->acknowledged = true;
    const TPAudioMediaReceipt& receipt = outcome.value();
    auto entries = lease->stateEntries();
    entries.emplace_back("assetId", lease->id);
    // The product comes before the division to keep the fraction: 24000 frames at 48000 Hz give
    // 500000 microseconds, and the length below is the WAV header plus 48000 bytes.
    entries.emplace_back("durationUs", receipt.frames * kMicrosecondsPerSecond / receipt.sampleRate);
    entries.emplace_back("byteLength", TPAudioSpool::kWavHeaderBytes + 2 * receipt.frames);
    result(FlutterValue(std::move(entries)));
  };
  auto& recorder = lease->recorder;
  // A recorder that ended by itself keeps its outcome, which answers the stop immediately.
  if (recorder->terminal()) {
    completion(*recorder->terminal());
  } else if (recorder->hasStopReply()) {
    completion(TPAudioSpool::failure(AudioMediaCode::busy));
  } else {
    // The reply is stored before finishing is requested, so an outcome that comes at once still
    // finds it.
    recorder->setStopReply(completion);
    recorder->finishOnce();
  }
}

void TPAudioBridge::cancel(const std::shared_ptr<Lease>& lease, FlutterResult result) {
  auto confirm = [lease, result] {
    lease->acknowledged = true;
    result(cancelConfirmation(lease->id));
  };
  // There is no recorder to finish yet, so the reply is parked on the lease for `started` to
  // answer. Only one can be parked; a second cancel is busy.
  if (lease->preparing) {
    if (lease->hasCancelReply) {
      result(failure(kBusy));
      return;
    }
    lease->retired = true;
    lease->cancelReply = std::move(result);
    lease->hasCancelReply = true;
    return;
  }
  auto& recorder = lease->recorder;
  if (lease->working) {
    // A stop waits: it will be answered "audio_retired", then this cancel.
    if (lease->retired || !recorder) {
      result(failure(kBusy));
      return;
    }
    // Retired before the recorder is asked to finish, so the waiting stop sees the flag when its
    // completion runs.
    lease->retired = true;
    if (recorder->terminal()) {
      confirm();
    } else if (recorder->hasCancelReply()) {
      result(failure(kCleanup));
    } else {
      // `working` is left alone here because the waiting stop's completion clears it.
      recorder->setCancelReply([confirm, result](const Result<void>& outcome) {
        if (outcome)
          confirm();
        else
          result(failure(kCleanup));
      });
      recorder->finishOnce();
    }
    return;
  }
  if (!recorder) {
    result(failure(kBusy));
    return;
  }
  // Holds off other stops and cancels until the recorder answers; each path below clears it before
  // replying.
  lease->working = true;
  lease->retired = true;
  // An ended recorder is confirmed whatever its outcome was, since nothing remains to be closed.
  if (recorder->terminal()) {
    lease->working = false;
    confirm();
  } else if (recorder->hasCancelReply()) {
    lease->working = false;
    result(failure(kCleanup));
  } else {
    // After a failure the lease stays unacknowledged, so a new start is still busy, but with
    // `working` cleared the host may cancel again.
    recorder->setCancelReply([lease, confirm, result](const Result<void>& outcome) {
      lease->working = false;
      if (outcome)
        confirm();
      else
        result(failure(kCleanup));
    });
    recorder->finishOnce();
  }
}

}  // namespace tolvo_pdf::macos
