#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/Bytes.h"

namespace tolvo_pdf::file {

/// An owned file descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

/// An error number, 0 for success. Callers turn it into their own format's message.
using Errno = int;

// ---- The fault seam --------------------------------------------------------------------------------------------
// Every write, fsync, link and rename of the program's durable files goes through the calls below, so that a test
// can fail the n-th of them. The shipped program never arms a fault.

enum class Op : std::uint8_t { write, fsync, link, rename };

/// Makes the `nth` (1-based, counted from now, in the order of the operations that make them) call of `op` fail with
/// `error` without touching the file system.
void injectFault(Op op, std::uint64_t nth, Errno error);
/// Disarms every fault and resets the counters.
void clearFaults();
/// Calls of `op` made since the last `clearFaults`.
std::uint64_t callCount(Op op);

/// While it lives, only the calls of the thread that made it are counted and can fail: work that other threads
/// are still finishing cannot take a fault meant for this thread's operation. One at a time.
class FaultsOnThisThread {
 public:
  FaultsOnThisThread();
  ~FaultsOnThisThread();
  FaultsOnThisThread(const FaultsOnThisThread&) = delete;
  FaultsOnThisThread& operator=(const FaultsOnThisThread&) = delete;
};

/// While it lives, this thread's calls count as those of `operation`: a helper that does part of that thread's
/// operation, in the order the operation would have made the calls, is failed and counted as the operation is.
class FaultsCountedAs {
 public:
  explicit FaultsCountedAs(std::thread::id operation);
  ~FaultsCountedAs();
  FaultsCountedAs(const FaultsCountedAs&) = delete;
  FaultsCountedAs& operator=(const FaultsCountedAs&) = delete;
};

/// The seam's verdicts for the write and the flush of one file, taken by the operation's own thread in the order it
/// would make them: a file that a helper writes beside others then fails as if written in turn. The calls count as
/// made (`callCount`) when the helper has made them.
struct WriteVerdicts {
  Errno write = 0;
  Errno flush = 0;
  bool counted = false;  ///< whether the calls count at all (`FaultsOnThisThread`)
};
/// Places one write and one flush of this thread's operation now, and says how each of them is to fail.
WriteVerdicts claimWrite();

/// Writes all of `data`, retrying short writes and EINTR.
Errno writeAll(int fd, ByteSpan data);
Errno fsyncFd(int fd);
Errno linkAt(int fromDir, const char* fromName, int toDir, const char* toName);
Errno renameAt(int fromDir, const char* fromName, int toDir, const char* toName);

// ---- File times ------------------------------------------------------------------------------------------------
// A file system's clock moves in ticks: on many (kernels before 6.13, ext2, FUSE and network file systems) a change
// within one tick of the last leaves the change time as it was. A status kept to skip reading a file again is worth
// trusting only when it was taken a tick or more after the file's last change; the calls below let a caller tell.
// Every status that a caller compares with a kept one is taken through them, so that a test can make the clock as
// coarse as it likes.

/// The status of an open file.
Errno statusOf(int fd, struct stat& status);
/// The status of `name` in `dir`, without following a link in its last component.
Errno statusAt(int dir, const char* name, struct stat& status);

/// The file system's clock now: the change time that a change made now to a file beside `fd`'s would get, read by
/// setting the times of `fd`'s file (which must be the caller's own) to now. Nothing when that fails.
std::optional<timespec> fileSystemNow(int fd);

/// The system's clock now (`CLOCK_REALTIME`), as the file times of the calls above see it: a reading earlier than
/// one before tells that the clock was set back.
timespec systemNow();

/// Whether `a` comes before `b`.
inline bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

/// While it lives, the calls above report every file time, and the system's clock, as a file system would whose
/// clock moves in ticks of `tick`: rounded down to a multiple of it (so a tick longer than the epoch's age stops the
/// clock, at the epoch: one made while the clock reads later sets it back). For the whole process; one made while
/// another lives holds until it goes, and the other's tick then holds again.
class CoarseFileTimes {
 public:
  explicit CoarseFileTimes(std::chrono::nanoseconds tick);
  ~CoarseFileTimes();
  CoarseFileTimes(const CoarseFileTimes&) = delete;
  CoarseFileTimes& operator=(const CoarseFileTimes&) = delete;

