#include "core/base/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>

namespace tolvo_pdf::file {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

struct Fault {
  /// Calls given their place in their operation's order, which decides the one that fails: a helper's call is
  /// placed by the operation's thread before the helper makes it.
  std::atomic<std::uint64_t> placed{0};
  std::atomic<std::uint64_t> made{0};    ///< calls made, or failed in their stead
  std::atomic<std::uint64_t> failAt{0};  // 0: disarmed
  std::atomic<int> error{0};
};

std::array<Fault, 4>& faults() {
  static std::array<Fault, 4> table;
  return table;
}

// The one thread whose calls count, or no thread: every thread's calls count.
std::atomic<std::thread::id>& faultThread() {
  static std::atomic<std::thread::id> thread{};
  return thread;
}

// The operation whose calls this thread's count as, when it works for another thread; else none.
thread_local std::thread::id countedAs{};

// Whether this thread's calls count.
bool counted() {
  const std::thread::id only = faultThread().load();
  const std::thread::id caller = countedAs != std::thread::id{} ? countedAs : std::this_thread::get_id();
  return only == std::thread::id{} || only == caller;
}

// Gives the next call of `op` its place, and reports the armed error when it is the call that must fail.
Errno place(Op op) {
  Fault& fault = faults()[static_cast<std::size_t>(op)];
  std::uint64_t call = fault.placed.fetch_add(1) + 1;
  std::uint64_t target = fault.failAt.load();
  return target != 0 && call == target ? fault.error.load() : 0;
}

void made(Op op) { faults()[static_cast<std::size_t>(op)].made.fetch_add(1); }

// Counts the call and reports the armed error when this is the call that must fail.
Errno injected(Op op) {
  if (!counted()) return 0;
  made(op);
  return place(op);
}

Errno lastError(int result) { return result == 0 ? 0 : errno; }

}  // namespace

void injectFault(Op op, std::uint64_t nth, Errno error) {
  Fault& fault = faults()[static_cast<std::size_t>(op)];
  fault.error = error;
  fault.failAt = fault.placed.load() + nth;
}

void clearFaults() {
  for (Fault& fault : faults()) {
    fault.failAt = 0;
    fault.placed = 0;
    fault.made = 0;
    fault.error = 0;
  }
}

std::uint64_t callCount(Op op) { return faults()[static_cast<std::size_t>(op)].made.load(); }

FaultsOnThisThread::FaultsOnThisThread() { faultThread() = std::this_thread::get_id(); }

FaultsOnThisThread::~FaultsOnThisThread() { faultThread() = std::thread::id{}; }

FaultsCountedAs::FaultsCountedAs(std::thread::id operation) { countedAs = operation; }

FaultsCountedAs::~FaultsCountedAs() { countedAs = std::thread::id{}; }

namespace {

Errno writeAllUnchecked(int fd, ByteSpan data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

WriteVerdicts claimWrite() {
  WriteVerdicts verdicts;
  if (!counted()) return verdicts;
  verdicts.counted = true;
  verdicts.write = place(Op::write);
  verdicts.flush = place(Op::fsync);
  return verdicts;
}

Errno writeAll(int fd, ByteSpan data) {
  if (Errno e = injected(Op::write)) return e;
  return writeAllUnchecked(fd, data);
}

namespace {

/// The tick of `CoarseFileTimes` in nanoseconds; 0 while none lives.
std::atomic<std::int64_t> fileTimeTick{0};

__extension__ typedef __int128 Wide;

void coarsen(timespec& time, std::int64_t tick) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  // In 128 bits, where no time of the epoch overflows; rounded down, before the epoch too.
  const Wide at = static_cast<Wide>(time.tv_sec) * kSecond + time.tv_nsec;
  Wide rounded = at - at % tick;
  if (at % tick < 0) rounded -= tick;
  Wide seconds = rounded / kSecond;
  Wide rest = rounded % kSecond;
  if (rest < 0) {
    rest += kSecond;
    --seconds;
  }
  time = {static_cast<time_t>(seconds), static_cast<long>(rest)};
}

Errno reported(int result, struct stat& status) {
  if (result != 0) return errno;
  if (const std::int64_t tick = fileTimeTick.load(std::memory_order_relaxed); tick > 1) {
    coarsen(status.st_ctim, tick);
    coarsen(status.st_mtim, tick);
    coarsen(status.st_atim, tick);
  }
  return 0;
}

}  // namespace

Errno statusOf(int fd, struct stat& status) { return reported(::fstat(fd, &status), status); }

Errno statusAt(int dir, const char* name, struct stat& status) {
  return reported(::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW), status);
}

