#include "platform/system/channel/ChannelError.h"

#include <array>
#include <string>
#include <unordered_map>

namespace tolvo_pdf::macos {

namespace {

struct StorageFailure {
  std::string_view message;
  std::string_view reason;
};

// The messages with which the core and the editor report storage failures, and the reason by which the host tells
// them apart. The messages are compared as they stand.
constexpr std::array<StorageFailure, 21> kStorageFailures = {{
    {"Annotation document is already open for writing", "duplicate_session"},
    {"This document is already open in another editor.", "duplicate_session"},
    {"Annotation recovery key unavailable; existing notes retained", "local_key"},
    {"Annotation snapshot checksum mismatch", "snapshot_integrity"},
    {"Drawing session checksum mismatch", "snapshot_integrity"},
    {"Invalid annotation head", "snapshot_integrity"},
    {"Annotation head is missing; existing notes were retained", "snapshot_integrity"},
    {"Invalid verified annotation object", "snapshot_integrity"},
    {"Cannot authenticate annotation storage; existing notes retained", "local_crypto_auth"},
    {"Cannot authenticate local recovery; existing notes retained", "local_crypto_auth"},
    {"Annotation storage I/O failed; existing notes were retained", "local_storage"},
    {"Annotation storage unavailable", "local_storage"},
    {"Annotation storage changed on disk; existing notes were retained", "local_storage"},
    {"Annotation storage is gone and cannot be made again; unsaved notes are still open", "local_storage"},
    {"Cannot create annotation storage", "local_storage"},
    {"Cannot create annotation storage directory", "local_storage"},
    {"Cannot protect annotation storage", "local_storage"},
    {"Cannot synchronize annotation directory", "local_storage"},
    {"Could not finish saving local recovery. Try again.", "local_storage"},
    {"Invalid annotation storage directory", "local_storage"},
    {"Private annotation directory unavailable; existing notes retained", "local_storage"},
}};

const std::unordered_map<std::string_view, std::string_view>& storageFailureReasons() {
  // Built once, thread-safely, on first use; never released.
  static const auto* table = [] {
    auto* reasons = new std::unordered_map<std::string_view, std::string_view>;
    for (const auto& failure : kStorageFailures) reasons->emplace(failure.message, failure.reason);
    return reasons;
  }();
  return *table;
}

// The key failure carries the keychain's status after this text ("; key_status=osstatus:-25308"): it is still the
// key that is missing or locked, and the host must be able to say so.
constexpr std::string_view kKeyFailureWithStatus =
    "Annotation recovery key unavailable; existing notes retained; key_status=";

}  // namespace

FlutterValue TPStorageFailureContext(std::optional<std::string_view> message) {
  if (message) {
    const auto& reasons = storageFailureReasons();
    if (auto found = reasons.find(*message); found != reasons.end()) {
      return mapOf({{"reason", found->second}, {"exception", "none"}});
    }
    if (message->size() > kKeyFailureWithStatus.size() && message->starts_with(kKeyFailureWithStatus))
      return mapOf({{"reason", "local_key"}, {"exception", "none"}});
  }
  return FlutterValue(FlutterValue::Map{});
}

FlutterError TPError(std::string_view message) {
  return FlutterError{kTolvoErrorCode, std::string(message), TPStorageFailureContext(message)};
}

}  // namespace tolvo_pdf::macos
