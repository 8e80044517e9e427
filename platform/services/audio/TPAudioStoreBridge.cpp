/*
 * Checks each audio call on the main thread, runs loads and commits on a serial queue, and answers
 * back on the main thread. The state in the unnamed namespace admits one operation for the whole
 * process, whichever bridge received it. handleMethodCall records the request's id before handing
 * it to run, and run's completion clears the id, answers the call and then releases a waiting
 * drain. Because that state is touched on the main thread alone, no lock guards it.
 */
#include "platform/services/audio/TPAudioStoreBridge.h"

#include <cerrno>
#include <optional>

#include "platform/services/ScopeText.h"
#include "platform/services/ServiceArguments.h"
#include "platform/services/audio/TPAudioIdentity.h"
#include "platform/services/keys/TPArchiveCrypto.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {
namespace {

using Storage = TPAudioStorage;

constexpr std::int64_t kContractVersion = 1;
constexpr char kAudioPath[] = "/TolvoPDF/audio";
constexpr char kPublicationQueue[] = "TolvoPDF.audio-publication";

// The publication state of the process. Main thread only.
std::optional<std::string> activeRequest;
// Holds the reply of a drain that arrived while its request was running; it is one to be sent only
// while drainWaits is true.
FlutterResult drainReply;
bool drainWaits = false;

std::shared_ptr<SerialQueue> publicationQueue() {
  // A function-local static gives the process one queue, created on first use, so separate bridges
  // still run their storage work one after another.
  static std::shared_ptr<SerialQueue> queue = SerialQueue::create(kPublicationQueue);
  return queue;
}

FlutterValue::Map envelope(const std::string& id) { return {{"contractVersion", kContractVersion}, {"requestId", id}}; }

FlutterValue drainAnswer(const std::string& id) {
  auto entries = envelope(id);
  entries.emplace_back("closed", true);
  return FlutterValue(std::move(entries));
}

}  // namespace

// Carries the checked arguments to the queue. handleMethodCall fills the first four fields by
// position, so their order matters; the others are set for a commit and keep their defaults for a
// load.
struct TPAudioStoreBridge::Request {
  bool commit = false;
  std::string id;
  std::string scope;
  std::string owner;
  Storage::Asset asset;
  std::shared_ptr<const Bytes> metadata;
  std::int64_t expectedRevision = 0;
};

std::shared_ptr<TPAudioStoreBridge> TPAudioStoreBridge::create(std::string dataDirectory) {
  return std::shared_ptr<TPAudioStoreBridge>(new TPAudioStoreBridge(std::move(dataDirectory)));
}

void TPAudioStoreBridge::registerWithRegistrar(FlutterPluginRegistrar& registrar) {
  registrar.addMethodCallDelegate(create(registrar.host().dataDirectory), kChannel);
}

FlutterError TPAudioStoreBridge::failure(const char* code) { return {code, kErrorMessage, {}}; }

