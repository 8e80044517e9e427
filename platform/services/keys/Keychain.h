#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/services/ServiceError.h"
#include "platform/services/keys/SealedBox.h"

namespace tolvo_pdf::macos {

/// A point on the monotonic clock after which a keychain call gives up.
using Deadline = std::chrono::steady_clock::time_point;

/// Keychain statuses, with the numbers the rest of the program (and stored error reports) know them by.
using OSStatus = std::int32_t;
namespace keychain_status {
inline constexpr OSStatus success = 0;
inline constexpr OSStatus notAvailable = -25291;  ///< no keyring service is running
inline constexpr OSStatus duplicateItem = -25299;
inline constexpr OSStatus itemNotFound = -25300;           ///< only when the default keyring is there and unlocked
inline constexpr OSStatus noDefaultKeychain = -25307;      ///< the service has no default keyring
inline constexpr OSStatus interactionNotAllowed = -25308;  ///< locked: it would take a prompt
inline constexpr OSStatus decode = -26275;                 ///< an item whose data is not a key
}  // namespace keychain_status

/// One generic-password item: its service and account.
struct KeychainItem {
  std::string service;
  std::string account;
};

/// The user's keychain of generic passwords, reduced to what the key job needs. No call ever shows a prompt or
/// unlocks anything, and every call gives up at its deadline. Calls come from the key queue's worker only.
class Keychain {
 public:
  struct Lookup {
    OSStatus status = keychain_status::notAvailable;
    std::optional<SecretBytes> data;  ///< the item's data when `status` is success
  };

  /// Held while a writer looks an item up and adds it, so that no two writers, in this process or another, add
  /// the same item twice.
  class WriteLock {
   public:
    virtual ~WriteLock() = default;
  };

  virtual ~Keychain() = default;

  /// Finds the item. A locked item is `interactionNotAllowed`; `itemNotFound` only when the default keyring
  /// exists and is unlocked.
  virtual Lookup find(const KeychainItem& item, Deadline deadline) = 0;
  /// Adds the item to the default keyring. Never replaces an existing item.
  virtual OSStatus add(const KeychainItem& item, ByteSpan data, Deadline deadline) = 0;
  /// Keeps other writers out until the lock goes; waits at most until `deadline` (then `timedOut` of the key
  /// queue).
  virtual Result<std::unique_ptr<WriteLock>> lockWriters(Deadline deadline) = 0;

  /// The process's keychain: the user's Secret Service, unless a test installed another.
  static std::shared_ptr<Keychain> shared();
  /// Installs a replacement (tests only); null restores the Secret Service.
  static void install(std::shared_ptr<Keychain> keychain);
};

}  // namespace tolvo_pdf::macos
