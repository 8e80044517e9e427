#pragma once

#include <string>
#include <string_view>

#include "core/base/Bytes.h"
#include "platform/services/ServiceError.h"
#include "platform/services/keys/SealedBox.h"
#include "platform/services/keys/TPKeyOperation.h"

namespace tolvo_pdf::macos {

/// Sealing with the per-owner keys of the keychain. Every sealed file and object of the program is a box of
/// `SealedBox.h` under the 256-bit key of an owner (a text the caller chooses: a document's identity, an audio
/// scope, a cache scope). The key is one generic-password item a owner; it is created the first time a writer
/// asks for it, and only then; it is never updated or deleted. All functions may be called from any thread but
/// the main thread (a key fetch blocks for up to `kKeyTimeout`); none throws.
class TPArchiveCrypto {
 public:
  /// Every caller waits this long for the key queue, and asks to wait for a slot.
  static constexpr double kKeyTimeout = 5;
  /// The keychain service when the host names no bundle.
  static constexpr std::string_view kDefaultBundleIdentifier = "tolvopdf.host";
  static constexpr std::string_view kServiceSuffix = ".tolvopdf.desktop.v1";

  /// Seals `plaintext` under `owner`'s key (created when missing) with the UTF-8 bytes of `context` as associated
  /// data.
  static Result<Bytes> seal(ByteSpan plaintext, std::string_view owner, std::string_view context);
  /// Opens a box of `seal`. A box under 28 bytes fails before the keychain is asked; a missing key is the
  /// keychain's -25300; nothing is ever created.
  static Result<Bytes> open(ByteSpan box, std::string_view owner, std::string_view context);

  /// The owner's key through the key queue: created when missing only if `create` (writers pass true, readers
  /// false). Fails with the key queue's errors (domain "TolvoPDFKeychain") or the keychain's status (OSStatus
  /// domain; -26275 for an item that holds anything but 32 bytes).
  static Result<SymmetricKey> key(std::string_view owner, bool create);

  /// True when `error`, of `key`, `seal` or `open`, says that the keyring could not be asked at all: no Secret
  /// Service answers, it has no default keyring, it is locked (asking would take a prompt), or the key queue gave
  /// up. Once the keyring is started or unlocked the same call may succeed; a key that is missing from a keyring
  /// that answered, or one that does not open the box, will not.
  static bool keyringUnavailable(const ServiceError& error);

  /// The key job itself: find the owner's item, or add a new key when missing and `create`; runs on the key
  /// queue's worker. The item is added only while `lease` is live.
  static Result<SecretBytes> fetchKey(Keychain& keychain, const KeychainItem& item, bool create,
                                      const TPKeyOperation::Lease& lease);

  /// Sets the bundle identifier that names the keychain service. The host's identifier is fixed for the life of
  /// the process: the first call wins, and a call after the first key fetch changes nothing. Returns whether
  /// `identifier` is the one in use.
  static bool adoptBundleIdentifier(std::string identifier);
  /// The keychain service of the key items: the bundle identifier (or "tolvopdf.host") + ".tolvopdf.desktop.v1".
  static std::string keychainService();

  /// The process's key queue.
  static TPKeyOperation& keys() { return TPKeyOperation::shared(); }
};

}  // namespace tolvo_pdf::macos
