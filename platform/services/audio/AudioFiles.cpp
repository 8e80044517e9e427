#include "platform/services/audio/AudioFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tolvo_pdf::macos::audio_files {

file::Fd openForReading(int directory, const std::string& name) {
  return file::Fd(::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
}

file::Fd openLockFile(int directory, const std::string& name) {
  constexpr int kFlags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  // Created exclusively, so that only a file made here gets its mode forced past the umask; an existing one is
  // taken as it is and must pass the private-file check on its own.
  file::Fd fd(::openat(directory, name.c_str(), kFlags | O_CREAT | O_EXCL, 0600));
  if (fd) {
    if (::fchmod(fd.get(), 0600) != 0) return {};
    return fd;
  }
  if (errno != EEXIST) return fd;
  return file::Fd(::openat(directory, name.c_str(), kFlags));
}

file::Fd createExclusive(int directory, const std::string& name) {
  file::Fd fd(::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  // The umask must not narrow the mode that the private-file check expects.
  if (fd && ::fchmod(fd.get(), 0600) != 0) return {};
  return fd;
}

std::int64_t sizeOf(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return -1;
  return static_cast<std::int64_t>(status.st_size);
}

Result<void> forEachEntry(int directory, const ServiceError& listingFailed,
                          const std::function<Result<void>(const std::string& name)>& visit) {
  int copy = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return listingFailed;
  struct CloseDirectory {
    void operator()(DIR* listing) const { ::closedir(listing); }
  };
  std::unique_ptr<DIR, CloseDirectory> listing(::fdopendir(copy));
  if (!listing) {
    ::close(copy);
    return listingFailed;
  }
  ::rewinddir(listing.get());
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return listingFailed;
      return {};
    }
    if (auto visited = visit(entry->d_name); !visited) return visited;
  }
}

bool atEnd(int fd, int* error) {
  std::uint8_t byte;
  for (;;) {
    ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    *error = n < 0 ? errno : 0;
    return false;
  }
}

}  // namespace tolvo_pdf::macos::audio_files
