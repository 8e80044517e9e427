#include "platform/plugin/storage/RecoveryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "core/base/File.h"
#include "core/base/Hex.h"

namespace tolvo_pdf::macos {
namespace {

constexpr std::size_t kStemLength = 64;
// Tried in this order; the first suffix that matches decides, so ".sync.sealed" is never read as ".sealed".
constexpr std::array<std::string_view, 4> kSuffixes = {".document.sealed", ".sync.sealed", ".sealed", ".sync"};

[[noreturn]] void fail() { throw std::runtime_error(RecoveryFile::kFailure); }

// The stat of an open descriptor of the effective user: a directory, or a regular file with one link.
struct stat requireOwned(int fd, bool directory) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) fail();
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode) || st.st_nlink != 1) fail();
  return st;
}

void flush(int fd) {
  if (file::fsyncFd(fd) != 0) fail();
}

// The name's suffix, when the name is a 64-character lowercase hexadecimal stem followed by one of the suffixes.
bool validName(std::string_view name) {
  for (std::string_view suffix : kSuffixes) {
    if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
    return name.size() == kStemLength + suffix.size() && isLowerHex(name.substr(0, kStemLength), kStemLength);
  }
  return false;
}

}  // namespace

RecoveryFile::Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

RecoveryFile::Descriptor& RecoveryFile::Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

RecoveryFile::RecoveryFile(const std::string& path, std::uint64_t limit) : limit_(limit) {
  std::size_t slash = path.rfind('/');
  if (path.empty() || path.front() != '/' || slash == std::string::npos) fail();
  name_ = path.substr(slash + 1);
  if (!validName(name_) || limit == 0 || limit > kMaximumLimit) fail();
  std::string parent = slash == 0 ? "/" : path.substr(0, slash);

  directory_ = Descriptor(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  lockInDirectory();
}

RecoveryFile::RecoveryFile(int directory, std::string name, std::uint64_t limit)
    : name_(std::move(name)), limit_(limit) {
  if (!validName(name_) || limit == 0 || limit > kMaximumLimit) fail();
  if (directory >= 0) directory_ = Descriptor(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
  lockInDirectory();
}

void RecoveryFile::lockInDirectory() {
  requireOwned(directory_.get(), true);
  if (::fchmod(directory_.get(), 0700) != 0) fail();

  std::string lockName = name_ + ".lock";
  lock_ = Descriptor(
      ::openat(directory_.get(), lockName.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600));
  requireOwned(lock_.get(), false);
  if (::fchmod(lock_.get(), 0600) != 0) fail();
  if (file::tryLockExclusive(lock_.get()) != file::LockResult::acquired) fail();

  retireUnpublished();
}

// The lock goes with its descriptor, before the directory's.
RecoveryFile::~RecoveryFile() = default;

std::string RecoveryFile::pendingName() const { return "." + name_ + ".pending"; }

void RecoveryFile::retireUnpublished() const {
  std::string pending = pendingName();
  Descriptor fd(::openat(directory_.get(), pending.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return;
    fail();
  }
  struct stat opened = requireOwned(fd.get(), false);
  if (static_cast<std::uint64_t>(opened.st_size) > kMaximumLimit) fail();
  // The name must still be the file that was checked: another one swapped in meanwhile is not removed.
  struct stat named;
  if (::fstatat(directory_.get(), pending.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
      named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
    fail();
  if (::unlinkat(directory_.get(), pending.c_str(), 0) != 0) fail();
  flush(directory_.get());
}

std::optional<Bytes> RecoveryFile::read() const {
  Descriptor fd(::openat(directory_.get(), name_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail();
  }
  struct stat st = requireOwned(fd.get(), false);
  if (st.st_size < 1 || static_cast<std::uint64_t>(st.st_size) > limit_) fail();
  if (::fchmod(fd.get(), 0600) != 0) fail();
  // Bounded by the size seen: a file that grows fails the read, one that shrinks comes back short.
  auto size = static_cast<std::size_t>(st.st_size);
  auto bytes = file::readAll(fd.get(), size);
  if (!bytes || bytes->size() != size) fail();
  return std::move(*bytes);
}

void RecoveryFile::checkDestination() const {
  struct stat st;
  if (::fstatat(directory_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    fail();
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) fail();
}

void RecoveryFile::replace(ByteSpan data) const {
  if (data.empty() || data.size() > limit_) fail();
  checkDestination();
  file::DurableHooks hooks;
  hooks.temporary = pendingName();
  // Checked again just before the rename: a name that became a link or another's file meanwhile is not replaced.
  hooks.written = [this] { checkDestination(); };
  if (file::writeDurably(directory_.get(), name_, data, file::Publish::rename, hooks) != 0) fail();
}

}  // namespace tolvo_pdf::macos
