/*
 * Runs the source-cache calls as a small state machine around one Flight, held in active_ from the
 * moment a read or prepare is accepted. start sends the storage work to the worker queue and
 * finish takes its outcome on the main thread. A read ends there, while a successful prepare
 * leaves the flight in place until commit, discard or the timer ends it. The flight's working flag
 * tells whether a job is queued or running, and its request object carries a cancellation to the
 * worker.
 */
#include "platform/services/cache/TPSourceCacheBridge.h"

#include <cerrno>

#include "core/base/Hex.h"
#include "platform/services/ServiceArguments.h"

namespace tolvo_pdf::macos {
namespace {

constexpr std::int64_t kContractVersion = 1;
// The cache directory, below the data directory.
constexpr std::string_view kFolder = "TolvoPDF/source-cache";
using Storage = TPSourceCacheStorage;

FlutterValue accepted(const std::string& id) {
  return mapOf({{"contractVersion", kContractVersion}, {"requestId", id}});
}

}  // namespace

// The state of one request from acceptance to its end. finish fills storage and prepared, so both
// are empty while the first job runs; later jobs read them on the worker while working is true.
// The flag starts true because start queues a job for every flight it creates.
struct TPSourceCacheBridge::Flight {
  std::string id;
  std::shared_ptr<TPSourceCacheRequest> request = std::make_shared<TPSourceCacheRequest>();
  std::optional<TPSourceCacheStorage> storage;
  std::optional<TPPreparedSourceCache> prepared;
  bool working = true;
};

// The checked arguments of a "read" or "prepare".
struct TPSourceCacheBridge::Arguments {
  TPSourceCacheScope scope;
  std::int64_t maximumEntryBytes;
  std::int64_t maximumTotalBytes;
  std::int64_t maximumBytes = 0;       // "read"
  std::int64_t lifetime = 0;           // "prepare"
  std::shared_ptr<const Bytes> bytes;  // "prepare"