void TPAudioStoreBridge::handleMethodCall(const FlutterMethodCall& call, FlutterResult result) {
  if (!isMainThread()) {
    dispatchMain([self = shared_from_this(), call, result] { self->handleMethodCall(call, result); });
    return;
  }
  const std::string& method = call.method;
  if (method == "capabilities") {
    result(mapOf({{"contractVersion", kContractVersion},
                  {"providerId", kProviderId},
                  {"manifestVersion", Storage::kManifestVersion},
                  {"maximumMetadataBytes", static_cast<std::int64_t>(Storage::kMaximumManifestBytes)},
                  {"maximumClips", static_cast<std::int64_t>(Storage::kMaximumClips)},
                  {"maximumAnchors", static_cast<std::int64_t>(Storage::kMaximumAnchors)},
                  {"maximumTotalBytes", Storage::kMaximumTotalBytes}}));
    return;
  }
  if (method != "load" && method != "commit" && method != "drain") {
    result(FlutterMethodNotImplemented);
    return;
  }
  const FlutterValue& arguments = call.arguments;
  const FlutterValue& requestId = arguments["requestId"];
  const FlutterValue& scope = arguments["scope"];
  if (!hasTextKeys(arguments) || arguments.map().empty() || !requestId.isString() || !scope.isString() ||
      !TPAudioIdentity::make(scope.string(), requestId.string())) {
    result(failure(kInvalid));
    return;
  }
  const std::string& id = requestId.string();
  if (method == "drain") {
    // A drain names the request it waits for. If nothing runs, or another id does, it is answered
    // closed at once. Otherwise its reply is held until run completes, and since there is room for
    // one, a second drain is refused as busy.
    if (!activeRequest || *activeRequest != id) {
      result(drainAnswer(id));
    } else if (drainWaits) {
      result(failure(kBusy));
    } else {
      drainReply = std::move(result);
      drainWaits = true;
    }
    return;
  }
  auto strings = parseScopeStrings(scope.string());
  // The emptiness test must come before front(), which is undefined on an empty list.
  if (!strings || !strings.value() || strings.value()->empty()) {
    result(failure(kInvalid));
    return;
  }
  Request request{method == "commit", id, scope.string(), strings.value()->front()};
  if (request.commit) {
    const FlutterValue& asset = arguments["asset"];
    const FlutterValue& assetId = asset["id"];
    const FlutterValue& metadata = arguments["metadata"];
    std::optional<std::int64_t> duration, bytes, revision;
    // The three numbers are assigned inside the chain, so they may be dereferenced only once valid
    // is true. The revision stops one short of kMaximumRevision, which keeps its successor in
    // range.
    bool valid =
        hasTextKeys(asset) && assetId.isString() && TPAudioIdentity::make(scope.string(), assetId.string()) &&
        metadata.isTypedData() && !metadata.data().empty() &&
        metadata.data().size() <= Storage::kMaximumManifestBytes &&
        (duration = integerArgument(asset["durationUs"], 1, static_cast<double>(Storage::kMaximumDurationUs))) &&
        (bytes = integerArgument(asset["byteLength"], Storage::kMinimumClipBytes, Storage::kMaximumClipBytes)) &&
        (revision = integerArgument(arguments["expectedRevision"], 0, Storage::kMaximumRevision - 1));
    if (!valid) {
      result(failure(kInvalid));
      return;
    }
    request.asset = {assetId.string(), *duration, *bytes};
    request.metadata = metadata.sharedData();
    request.expectedRevision = *revision;
  }
  // Tested after the arguments, so a malformed call is answered invalid even while another
  // operation runs.
  if (activeRequest) {
    result(failure(kBusy));
    return;
  }
  activeRequest = id;
  run(std::move(request), std::move(result));
}

void TPAudioStoreBridge::run(Request request, FlutterResult result) {
  publicationQueue()->async([directory = dataDirectory_, request = std::move(request), result] {
    // Stays empty when the directory is empty or relative or the storage reports an error; the
    // completion turns that into audio_store_unavailable.
    std::optional<FlutterValue::Map> reply;
    if (!directory.empty() && directory.front() == '/') {
      std::string root = directory + kAudioPath;
      // A data directory of "/data" gives "/data/TolvoPDF/audio/metadata" and
      // "/data/TolvoPDF/audio/media".
      Storage storage(root + "/metadata", root + "/media",
                      [owner = request.owner](bool create) { return TPArchiveCrypto::key(owner, create); });
      auto entries = envelope(request.id);
      if (request.commit) {
        auto committed = storage.commit(request.scope, request.asset, *request.metadata, request.expectedRevision);
        if (committed) {
          entries.emplace_back("committed", committed.value());
          reply = std::move(entries);
        }
      } else {
        auto loaded = storage.load(request.scope);
        if (loaded) {
          // A successful load that found no manifest sends null metadata, which the host can tell
          // from a failed load.
          entries.emplace_back("metadata",
                               loaded.value() ? FlutterValue::bytes(std::move(*loaded.value())) : FlutterValue::null());
          reply = std::move(entries);
        }
      }
    }
    dispatchMain([id = request.id, reply = std::move(reply), result] {
      // The state is cleared before any reply goes out, so a host that calls again from inside a
      // reply finds the bridge free and its new drain is not confused with this one.
      activeRequest.reset();
      FlutterResult drain = std::exchange(drainReply, FlutterResult());
      bool drained = std::exchange(drainWaits, false);
      if (reply)
        result(FlutterValue(*reply));
      else
        result(failure(kUnavailable));
      // Sent after the operation's own answer, so a drained host already has that result.
      if (drained) drain(drainAnswer(id));
    });
  });
}

}  // namespace tolvo_pdf::macos
