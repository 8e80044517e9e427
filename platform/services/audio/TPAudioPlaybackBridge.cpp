/*
 * Answers playback calls from the host by checking their arguments, matching them to the one
 * active lease and passing them to its player. start creates the lease and hands the player a
 * completion that keeps the lease alive but holds the bridge weakly; started, cancel and the end
 * of a seek then move the lease's flags on. A lease stays active until its start fails or, after a
 * successful cancel, a later start replaces it. Calls are handled on the main thread, to which
 * handleMethodCall moves those that arrive elsewhere.
 */
#include "platform/services/audio/TPAudioPlaybackBridge.h"

#include "platform/services/ServiceArguments.h"
#include "platform/services/keys/TPArchiveCrypto.h"

namespace tolvo_pdf::macos {
namespace {

constexpr std::int64_t kContractVersion = 1;
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
constexpr char kAudioPath[] = "/TolvoPDF/audio";

FlutterValue::Map envelope(const std::string& id) {
  return {{"contractVersion", kContractVersion}, {"requestId", id}, {"playbackId", id}};
}

FlutterValue closedReply(const std::string& id) {
  auto entries = envelope(id);
  entries.emplace_back("closed", true);
  return FlutterValue(std::move(entries));
}

// The key of a playback: the owner's, never created.
Result<SymmetricKey> playbackKey(const std::string& scope) {
  auto owner = scopeOwner(scope);
  if (!owner) return owner.error();
  return TPArchiveCrypto::key(owner.value(), false);
}

}  // namespace

// One playback as the host knows it. It is shared with the player's completions, so they can
// finish their work after the bridge is gone. preparing lasts until started has run, working marks
// a seek in flight, cancelling a stop in flight, and acknowledged a stop that succeeded. retired
// is never taken back.
struct TPAudioPlaybackBridge::Lease {
  std::string id;
  std::string scope;
  std::shared_ptr<TPAudioPlayback> player;
  bool preparing = true;
  bool working = false;
  bool retired = false;
  bool cancelling = false;
  bool acknowledged = false;

  // Rounds down to whole microseconds: 24000 frames at 16000 per second give 1500000. Zero while
  // there is no player or receipt.
  std::int64_t durationUs() const {
    if (!player) return 0;
    auto receipt = player->receipt();
    return receipt ? receipt->frames * kMicrosecondsPerSecond / receipt->sampleRate : 0;
  }