  // Checks the arguments in dependency order: the entry limit bounds the total limit, a read's
  // maximum and a prepare's byte count. The first failure yields nullopt, which start answers as
  // cache_invalid.
  static std::optional<Arguments> read(const FlutterValue& arguments, bool prepare) {
    const FlutterValue& canonical = arguments["scope"];
    const FlutterValue& storageKey = arguments["storageKey"];
    if (!canonical.isString() || !storageKey.isString()) return std::nullopt;
    auto scope = TPSourceCacheScope::make(canonical.string(), storageKey.string());
    if (!scope) return std::nullopt;
    auto entry =
        integerArgument(arguments["maximumEntryBytes"], Storage::kMinimumEntryBytes, Storage::kLargestEntryBytes);
    if (!entry) return std::nullopt;
    // The same lower bound as TPSourceCacheStorage::make applies, room for two entries with 4096
    // bytes of overhead each: an entry limit of 1,000,000 needs a total of at least 2,008,192.
    auto total = integerArgument(arguments["maximumTotalBytes"], 2 * (static_cast<double>(*entry) + 4096),
                                 Storage::kLargestTotalBytes);
    if (!total) return std::nullopt;
    Arguments out{std::move(scope.value()), *entry, *total};
    if (!prepare) {
      auto maximum =
          integerArgument(arguments["maximumBytes"], Storage::kMinimumEntryBytes, static_cast<double>(*entry));
      if (!maximum) return std::nullopt;
      out.maximumBytes = *maximum;
      return out;
    }
    auto lifetime = integerArgument(arguments["lifetimeSeconds"], 1, Storage::kLongestLifetime);
    if (!lifetime) return std::nullopt;
    out.lifetime = *lifetime;
    const FlutterValue& bytes = arguments["bytes"];
    if (!bytes.isTypedData()) return std::nullopt;
    std::size_t size = bytes.data().size();
    if (size < static_cast<std::size_t>(Storage::kMinimumEntryBytes) || size > static_cast<std::size_t>(*entry))
      return std::nullopt;
    out.bytes = bytes.sharedData();
    return out;
  }
};

TPSourceCacheBridge::TPSourceCacheBridge(std::string dataDirectory, std::chrono::nanoseconds preparedLifetime)
    : dataDirectory_(std::move(dataDirectory)),
      preparedLifetime_(preparedLifetime),
      worker_(SerialQueue::create("tolvopdf.source-cache")) {}

std::shared_ptr<TPSourceCacheBridge> TPSourceCacheBridge::create(std::string dataDirectory,
                                                                 std::chrono::nanoseconds preparedLifetime) {
  return std::shared_ptr<TPSourceCacheBridge>(new TPSourceCacheBridge(std::move(dataDirectory), preparedLifetime));
}

void TPSourceCacheBridge::registerWithRegistrar(FlutterPluginRegistrar& registrar) {
  registrar.addMethodCallDelegate(create(registrar.host().dataDirectory), kChannel);
}

FlutterError TPSourceCacheBridge::failure(const char* code) { return {code, kErrorMessage, {}}; }

Result<std::string> TPSourceCacheBridge::dataDirectory() const {
  // An empty or relative path is refused, so the cache is never made below the process's working
  // directory.
  if (dataDirectory_.empty() || dataDirectory_.front() != '/') return posixError(ENOENT);
  return dataDirectory_;
}

void TPSourceCacheBridge::handleMethodCall(const FlutterMethodCall& call, FlutterResult result) {
  if (!isMainThread()) {
    // The captured shared pointer keeps the bridge alive until the main thread has taken the call.
    dispatchMain([self = shared_from_this(), call, result] { self->handleMethodCall(call, result); });
    return;
  }
  const std::string& method = call.method;
  if (method == "capabilities") {
    result(mapOf({{"contractVersion", kContractVersion},
                  {"providerId", kProviderId},
                  {"maximumEntryBytes", Storage::kLargestEntryBytes},
                  {"maximumTotalBytes", Storage::kLargestTotalBytes}}));
    return;
  }
  // Arguments are a dictionary with text keys; anything else counts as an empty one.
  static const FlutterValue kNoArguments = FlutterValue(FlutterValue::Map{});
  const FlutterValue& arguments = hasTextKeys(call.arguments) ? call.arguments : kNoArguments;
  const FlutterValue& requestId = arguments["requestId"];
  // The id is required before the method is looked at, so an unknown method without a valid id is
  // answered cache_invalid, not as unimplemented.
  if (arguments.map().empty() || !requestId.isString() || !isLowerHex(requestId.string(), kRequestIdBytes)) {
    result(failure(kInvalid));
    return;
  }
  const std::string& id = requestId.string();
  if (method == "cancel" || method == "discard") {
    // Ending a request that is not in flight counts as done and answers null, so the host may
    // repeat a cancel or send it late.
    if (active_ && active_->id == id) {
      discard(active_, [result](bool removalFailed) {
        if (removalFailed)
          result(failure(kUnavailable));
        else
          result(FlutterValue::null());
      });
    } else {
      result(FlutterValue::null());
    }
  } else if (method == "commit") {
    commit(id, std::move(result));
  } else if (method == "read" || method == "prepare") {
    start(method, arguments, id, std::move(result));
  } else {
    result(FlutterMethodNotImplemented);
  }
}

void TPSourceCacheBridge::commit(const std::string& id, FlutterResult result) {
  std::shared_ptr<Flight> flight = active_;
  // Only a flight whose prepare has succeeded and which has no job queued can be committed. A
  // second commit, or one that comes after the timer's discard, is answered cache_retired.
  if (!flight || flight->id != id || flight->working || !flight->storage || !flight->prepared) {
    result(failure(kRetired));
    return;
  }
  // Set before the job is queued: from here the timer leaves the flight alone, and a discard only
  // cancels it.
  flight->working = true;
  worker_->async([self = shared_from_this(), flight, result] {
    const TPSourceCacheStorage& storage = *flight->storage;
    // The clock is read on the worker, so time spent waiting in the queue counts against the
    // entry's expiry.
    bool failed = !storage.commit(*flight->prepared, Date::now()).ok();
    // A failed commit may leave the temporary behind. If the rename had already happened, the
    // discard finds no temporary and accepts that.
    if (failed) (void)storage.discard(*flight->prepared);
    dispatchMain([self, flight, failed, result] {
      if (self->active_ == flight) self->active_.reset();
      flight->working = false;
      if (!flight->request->isActive())
        result(failure(kRetired));
      else if (failed)
        result(failure(kUnavailable));
      else
        result(accepted(flight->id));
    });
  });
}

void TPSourceCacheBridge::start(const std::string& method, const FlutterValue& arguments, const std::string& id,
                                FlutterResult result) {
  // Tested before the arguments are parsed. A prepared entry still waiting for its commit also
  // makes this answer cache_busy.
  if (active_) {
    result(failure(kBusy));
    return;
  }
  bool prepare = method == "prepare";
  auto checked = Arguments::read(arguments, prepare);
  if (!checked) {
    result(failure(kInvalid));
    return;
  }
  auto flight = std::make_shared<Flight>();
  flight->id = id;
  // Set only after the arguments have passed, so a refused call leaves no flight that would block
  // the next one.
  active_ = flight;
  worker_->async([self = shared_from_this(), flight, prepare, args = std::move(*checked), result] {
    std::optional<TPSourceCacheStorage> storage;
    std::optional<TPPreparedSourceCache> prepared;
    std::optional<Bytes> bytes;
    // Presumes failure, so a missing data directory or a storage that cannot be made needs no
    // branch of its own.
    bool failed = true;
    auto root = self->dataDirectory();
    if (root) {
      auto made = TPSourceCacheStorage::make(root.value(), kFolder, args.maximumEntryBytes, args.maximumTotalBytes);
      if (made) {
        storage.emplace(std::move(made.value()));
        if (prepare) {
          auto written = storage->prepare(args.scope, *args.bytes, static_cast<double>(args.lifetime), Date::now(),
                                          flight->request);
          if (written) prepared.emplace(std::move(written.value()));
          failed = !written.ok();
        } else {
          auto loaded = storage->load(args.scope, args.maximumBytes, Date::now(), flight->request);
          // A load can succeed without bytes; that is a miss, and finish sends it as null.
          if (loaded) bytes = std::move(loaded.value());
          failed = !loaded.ok();
        }
      }
    }
    // The bytes travel behind a shared pointer, so a copy of the closure shares the buffer instead
    // of duplicating it. The closure is mutable because it moves its captures out.
    dispatchMain([self, flight, prepare, storage = std::move(storage), prepared = std::move(prepared),
                  bytes = std::make_shared<std::optional<Bytes>>(std::move(bytes)), failed, result]() mutable {
      self->finish(flight, prepare, std::move(storage), std::move(prepared), std::move(*bytes), failed, result);
    });
  });
}

void TPSourceCacheBridge::finish(const std::shared_ptr<Flight>& flight, bool prepare,
                                 std::optional<TPSourceCacheStorage> storage,
                                 std::optional<TPPreparedSourceCache> prepared, std::optional<Bytes> bytes, bool failed,
                                 FlutterResult result) {
  // Stored before the cancellation test, because the discard below finds the temporary through the
  // flight.
  flight->storage = std::move(storage);
  flight->prepared = std::move(prepared);
  flight->working = false;
  if (!flight->request->isActive()) {
    // Cancelled while the job ran: the call is retired whatever the job did, and what it wrote goes.
    discard(flight, [result](bool) { result(failure(kRetired)); });
    return;
  }
  // No discard is needed here: a prepare that fails removes its own temporary file.
  if (failed) {
    if (active_ == flight) active_.reset();
    result(failure(kUnavailable));
    return;
  }
  if (prepare) {
    result(accepted(flight->id));
    // The timer holds the bridge weakly, so waiting does not prolong its life. It acts only if
    // this same flight is still active and idle, so one already committed, or with a commit or
    // discard under way, is left alone.
    std::weak_ptr<TPSourceCacheBridge> weak = shared_from_this();
    dispatchMainAfter(preparedLifetime_, [weak, flight] {
      auto self = weak.lock();
      if (self && self->active_ == flight && !flight->working) self->discard(flight, {});
    });
    return;
  }
  // The slot is freed before the reply, so a host that calls again from inside it is not refused
  // as busy.
  if (active_ == flight) active_.reset();
  result(mapOf({{"contractVersion", kContractVersion},
                {"requestId", flight->id},
                {"bytes", bytes ? FlutterValue::bytes(std::move(*bytes)) : FlutterValue::null()}}));
}

void TPSourceCacheBridge::discard(const std::shared_ptr<Flight>& flight, Discarded done) {
  // From here every check of a running job fails, and no later commit can publish the entry.
  flight->request->cancel();
  // Reports no removal failure at once and leaves active_ set; new reads and prepares stay refused
  // until the running job has completed.
  if (flight->working) {
    // The running job's own completion answers its call "cache_retired".
    if (done) done(false);
    return;
  }
  // Marks the removal as a job of its own, so a second cancel meanwhile returns early instead of
  // queueing another.
  flight->working = true;
  worker_->async([self = shared_from_this(), flight, done] {
    bool failed = false;
    if (flight->storage && flight->prepared) failed = !flight->storage->discard(*flight->prepared).ok();
    dispatchMain([self, flight, done, failed] {
      if (self->active_ == flight) self->active_.reset();
      flight->working = false;
      if (done) done(failed);
    });
  });
}

}  // namespace tolvo_pdf::macos
