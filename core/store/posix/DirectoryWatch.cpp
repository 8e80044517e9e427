#include "core/store/posix/DirectoryWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace tolvo_pdf::posix {
namespace {

constexpr std::uint32_t kNameEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;
constexpr std::uint32_t kAlterEvents = IN_MODIFY | IN_ATTRIB;
constexpr std::uint32_t kWatchEnded = IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF;
/// Changes held for one watch that is not asked for them; past this many it lists its directory instead, as it
/// would after the kernel's own queue overflowed.
constexpr std::size_t kMaxHeldChanges = 16384;

struct Held {
  std::vector<NameChange> changes;
  bool lost = false;
};

struct Instance {
  std::mutex mutex;
  int fd = -1;
  pid_t process = 0;                   ///< the process that made `fd`
  std::uint64_t generation = 0;        ///< counts the instances this process has made
  std::unordered_map<int, Held> held;  ///< by watch descriptor

  // Makes the instance of this process when there is none, or when this is a forked child that shares its
  // parent's: reading from that one would take the parent's notifications.
  bool ready() {
    if (fd >= 0 && process == ::getpid()) return true;
    if (fd >= 0) ::close(fd);  // the parent's instance lives on in the parent: this close does not wait
    held.clear();
    ++generation;
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    process = ::getpid();
    return fd >= 0;
  }

  void loseAll() {
    for (auto& [watch, entry] : held) {
      entry.lost = true;
      entry.changes.clear();
    }
  }

  // Reads every queued notification and holds each for its watch.
  void drain() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        loseAll();
        return;
      }
      for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += sizeof(inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) {
          loseAll();
          continue;
        }
        auto found = held.find(event->wd);
        if (found == held.end() || found->second.lost) continue;
        Held& entry = found->second;
        if (event->mask & kWatchEnded) {
          entry.lost = true;
          entry.changes.clear();
          continue;
        }
        std::string name = event->len == 0 ? std::string() : std::string(event->name);
        if (name.empty()) continue;
        if (entry.changes.size() == kMaxHeldChanges) {
          entry.lost = true;
          entry.changes.clear();
          continue;
        }
        entry.changes.push_back({std::move(name), (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0,
                                 (event->mask & (kAlterEvents | IN_MOVED_TO)) != 0});
      }
    }
  }
};

// Never destroyed: a store may close while the process exits.
Instance& instance() {
  static Instance* shared = new Instance;
  return *shared;
}

}  // namespace

DirectoryWatch::DirectoryWatch(int directory) {
  Instance& shared = instance();
  std::lock_guard lock(shared.mutex);
  if (!shared.ready()) return;
  // The directory is named through its descriptor, so that the watch is on the very directory the caller opened.
  const std::string path = "/proc/self/fd/" + std::to_string(directory);
  int watch = ::inotify_add_watch(shared.fd, path.c_str(), kNameEvents | kAlterEvents);
  if (watch < 0) return;
  // A second watch of one directory shares the first one's descriptor, and neither would see every change.
  auto [entry, added] = shared.held.try_emplace(watch);
  if (!added) {
    entry->second.lost = true;
    entry->second.changes.clear();
    return;
  }
  watch_ = watch;
  instance_ = shared.generation;
}

DirectoryWatch::~DirectoryWatch() {
  if (watch_ < 0) return;
  Instance& shared = instance();
  std::lock_guard lock(shared.mutex);
  if (shared.generation != instance_ || shared.process != ::getpid()) return;
  auto found = shared.held.find(watch_);
  if (found == shared.held.end()) return;
  shared.held.erase(found);
  ::inotify_rm_watch(shared.fd, watch_);
}

bool DirectoryWatch::take(std::vector<NameChange>& changes) {
  if (watch_ < 0) return false;
  Instance& shared = instance();
  std::lock_guard lock(shared.mutex);
  if (shared.generation != instance_ || shared.process != ::getpid()) return false;
  auto found = shared.held.find(watch_);
  if (found == shared.held.end()) return false;
  shared.drain();
  Held& entry = found->second;
  if (entry.lost) return false;
  changes.insert(changes.end(), std::make_move_iterator(entry.changes.begin()),
                 std::make_move_iterator(entry.changes.end()));
  entry.changes.clear();
  return true;
}

}  // namespace tolvo_pdf::posix