 private:
  std::int64_t previous_;
};

// ---- Descriptors -----------------------------------------------------------------------------------------------

/// Opens the directory `name` relative to `dir` (or an absolute path with AT_FDCWD) without following a
/// symbolic link in its last component.
std::optional<Fd> openDirectory(int dir, const char* name, Errno* error = nullptr);

/// Creates the directory with mode 0700 if missing, then opens it; refuses a link.
std::optional<Fd> makePrivateDirectory(int dir, const char* name, Errno* error = nullptr);

/// True when the open directory belongs to the effective user and grants group and others nothing.
bool isPrivateDirectory(int dirFd);

/// Opens the folder `relative` ("TolvoPDF/recovery") below the folder `base`, making each of its folders that is
/// missing on the way. `base` is taken as the caller names it, and made (0700, with what is missing above it) when
/// it does not exist; every folder below it is opened without following a
/// symbolic link, given mode 0700 when it is the user's, and must then pass `isPrivateDirectory`. A folder that
/// fails ends the walk before anything is made in it or below it, so nothing lands behind a link or in a folder
/// that others may enter. `error` gets the system's error, or EPERM for a folder that is not private. What goes in
/// the folder is made and opened through the descriptor returned, not by its path again: by then the path may name
/// another folder, or a link.
std::optional<Fd> makePrivateDirectories(const std::string& base, std::string_view relative, Errno* error = nullptr);

/// Opens an existing regular file for reading without following links and without blocking, so that a FIFO or
/// device in its place fails at once (with EINVAL) instead of hanging the caller.
std::optional<Fd> openRegularFile(int dir, const char* name, Errno* error = nullptr);

/// Reads the whole file from its current offset, refusing more than `maxBytes` with EFBIG.
std::optional<Bytes> readAll(int fd, std::size_t maxBytes, Errno* error = nullptr);

// ---- Locks -----------------------------------------------------------------------------------------------------

enum class LockResult : std::uint8_t { acquired, busy, failed };

/// Takes an exclusive non-blocking `flock`. Only EWOULDBLOCK means another holder; EINTR is retried; anything
/// else is a failure whose error is stored in `error`.
LockResult tryLockExclusive(int fd, Errno* error = nullptr);

// ---- Durable files ---------------------------------------------------------------------------------------------

enum class Publish : std::uint8_t {
  link,    ///< immutable files: a hard link that never replaces an existing name (EEXIST is reported)
  rename,  ///< files that change: an atomic rename over the old name
};

/// The steps of `writeDurably`, in order; a failure reports the step it stopped at.
enum class DurableStep : std::uint8_t {
  create,        ///< the temporary file could not be created (EEXIST: its name is taken)
  write,         ///< writing the data
  flush,         ///< flushing the temporary file
  publish,       ///< the link or rename (EEXIST from a link: the name is taken)
  afterPublish,  ///< the new file is in place, but removing the temporary name or flushing the directory failed
};

/// Writes `data` to `name` in `dir` durably: a temporary `name + suffix` created exclusively with mode 0600 and
/// without following links, written, flushed, published by `publish`, the temporary name removed, and the
/// directory flushed. On any failure before the last step the old file is untouched and no temporary file is
/// left behind. When `failed` is given, a failure stores the step it happened in.
Errno writeDurably(int dir, std::string_view name, ByteSpan data, Publish publish, std::string_view suffix = ".pending",
                   DurableStep* failed = nullptr);

/// Points inside one durable write where a caller may observe or veto it. A hook may throw: the write stops at
/// that step and the exception propagates; the temporary name is removed on the way out in every case.
struct DurableHooks {
  std::string temporary;            ///< the temporary's name, which must not exist; empty: `name + ".pending"`
  std::function<void()> written;    ///< the temporary is written and flushed, not yet published
  std::function<void()> published;  ///< it is published and its name removed; the directory is not yet flushed
  /// False: the caller flushes the directory itself, before anything may refer to the new name and before its
  /// own step returns. Several files published in one step then cost one directory flush.
  bool flushDirectory = true;
};

/// The first half of a durable write: the temporary created, written and flushed, not yet published. It may be
/// made on another thread than the one that publishes it. Destroying it unpublished removes the temporary name.
class PreparedFile {
 public:
  /// Creates `temporary` in `dir` exclusively with mode 0600 and without following links, checks that it is a
  /// regular file of the effective user with one link, writes `data` and flushes it. `error()` tells how it went.
  PreparedFile(int dir, std::string temporary, ByteSpan data);
  /// Only creates and checks the temporary, for `write` to fill, possibly on another thread.
  PreparedFile(int dir, std::string temporary);
  PreparedFile(PreparedFile&& other) noexcept;
  PreparedFile& operator=(PreparedFile&&) = delete;
  PreparedFile(const PreparedFile&) = delete;
  PreparedFile& operator=(const PreparedFile&) = delete;
  ~PreparedFile();

  /// 0 while every step so far succeeded; else the error, and `failedStep()` the step it stopped at.
  Errno error() const { return error_; }
  DurableStep failedStep() const { return failed_; }

  /// Writes `data` into the temporary and flushes it; nothing when an earlier step failed. Once only.
  void write(ByteSpan data);
  /// The same, failing as `verdicts` say (`claimWrite`) instead of asking the seam.
  void write(ByteSpan data, const WriteVerdicts& verdicts);

  /// The second half, once `error()` is 0: `hooks.written`, the link or rename to `name`, the removal of the
  /// temporary name, `hooks.published`, and the directory flush unless the hooks leave it to the caller.
  Errno publish(std::string_view name, Publish publish, const DurableHooks& hooks, DurableStep* failed = nullptr);

 private:
  int dir_;
  std::string temporary_;
  Fd fd_;
  bool named_ = false;  ///< the temporary name exists and is ours to remove
  Errno error_ = 0;
  DurableStep failed_ = DurableStep::create;
};

/// `writeDurably` with hooks. The new temporary must also show a regular file of the effective user with one link.
/// A failure after publication (removing the temporary name, flushing the directory) is reported although the new
/// file is in place.
Errno writeDurably(int dir, std::string_view name, ByteSpan data, Publish publish, const DurableHooks& hooks,
                   DurableStep* failed = nullptr);

/// Flushes a directory so that the names published in it survive a power cut.
inline Errno syncDirectory(int dir) { return fsyncFd(dir); }

}  // namespace tolvo_pdf::file
