// The guards of every audio file: the walk to a private directory, the private-file check, and exact reads.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/services/audio/TPAudioSpool.h"

namespace tolvo_pdf::macos {
namespace {

using Code = TPAudioSpool::Code;

// Walks to a private directory one name at a time, judges an open file by its own metadata, and
// reads records so that a short file is an error. Each step of the walk opens relative to the
// descriptor before it and checks what it opened before going deeper. The reads advance the
// descriptor's position, so successive calls take successive records.
constexpr std::size_t kMaximumNameBytes = 255;
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

ServiceError fail(Code code) { return TPAudioSpool::failure(code); }

// Splits at slashes and skips empty pieces: "/a//b/" gives "a" and "b", while "/" alone gives no
// parts and is refused. A "." or ".." is refused rather than resolved, so no part can lead back
// up.
std::optional<std::vector<std::string>> pathParts(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      std::string part = path.substr(start, end - start);
      if (part == "." || part == ".." || part.size() > kMaximumNameBytes) return std::nullopt;
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

// Opens `part` in `parent`, creating it (0700, whatever the umask) when missing. `created` tells which happened.
file::Fd openOrCreate(int parent, const std::string& part, bool& created) {
  created = false;
  file::Fd fd(::openat(parent, part.c_str(), kDirectoryFlags));
  // With O_NOFOLLOW a symbolic link fails with an error other than ENOENT, so the walk stops there
  // instead of creating anything.
  if (fd || errno != ENOENT) return fd;
  if (::mkdirat(parent, part.c_str(), kPrivateDirectoryMode) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    return {};
  }
  // Another process may have made the name since the first open; it is then opened as an existing
  // directory and keeps its mode.
  fd.reset(::openat(parent, part.c_str(), kDirectoryFlags));
  if (fd && created && ::fchmod(fd.get(), kPrivateDirectoryMode) != 0) return {};
  return fd;
}

// An ancestor may belong to root or to the user but must not be writable by group or others, so
// root's 0755 passes and 01777 does not. The last directory must be the user's own and exactly
// 0700.
bool isTrustedDirectory(int fd, bool last) {
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  uid_t user = ::geteuid();
  if (status.st_uid != 0 && status.st_uid != user) return false;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return !last || (status.st_uid == user && (status.st_mode & kPermissionBits) == kPrivateDirectoryMode);
}

// Reads up to `out.size()` bytes; the count read before the end of file, or -1 on a read error.
std::int64_t readUpTo(int fd, std::uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace

Result<file::Fd> TPAudioSpool::openRoot(const std::string& root, bool synchronizeHierarchy) {
  auto parts = pathParts(root);
  if (!parts) return fail(Code::invalid);
  file::Fd current(::open("/", kDirectoryFlags));
  if (!current) return fail(Code::fileSystem);
  for (std::size_t i = 0; i < parts->size(); ++i) {
    bool created = false;
    file::Fd next = openOrCreate(current.get(), (*parts)[i], created);
    if (!next || !isTrustedDirectory(next.get(), i + 1 == parts->size())) return fail(Code::fileSystem);
    // The new name lives in the directory that holds it; until that is flushed it may not survive a power cut.
    if ((created || synchronizeHierarchy) && file::fsyncFd(current.get()) != 0) return fail(Code::fileSystem);
    current = std::move(next);
  }
  return current;
}

// Looks at the open descriptor, so a later rename of the path cannot change the answer. A link
// count of exactly one refuses a file with a second name, and also one already unlinked.
Result<void> TPAudioSpool::requirePrivateFile(int fd) {
  struct stat status;
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
      status.st_nlink != 1 || (status.st_mode & kPermissionBits) != kPrivateFileMode)
    return fail(Code::fileSystem);
  return {};
}

// For a count of 100, 100 bytes succeed and 40 fail. Zero bytes give an empty result when
// `allowEOF` is set; a read error fails either way.
Result<Bytes> TPAudioSpool::read(int fd, std::size_t count, bool allowEOF) {
  Bytes out(count);
  std::int64_t got = readUpTo(fd, out.data(), count);
  if (got == 0 && allowEOF) return Bytes();
  if (got != static_cast<std::int64_t>(count)) return fail(Code::invalidMedia);
  return out;
}

Result<std::uint8_t> TPAudioSpool::readRecordInto(int fd, std::size_t maximum, Bytes& payload) {
  std::uint8_t head[kRecordHeadBytes];
  if (readUpTo(fd, head, sizeof head) != static_cast<std::int64_t>(sizeof head)) return fail(Code::invalidMedia);
  // The length is big-endian after the marker byte: 0, 0, 1, 44 means 300.
  std::size_t length =
      (std::size_t{head[1]} << 24) | (std::size_t{head[2]} << 16) | (std::size_t{head[3]} << 8) | std::size_t{head[4]};
  // Checked before the resize, so a damaged head cannot ask for a huge buffer. The lower bound
  // also lets callers subtract the box overhead without wrapping.
  if (length < kBoxOverhead || length > maximum) return fail(Code::invalidMedia);
  payload.resize(length);
  if (readUpTo(fd, payload.data(), length) != static_cast<std::int64_t>(length)) return fail(Code::invalidMedia);
  return head[0];
}

Result<TPAudioSpoolRecord> TPAudioSpool::readRecord(int fd, std::size_t maximum) {
  TPAudioSpoolRecord record;
  auto marker = readRecordInto(fd, maximum, record.payload);
  if (!marker) return marker.error();
  record.marker = marker.value();
  return record;
}

}  // namespace tolvo_pdf::macos
