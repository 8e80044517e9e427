#include "host/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace tolvo_pdf::host {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the handler; -1 while no instance is installed.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

// Async-signal-safe: one write, errno kept. A full pipe already holds a byte that the event loop will read.
extern "C" void onQuitSignal(int) {
  const int saved = errno;
  const int fd = writeEnd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

// Once for the process: the handler outlives every instance, and with none installed it does nothing.
void installHandlers() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes elsewhere in the process resume rather than fail.
    action.sa_flags = SA_RESTART;
    for (int number : kQuitSignals) ::sigaction(number, &action, nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit) : quit_(std::move(quit)) {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("Cannot make the signal pipe");
  writeEnd.store(pipe_[1]);
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { received(); });
  installHandlers();
}

QuitSignals::~QuitSignals() {
  writeEnd.store(-1);
  notifier_.reset();
  // The pipe stays open: a handler that read the write end a moment ago, on another thread, must not write into a
  // descriptor that a later open has taken. Two descriptors, once a process.
}

void QuitSignals::received() {
  char bytes[64];
  while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
  }
  if (quitting_) return;
  quitting_ = true;
  quit_();
}

void ignoreBrokenPipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

void stopAtExitIfAsked() {
  if (std::getenv("TOLVO_HOST_STOP_AT_EXIT") != nullptr) ::raise(SIGSTOP);
}

}  // namespace tolvo_pdf::host
