/*
 * Runs a D-Bus session bus and a GNOME keyring of its own in a fresh directory, so that tests
 * leave the user's keyring alone. The constructor starts the bus and waits for it to answer;
 * start() and stop() then bring the keyring up and down on that bus, as often as a test needs.
 * Readiness is found by polling with dbus-send, because a started process is not yet a service
 * that answers.
 */
#include "PrivateKeyring.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace tolvo_pdf::macos::testing {
namespace {

// Bounds each wait separately: for the bus, for the keyring to appear, and for it to go.
constexpr auto kStartLimit = std::chrono::seconds(60);

}  // namespace

PrivateKeyring::PrivateKeyring() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string base = cache != nullptr ? cache : std::string(std::getenv("HOME")) + "/.cache";
  std::filesystem::create_directories(base);
  // mkdtemp writes the unique name over the X characters in place and creates the directory for
  // this user alone.
  std::string pattern = base + "/keyring-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  home_ = pattern;
  for (const char* sub : {"/data", "/run", "/cache"}) ::mkdir((home_ + sub).c_str(), 0700);
  bus_ = "unix:path=" + home_ + "/run/bus";
  dbus_ = std::make_unique<Child>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus_});
  // The socket's name appears before the daemon listens on it: wait until the bus answers, or a keyring started
  // at once fails to connect and exits.
  auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!busIsUp()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the private bus did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Looks for the socket first, which avoids starting a process while there is nothing to connect
// to. A successful reply contains the bus id, printed as a string.
bool PrivateKeyring::busIsUp() const {
  if (::access((home_ + "/run/bus").c_str(), F_OK) != 0) return false;
  Child query(
      {"dbus-send", "--bus=" + bus_, "--print-reply", "--dest=org.freedesktop.DBus", "/", "org.freedesktop.DBus.GetId"},
      environment());
  return query.finish().find("string") != std::string::npos;
}

// The keyring goes before the bus, because stop() asks the bus whether the service has left.
// Errors in removing the directory are dropped, as a destructor must not throw.
PrivateKeyring::~PrivateKeyring() {
  stop();
  dbus_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

std::map<std::string, std::string> PrivateKeyring::environment() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", bus_},
          {"HOME", home_},
          {"XDG_DATA_HOME", home_ + "/data"},
          {"XDG_RUNTIME_DIR", home_ + "/run"},
          {"XDG_CACHE_HOME", home_ + "/cache"}};
}

// NameHasOwner only asks; it does not make the bus start the service, so polling can't bring up a
// keyring by itself.
bool PrivateKeyring::serviceIsUp() const {
  Child query({"dbus-send", "--bus=" + bus_, "--print-reply", "--dest=org.freedesktop.DBus", "/",
               "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
              environment());
  return query.finish().find("boolean true") != std::string::npos;
}

// With --unlock the daemon reads a password from standard input. In the foreground it stays a
// direct child, which stop() can signal.
void PrivateKeyring::start(bool unlock) {
  std::vector<std::string> argv{"gnome-keyring-daemon", "--foreground", "--components=secrets"};
  if (unlock) argv.push_back("--unlock");
  keyring_ = std::make_unique<Child>(argv, environment(), unlock ? "tolvo-test-keyring" : "");
  // A loaded machine can take seconds to start the daemon; the bound only keeps a broken setup from hanging.
  auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!serviceIsUp()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the private keyring did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Does nothing when no keyring runs, so the destructor may call it after a test has. Waiting for
// the name to go keeps a following start() from taking the old daemon for the new one. Running out
// of time is not an error here, unlike in start().
void PrivateKeyring::stop() {
  if (!keyring_) return;
  keyring_->kill(SIGTERM);
  keyring_.reset();
  auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (serviceIsUp() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace tolvo_pdf::macos::testing
