#pragma once

#include <map>
#include <memory>
#include <string>

#include "Processes.h"

namespace tolvo_pdf::macos::testing {

/// A session bus and gnome-keyring of their own, in a private home under the user's cache directory, so that a
/// test can restart, lock or stop the keyring. Helpers run against it through `environment()`.
class PrivateKeyring {
 public:
  PrivateKeyring();
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  /// Starts the daemon: unlocked with the test password, or (with `unlock` false) with its keyrings locked.
  void start(bool unlock);
  void stop();

  std::map<std::string, std::string> environment() const;
  std::string helper(const std::string& command) const { return runHelper(command, environment()); }
  const std::string& home() const { return home_; }

 private:
  bool serviceIsUp() const;
  bool busIsUp() const;

  std::string home_;
  std::string bus_;
  std::unique_ptr<Child> dbus_;
  std::unique_ptr<Child> keyring_;
};

}  // namespace tolvo_pdf::macos::testing
