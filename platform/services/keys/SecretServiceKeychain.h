#pragma once

#include <mutex>
#include <string>

#include "platform/services/keys/Keychain.h"

namespace tolvo_pdf::macos {

/// The keychain over the user's Secret Service (libsecret), used so that nothing is ever lost or shown:
/// - the service is opened through a subclass whose prompts fail at once, so no call can ask the user anything;
/// - lookups search every collection and load secrets without unlocking; a locked item is reported as locked,
///   never as missing, and "missing" holds only when the default collection exists and is unlocked;
/// - items are added without replacing, and writers hold a cross-process `flock` over lookup and add, because
///   the service itself allows duplicates;
/// - every call is cancelled at its deadline.
/// The connection to the service is kept between calls (and reopened when the service restarts); no key is
/// cached. Calls are serialised by the key queue; the mutex only guards the kept connection.
class SecretServiceKeychain final : public Keychain {
 public:
  /// `lockPath`: the file whose lock keeps writers of all processes apart.
  explicit SecretServiceKeychain(std::string lockPath);
  ~SecretServiceKeychain() override;
  SecretServiceKeychain(const SecretServiceKeychain&) = delete;
  SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

  /// The user's runtime directory (or cache directory when there is none) + "tolvopdf-keychain.lock".
  static std::string defaultLockPath();

  Lookup find(const KeychainItem& item, Deadline deadline) override;
  OSStatus add(const KeychainItem& item, ByteSpan data, Deadline deadline) override;
  Result<std::unique_ptr<WriteLock>> lockWriters(Deadline deadline) override;

 private:
  struct Connection;
  std::string lockPath_;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace tolvo_pdf::macos