timespec systemNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (const std::int64_t tick = fileTimeTick.load(std::memory_order_relaxed); tick > 1) coarsen(now, tick);
  return now;
}

std::optional<timespec> fileSystemNow(int fd) {
  struct stat status;
  if (::futimens(fd, nullptr) != 0 || statusOf(fd, status) != 0) return std::nullopt;
  return status.st_ctim;
}

CoarseFileTimes::CoarseFileTimes(std::chrono::nanoseconds tick)
    : previous_(fileTimeTick.exchange(std::max<std::int64_t>(1, tick.count()), std::memory_order_relaxed)) {}

CoarseFileTimes::~CoarseFileTimes() { fileTimeTick.store(previous_, std::memory_order_relaxed); }

Errno fsyncFd(int fd) {
  if (Errno e = injected(Op::fsync)) return e;
  return lastError(::fsync(fd));
}

Errno linkAt(int fromDir, const char* fromName, int toDir, const char* toName) {
  if (Errno e = injected(Op::link)) return e;
  return lastError(::linkat(fromDir, fromName, toDir, toName, 0));
}

Errno renameAt(int fromDir, const char* fromName, int toDir, const char* toName) {
  if (Errno e = injected(Op::rename)) return e;
  return lastError(::renameat(fromDir, fromName, toDir, toName));
}

std::optional<Fd> openDirectory(int dir, const char* name, Errno* error) {
  int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno;
    return std::nullopt;
  }
  return Fd(fd);
}

std::optional<Fd> makePrivateDirectory(int dir, const char* name, Errno* error) {
  if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST) {
    if (error) *error = errno;
    return std::nullopt;
  }
  return openDirectory(dir, name, error);
}

bool isPrivateDirectory(int dirFd) {
  struct stat st;
  return ::fstat(dirFd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::optional<Fd> makePrivateDirectories(const std::string& base, std::string_view relative, Errno* error) {
  auto failWith = [&](Errno e) -> std::optional<Fd> {
    if (error) *error = e;
    return std::nullopt;
  };
  Fd current(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current && errno == ENOENT) {
    // The base as the caller names it, made with whatever above it is missing.
    for (std::size_t slash = base.find('/', 1);; slash = base.find('/', slash + 1)) {
      std::string prefix = base.substr(0, slash);
      if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return failWith(errno);
      if (slash == std::string::npos) break;
    }
    current.reset(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!current) return failWith(errno);
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = std::min(relative.find('/', start), relative.size());
    std::string part(relative.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") return failWith(EINVAL);
    std::optional<Fd> next = makePrivateDirectory(current.get(), part.c_str(), error);
    if (!next) return std::nullopt;
    // Whatever the umask was when it was made; a folder of another user keeps its mode and fails the check.
    struct stat st;
    if (::fstat(next->get(), &st) != 0) return failWith(errno);
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700 && ::fchmod(next->get(), 0700) != 0) {
      return failWith(errno);
    }
    if (!isPrivateDirectory(next->get())) return failWith(EPERM);
    current = std::move(*next);
  }
  return current;
}

std::optional<Fd> openRegularFile(int dir, const char* name, Errno* error) {
  auto failWith = [&](Errno e) -> std::optional<Fd> {
    if (error) *error = e;
    return std::nullopt;
  };
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
  Fd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return failWith(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return failWith(errno);
  if (!S_ISREG(st.st_mode)) return failWith(EINVAL);
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return failWith(errno);
  return fd;
}

std::optional<Bytes> readAll(int fd, std::size_t maxBytes, Errno* error) {
  Bytes out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
      if (error) *error = EFBIG;
      return std::nullopt;
    }
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  std::array<std::uint8_t, 1 << 16> buffer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return std::nullopt;
    }
    if (n == 0) return out;
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
      if (error) *error = EFBIG;
      return std::nullopt;
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
}

LockResult tryLockExclusive(int fd, Errno* error) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::acquired;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockResult::busy;
    if (error) *error = errno;
    return LockResult::failed;
  }
}