  FlutterValue status() const {
    auto entries = envelope(id);
    entries.emplace_back("phase", preparing ? "preparing" : player ? phaseName(player->phase()) : "closed");
    entries.emplace_back("durationUs", durationUs());
    entries.emplace_back("positionUs", player ? player->positionMicroseconds() : std::int64_t{0});
    entries.emplace_back("interrupted", player ? player->wasInterrupted() : false);
    return FlutterValue(std::move(entries));
  }
};

TPAudioPlaybackBridge::TPAudioPlaybackBridge(std::string dataDirectory) : dataDirectory_(std::move(dataDirectory)) {
  startPlaying_ = [](std::string root, TPAudioIdentity identity, std::int64_t positionUs,
                     std::function<bool()> isCurrent, StartCompletion completion) -> std::shared_ptr<TPAudioPlayback> {
    // The scope is copied before identity is moved away, because the key is fetched later, when
    // the player calls the function.
    std::string scope = identity.scope;
    // Interruptions reach the host through "interrupted" and "phase", so the player's callback does nothing.
    return TPAudioPlayer::start(
        std::move(root), std::move(identity), [scope] { return playbackKey(scope); }, positionUs, std::move(isCurrent),
        [] {}, &TPAVAudioOutput::make, std::move(completion));
  };
}

std::shared_ptr<TPAudioPlaybackBridge> TPAudioPlaybackBridge::create(std::string dataDirectory) {
  return std::shared_ptr<TPAudioPlaybackBridge>(new TPAudioPlaybackBridge(std::move(dataDirectory)));
}

TPAudioPlaybackBridge::~TPAudioPlaybackBridge() {
  // The last reference may be dropped on any thread, so the lease alone is handed to the main
  // thread. The closure must not touch the bridge, which may be gone by then.
  dispatchMain([lease = active_] {
    if (!lease) return;
    lease->retired = true;
    if (lease->player && lease->player->phase() != TPAudioPlayback::Phase::closed)
      lease->player->stop([](const Result<void>&) {});
  });
}

void TPAudioPlaybackBridge::registerWithRegistrar(FlutterPluginRegistrar& registrar) {
  registrar.addMethodCallDelegate(create(registrar.host().dataDirectory), kChannel);
}

FlutterError TPAudioPlaybackBridge::failure(const char* code) { return {code, kErrorMessage, {}}; }

void TPAudioPlaybackBridge::handleMethodCall(const FlutterMethodCall& call, FlutterResult result) {
  if (!isMainThread()) {
    dispatchMain([self = shared_from_this(), call, result] { self->handleMethodCall(call, result); });
    return;
  }
  const std::string& method = call.method;
  if (method == "capabilities") {
    result(mapOf({{"contractVersion", kContractVersion},
                  {"providerId", kProviderId},
                  {"processing", "onDevice"},
                  {"maximumDurationUs", TPAudioSpool::kMaximumMicroseconds},
                  {"publishedAssetsOnly", true}}));
    return;
  }
  if (method != "start" && method != "status" && method != "pause" && method != "resume" && method != "seek" &&
      method != "cancel") {
    result(FlutterMethodNotImplemented);
    return;
  }
  const FlutterValue& arguments = call.arguments;
  const FlutterValue& requestId = arguments["requestId"];
  const FlutterValue& scope = arguments["scope"];
  // requestId must have the form of an asset id, since make checks it as one. The resulting
  // identity only validates the call and carries scope and id to start.
  auto request = arguments.isMap() && !arguments.map().empty() && requestId.isString() && scope.isString()
                     ? TPAudioIdentity::make(scope.string(), requestId.string())
                     : Result<TPAudioIdentity>(audioMediaFailure(AudioMediaCode::invalid));
  if (!request) {
    result(failure(kInvalid));
    return;
  }
  if (method == "start") return start(arguments, request.value(), std::move(result));

  std::shared_ptr<Lease> lease = active_;
  const std::string& id = requestId.string();
  if (!lease || lease->id != id || lease->scope != scope.string()) {
    // A cancel for a playback that is not the active one has nothing to stop here, so it is
    // answered as closed and the host can repeat it.
    if (method == "cancel")
      result(closedReply(id));
    else
      result(failure(kRetired));
    return;
  }
  if (method == "cancel") return cancel(lease, id, std::move(result));
  if (lease->retired || lease->preparing || !lease->player) {
    result(failure(kRetired));
    return;
  }
  // status is answered before the working test, so the host can poll during a seek.
  if (method == "status") {
    result(lease->status());
    return;
  }
  if (lease->working) {
    result(failure(kBusy));
    return;
  }
  if (method == "seek") return seek(lease, arguments, std::move(result));
  auto changed = method == "pause" ? lease->player->pause() : lease->player->resume();
  if (!changed)
    result(failure(kInvalid));
  else if (lease->retired)
    result(failure(kRetired));
  else
    result(lease->status());
}

void TPAudioPlaybackBridge::start(const FlutterValue& arguments, const TPAudioIdentity& request, FlutterResult result) {
  if (active_ && !(active_->acknowledged && !active_->working && !active_->cancelling)) {
    result(failure(kBusy));
    return;
  }
  const FlutterValue& assetId = arguments["assetId"];
  auto identity = assetId.isString() ? TPAudioIdentity::make(request.scope, assetId.string())
                                     : Result<TPAudioIdentity>(audioMediaFailure(AudioMediaCode::invalid));
  auto position =
      identity ? integerArgument(arguments["positionUs"], 0, static_cast<double>(kLatestStartUs)) : std::nullopt;
  if (!position || dataDirectory_.empty() || dataDirectory_.front() != '/') {
    result(failure(kInvalid));
    return;
  }
  auto lease = std::make_shared<Lease>();
  lease->id = request.asset;
  lease->scope = request.scope;
  // Set before the player is started, because isCurrent compares with active_ and the player asks
  // it at once.
  active_ = lease;
  std::weak_ptr<TPAudioPlaybackBridge> weakBridge = shared_from_this();
  std::weak_ptr<Lease> weakLease = lease;
  auto isCurrent = [weakBridge, weakLease] {
    auto bridge = weakBridge.lock();
    auto current = weakLease.lock();
    return bridge && current && bridge->active_ == current && !current->retired;
  };
  auto player =
      startPlaying_(dataDirectory_ + kAudioPath, std::move(identity.value()), *position, isCurrent,
                    [weakBridge, lease, result](Result<std::shared_ptr<TPAudioPlayback>> started) {
                      // The temporary from lock() lives until the call returns, so the plain
                      // pointer stays valid throughout started; it is null once the bridge is
                      // gone.
                      TPAudioPlaybackBridge::started(weakBridge.lock().get(), lease, std::move(started), result);
                    });
  // The player is kept while it is still preparing, so that cancel has something to stop. If the
  // completion already ran inside the call, the player it stored stays.
  if (!lease->player) lease->player = std::move(player);
}

void TPAudioPlaybackBridge::started(TPAudioPlaybackBridge* bridge, const std::shared_ptr<Lease>& lease,
                                    Result<std::shared_ptr<TPAudioPlayback>> player, FlutterResult result) {
  lease->preparing = false;
  if (!player) {
    // A failed start frees the place at once, without a cancel.
    if (bridge != nullptr && bridge->active_ == lease) bridge->active_.reset();
    result(failure(kUnavailable));
    return;
  }
  lease->player = player.value();
  if (bridge != nullptr && !lease->retired) {
    result(lease->status());
    return;
  }
  // The start succeeded too late: the lease was retired or the bridge is gone. The host gets its
  // answer only when the stop has completed.
  lease->player->stop([result](const Result<void>&) { result(FlutterError{kRetired, kSessionChanged, {}}); });
}

void TPAudioPlaybackBridge::cancel(const std::shared_ptr<Lease>& lease, const std::string& id, FlutterResult result) {
  if (lease->acknowledged) {
    result(closedReply(id));
    return;
  }
  if (lease->cancelling || !lease->player) {
    result(failure(kBusy));
    return;
  }
  // Retiring first makes isCurrent false before the stop begins. If the stop fails, the lease
  // stays retired but unacknowledged, so the host can send cancel again.
  lease->retired = true;
  lease->cancelling = true;
  lease->player->stop([lease, id, result](const Result<void>& stopped) {
    lease->cancelling = false;
    if (!stopped) {
      result(failure(kCleanup));
      return;
    }
    lease->acknowledged = true;
    result(closedReply(id));
  });
}

void TPAudioPlaybackBridge::seek(const std::shared_ptr<Lease>& lease, const FlutterValue& arguments,
                                 FlutterResult result) {
  auto position = integerArgument(arguments["positionUs"], 0, static_cast<double>(lease->durationUs()));
  if (!position) {
    result(failure(kInvalid));
    return;
  }
  lease->working = true;
  lease->player->seek(*position, [lease, result](const Result<void>& sought) {
    // A cancel that arrives during the seek makes the player answer the seek with an error.
    // Testing retired before sought reports this as playback_retired rather than
    // playback_unavailable.
    lease->working = false;
    if (lease->retired)
      result(failure(kRetired));
    else if (!sought)
      result(failure(kUnavailable));
    else
      result(lease->status());
  });
}

}  // namespace tolvo_pdf::macos
