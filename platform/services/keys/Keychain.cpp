#include "platform/services/keys/Keychain.h"

#include <mutex>

#include "platform/services/keys/SecretServiceKeychain.h"

namespace tolvo_pdf::macos {
namespace {

struct Installed {
  std::mutex lock;
  std::shared_ptr<Keychain> keychain;
};

Installed& installed() {
  static Installed* state = new Installed;
  return *state;
}

}  // namespace

std::shared_ptr<Keychain> Keychain::shared() {
  Installed& state = installed();
  std::lock_guard guard(state.lock);
  if (!state.keychain)
    state.keychain = std::make_shared<SecretServiceKeychain>(SecretServiceKeychain::defaultLockPath());
  return state.keychain;
}

void Keychain::install(std::shared_ptr<Keychain> keychain) {
  Installed& state = installed();
  std::lock_guard guard(state.lock);
  state.keychain = std::move(keychain);
}

}  // namespace tolvo_pdf::macos