Errno writeDurably(int dir, std::string_view name, ByteSpan data, Publish publish, std::string_view suffix,
                   DurableStep* failed) {
  DurableHooks hooks;
  hooks.temporary = std::string(name) + std::string(suffix);
  return writeDurably(dir, name, data, publish, hooks, failed);
}

PreparedFile::PreparedFile(int dir, std::string temporary, ByteSpan data) : PreparedFile(dir, std::move(temporary)) {
  write(data);
}

PreparedFile::PreparedFile(int dir, std::string temporary) : dir_(dir), temporary_(std::move(temporary)) {
  auto stop = [&](Errno e) {
    failed_ = DurableStep::create;
    error_ = e;
  };
  fd_.reset(::openat(dir_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_) {
    stop(errno);
    return;
  }
  named_ = true;
  struct stat st;
  // The mode is set explicitly: the process umask must not widen or narrow it.
  if (::fchmod(fd_.get(), 0600) != 0) {
    stop(errno);
  } else if (::fstat(fd_.get(), &st) != 0) {
    stop(errno);
  } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 || st.st_nlink != 1) {
    stop(EPERM);
  }
}

void PreparedFile::write(ByteSpan data) {
  if (error_ != 0) return;
  if (Errno e = writeAll(fd_.get(), data)) {
    failed_ = DurableStep::write;
    error_ = e;
  } else if (Errno f = fsyncFd(fd_.get())) {
    failed_ = DurableStep::flush;
    error_ = f;
  }
}

void PreparedFile::write(ByteSpan data, const WriteVerdicts& verdicts) {
  if (error_ != 0) return;
  // Counted as made once done, so that what counts the calls sees only those that are.
  Errno e = verdicts.write != 0 ? verdicts.write : writeAllUnchecked(fd_.get(), data);
  if (verdicts.counted) made(Op::write);
  if (e != 0) {
    failed_ = DurableStep::write;
    error_ = e;
    return;
  }
  Errno f = verdicts.flush != 0 ? verdicts.flush : lastError(::fsync(fd_.get()));
  if (verdicts.counted) made(Op::fsync);
  if (f != 0) {
    failed_ = DurableStep::flush;
    error_ = f;
  }
}

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : dir_(other.dir_),
      temporary_(std::move(other.temporary_)),
      fd_(std::move(other.fd_)),
      named_(std::exchange(other.named_, false)),
      error_(other.error_),
      failed_(other.failed_) {}

PreparedFile::~PreparedFile() {
  // A write that leaves early, by an error or by a hook's exception, takes its temporary name with it.
  if (named_) ::unlinkat(dir_, temporary_.c_str(), 0);
}

Errno PreparedFile::publish(std::string_view name, Publish publish, const DurableHooks& hooks, DurableStep* failed) {
  auto stop = [&](DurableStep step, Errno e) {
    if (failed) *failed = step;
    return e;
  };
  if (error_ != 0) return stop(failed_, error_);
  std::string target(name);
  if (hooks.written) hooks.written();
  if (publish == Publish::link) {
    if (Errno e = linkAt(dir_, temporary_.c_str(), dir_, target.c_str())) return stop(DurableStep::publish, e);
    named_ = false;
    if (::unlinkat(dir_, temporary_.c_str(), 0) != 0) return stop(DurableStep::afterPublish, errno);
  } else {
    if (Errno e = renameAt(dir_, temporary_.c_str(), dir_, target.c_str())) return stop(DurableStep::publish, e);
    named_ = false;
  }
  if (hooks.published) hooks.published();
  // The directory is flushed too: until then the new name may not survive a power cut.
  if (hooks.flushDirectory) {
    if (Errno e = syncDirectory(dir_)) return stop(DurableStep::afterPublish, e);
  }
  return 0;
}

Errno writeDurably(int dir, std::string_view name, ByteSpan data, Publish publish, const DurableHooks& hooks,
                   DurableStep* failed) {
  PreparedFile prepared(dir, hooks.temporary.empty() ? std::string(name) + ".pending" : hooks.temporary, data);
  return prepared.publish(name, publish, hooks, failed);
}

}  // namespace tolvo_pdf::file
