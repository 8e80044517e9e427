#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/services/cache/TPSourceCacheStorage.h"
#include "platform/system/channel/FlutterRegistrar.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

/// The native end of "tolvo_pdf/source-cache": the host stores PDF sources in the encrypted source cache and reads
/// them back. "prepare" writes a sealed temporary entry, "commit" publishes it, "read" returns a live entry or
/// null, "discard" and "cancel" end the request in flight, "capabilities" tells the contract and the budgets.
///
/// One request is in flight at a time (a prepared entry waiting for its commit counts as one); its file and key
/// work runs on the serial queue "tolvopdf.source-cache" through a storage of its own. All state is the main
/// thread's, and every call is answered exactly once, there. Errors of the layers below never reach the host: it
/// sees "cache_invalid", "cache_busy", "cache_retired" or "cache_unavailable", with one message.
class TPSourceCacheBridge final : public FlutterPlugin, public std::enable_shared_from_this<TPSourceCacheBridge> {
 public:
  static constexpr char kChannel[] = "tolvo_pdf/source-cache";
  static constexpr char kProviderId[] = "apple.macos.encrypted-source-cache";
  static constexpr char kErrorMessage[] = "Encrypted source cache is unavailable.";
  static constexpr char kInvalid[] = "cache_invalid";
  static constexpr char kBusy[] = "cache_busy";
  static constexpr char kRetired[] = "cache_retired";
  static constexpr char kUnavailable[] = "cache_unavailable";
  /// How long a prepared entry waits for its commit before it is discarded.
  static constexpr std::chrono::seconds kPreparedLifetime{30};

  /// Creates the one bridge of the registration, the channel on the registrar's messenger, and makes the bridge
  /// its delegate. The cache lies in the host's data directory. Main thread.
  static void registerWithRegistrar(FlutterPluginRegistrar& registrar);

  /// A bridge over `dataDirectory` (the application's data directory). `preparedLifetime` is shortened only by
  /// tests.
  static std::shared_ptr<TPSourceCacheBridge> create(std::string dataDirectory,
                                                     std::chrono::nanoseconds preparedLifetime = kPreparedLifetime);

  /// One call and its reply; every call is answered exactly once. Calls from another thread move to the main one.
  void handleMethodCall(const FlutterMethodCall& call, FlutterResult result) override;

  /// The channel error for `code`.
  static FlutterError failure(const char* code);

 private:
  struct Flight;
  struct Arguments;
  /// Called on the main thread once a discard is over: whether removing the temporary failed.
  using Discarded = std::function<void(bool removalFailed)>;

  TPSourceCacheBridge(std::string dataDirectory, std::chrono::nanoseconds preparedLifetime);

  void commit(const std::string& id, FlutterResult result);
  void start(const std::string& method, const FlutterValue& arguments, const std::string& id, FlutterResult result);
  void finish(const std::shared_ptr<Flight>& flight, bool prepare, std::optional<TPSourceCacheStorage> storage,
              std::optional<TPPreparedSourceCache> prepared, std::optional<Bytes> bytes, bool failed,
              FlutterResult result);
  void discard(const std::shared_ptr<Flight>& flight, Discarded done);
  // The data directory, which the cache directory is made below; an error when the host gave none.
  Result<std::string> dataDirectory() const;

  std::string dataDirectory_;
  std::chrono::nanoseconds preparedLifetime_;
  std::shared_ptr<SerialQueue> worker_;
  std::shared_ptr<Flight> active_;  // main thread only
};

}  // namespace tolvo_pdf::macos
