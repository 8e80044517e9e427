#include "platform/services/keys/TPArchiveCrypto.h"

#include <mutex>

namespace tolvo_pdf::macos {
namespace {

namespace status = keychain_status;

struct BundleState {
  std::mutex lock;
  std::string identifier;
  bool fixed = false;  // adopted once, or frozen by the first key fetch
};

BundleState& bundle() {
  static BundleState* state = new BundleState;
  return *state;
}

// The service every key item of this process is stored under. Fixed from the first key fetch on, so that no
// process ever looks for its keys under two names.
std::string serviceForKeys() {
  BundleState& state = bundle();
  std::lock_guard guard(state.lock);
  state.fixed = true;
  std::string base =
      state.identifier.empty() ? std::string(TPArchiveCrypto::kDefaultBundleIdentifier) : state.identifier;
  return base + std::string(TPArchiveCrypto::kServiceSuffix);
}

}  // namespace

bool TPArchiveCrypto::adoptBundleIdentifier(std::string identifier) {
  BundleState& state = bundle();
  std::lock_guard guard(state.lock);
  if (!state.fixed) {
    state.identifier = identifier;
    state.fixed = true;
  }
  return state.identifier == identifier;
}

std::string TPArchiveCrypto::keychainService() {
  BundleState& state = bundle();
  std::lock_guard guard(state.lock);
  std::string base = state.identifier.empty() ? std::string(kDefaultBundleIdentifier) : state.identifier;
  return base + std::string(kServiceSuffix);
}

Result<SecretBytes> TPArchiveCrypto::fetchKey(Keychain& keychain, const KeychainItem& item, bool create,
                                              const TPKeyOperation::Lease& lease) {
  // Writers hold the cross-process lock over lookup and add, so that two of them never add two keys.
  std::unique_ptr<Keychain::WriteLock> writers;
  if (create) {
    auto locked = keychain.lockWriters(lease.deadline());
    if (!locked) return locked.error();
    writers = std::move(locked.value());
  }
  Keychain::Lookup found = keychain.find(item, lease.deadline());
  if (found.status == status::success) {
    if (!found.data || found.data->size() != kKeyBytes) return osStatusError(status::decode);
    return std::move(*found.data);
  }
  if (found.status != status::itemNotFound || !create) return osStatusError(found.status);

  SymmetricKey key = SymmetricKey::random();
  // The add is the one lasting effect of a key job: it happens only while the caller still waits for it.
  if (!lease.isLive()) return TPKeyOperation::failure(TPKeyOperation::Failure::timedOut);
  if (OSStatus added = keychain.add(item, key.bytes(), lease.deadline()); added != status::success)
    return osStatusError(added);
  return SecretBytes(key.bytes());
}

Result<SymmetricKey> TPArchiveCrypto::key(std::string_view owner, bool create) {
  KeychainItem item{serviceForKeys(), std::string(owner)};
  std::shared_ptr<Keychain> keychain = Keychain::shared();
  auto fetched = keys().perform(kKeyTimeout, true, [keychain, item, create](const TPKeyOperation::Lease& lease) {
    return fetchKey(*keychain, item, create, lease);
  });
  if (!fetched) return fetched.error();
  auto key = SymmetricKey::fromBytes(fetched.value().bytes());
  if (!key) return osStatusError(status::decode);
  return *key;
}

bool TPArchiveCrypto::keyringUnavailable(const ServiceError& error) {
  if (error.domain == TPKeyOperation::kErrorDomain) return true;
  return error.domain == kOSStatusErrorDomain &&
         (error.code == status::notAvailable || error.code == status::noDefaultKeychain ||
          error.code == status::interactionNotAllowed);
}

Result<Bytes> TPArchiveCrypto::seal(ByteSpan plaintext, std::string_view owner, std::string_view context) {
  auto key = TPArchiveCrypto::key(owner, true);
  if (!key) return key.error();
  return sealBox(key.value(), plaintext, asBytes(context));
}

Result<Bytes> TPArchiveCrypto::open(ByteSpan box, std::string_view owner, std::string_view context) {
  if (box.size() < kBoxOverhead) return cryptoError(CryptoCode::incorrectParameterSize);
  auto key = TPArchiveCrypto::key(owner, false);
  if (!key) return key.error();
  return openBox(key.value(), box, asBytes(context));
}

}  // namespace tolvo_pdf::macos
