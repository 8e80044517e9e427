#pragma once

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/services/keys/Keychain.h"

namespace tolvo_pdf::macos::testing {

/// A keychain in memory that a test can fail or hold. `find` and `add` wait while the keychain is held, until
/// it is released or the call's deadline passes (as the real one gives up at its deadline). `finds` counts the
/// lookups begun, so that a test can see a job reach the keychain.
class FakeKeychain final : public Keychain {
 public:
  Lookup find(const KeychainItem& item, Deadline deadline) override {
    std::unique_lock lock(mutex_);
    ++finds_;
    if (!waitWhileHeld(lock, deadline)) return {keychain_status::notAvailable, {}};
    if (findStatus_ != keychain_status::success) return {findStatus_, {}};
    auto found = items_.find(key(item));
    if (found == items_.end()) return {keychain_status::itemNotFound, {}};
    return {keychain_status::success, SecretBytes(found->second)};
  }

  OSStatus add(const KeychainItem& item, ByteSpan data, Deadline deadline) override {
    std::unique_lock lock(mutex_);
    if (!waitWhileHeld(lock, deadline)) return keychain_status::notAvailable;
    if (addStatus_ != keychain_status::success) return addStatus_;
    if (!items_.emplace(key(item), Bytes(data.begin(), data.end())).second) return keychain_status::duplicateItem;
    ++adds_;
    return keychain_status::success;
  }

  Result<std::unique_ptr<WriteLock>> lockWriters(Deadline) override {
    return std::unique_ptr<WriteLock>(new WriteLock);
  }

  void put(const KeychainItem& item, Bytes data) {
    std::lock_guard lock(mutex_);
    items_[key(item)] = std::move(data);
  }
  std::optional<Bytes> get(const KeychainItem& item) {
    std::lock_guard lock(mutex_);
    auto found = items_.find(key(item));
    if (found == items_.end()) return std::nullopt;
    return found->second;
  }
  /// Holds every call until `release`. With `pastDeadlines`, a held call waits beyond its deadline too, as a stuck
  /// keychain would, so that only the caller's own deadline can end the wait.
  void hold(bool pastDeadlines = false) {
    std::lock_guard lock(mutex_);
    held_ = true;
    holdPastDeadlines_ = pastDeadlines;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  void failFinds(OSStatus status) {
    std::lock_guard lock(mutex_);
    findStatus_ = status;
  }
  void failAdds(OSStatus status) {
    std::lock_guard lock(mutex_);
    addStatus_ = status;
  }
  int finds() {
    std::lock_guard lock(mutex_);
    return finds_;
  }
  int adds() {
    std::lock_guard lock(mutex_);
    return adds_;
  }
  std::size_t items() {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  static std::string key(const KeychainItem& item) { return item.service + '\n' + item.account; }
  bool waitWhileHeld(std::unique_lock<std::mutex>& lock, Deadline deadline) {
    if (holdPastDeadlines_) {
      changed_.wait(lock, [&] { return !held_; });
      return true;
    }
    return changed_.wait_until(lock, deadline, [&] { return !held_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Bytes> items_;
  bool held_ = false;
  bool holdPastDeadlines_ = false;
  int finds_ = 0;
  int adds_ = 0;
  OSStatus findStatus_ = keychain_status::success;
  OSStatus addStatus_ = keychain_status::success;
};

/// Installs a fake keychain for the life of the scope.
class InstalledKeychain {
 public:
  InstalledKeychain() : keychain_(std::make_shared<FakeKeychain>()) { Keychain::install(keychain_); }
  ~InstalledKeychain() { Keychain::install(nullptr); }
  InstalledKeychain(const InstalledKeychain&) = delete;
  InstalledKeychain& operator=(const InstalledKeychain&) = delete;
  FakeKeychain& operator*() { return *keychain_; }
  FakeKeychain* operator->() { return keychain_.get(); }

 private:
  std::shared_ptr<FakeKeychain> keychain_;
};

}  // namespace tolvo_pdf::macos::testing
