#include "host/DocumentFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/plugin/editor/open/OpenRequest.h"

namespace tolvo_pdf::host {

namespace {

constexpr std::size_t kMaxBytes = macos::kMaxOpenPdfBytes;
constexpr std::size_t kChunk = 1 << 20;

[[noreturn]] void fail(const std::string& path, const std::string& why, int error = 0) {
  throw DocumentFileError("Cannot open " + path + ": " + why, error, why);
}

// The system's error of the last call, taken before anything else can change it.
[[noreturn]] void failWithErrno(const std::string& path) {
  const int error = errno;
  fail(path, std::strerror(error), error);
}

std::string tooLarge() {
  return "it is larger than " + std::to_string(kMaxBytes >> 20) + " MiB, the most a document may have";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::size_t largestDocumentFile() { return kMaxBytes; }

Bytes readDocumentFile(const std::string& path, std::size_t receiverLimit) {
  // Non-blocking, so that a FIFO without a writer cannot hold the open; the type is then checked on the descriptor
  // itself, so nothing can be swapped in between.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) failWithErrno(path);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) failWithErrno(path);
  if (S_ISDIR(status.st_mode)) fail(path, "it is a folder, not a file");
  if (!S_ISREG(status.st_mode)) fail(path, "it is not a regular file");
  if (static_cast<std::uint64_t>(status.st_size) > kMaxBytes) fail(path, tooLarge());

  // The receiver sees one byte past its limit at most; past the document limit the file is refused instead.
  const bool shortened = receiverLimit < kMaxBytes;
  const std::size_t wanted = shortened ? receiverLimit + 1 : kMaxBytes;

  // The size is only a hint: the file may change while it is read. It is read to its end or to what is wanted,
  // never past the limit; what comes beyond the size it had goes through a small buffer, so that the usual read
  // allocates exactly once.
  Bytes data(std::min(static_cast<std::size_t>(status.st_size), wanted));
  std::size_t filled = 0;
  std::uint8_t beyond[64 * 1024];
  for (;;) {
    const bool inside = filled < data.size();
    if (!inside && shortened && data.size() == wanted) break;
    std::uint8_t* into = inside ? data.data() + filled : beyond;
    const std::size_t room = inside ? std::min(data.size() - filled, kChunk)
                                    : std::min(sizeof beyond, shortened ? wanted - data.size() : sizeof beyond);
    const ssize_t got = ::read(file.get(), into, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      throw DocumentFileError("Cannot read " + path + ": " + std::strerror(error), error, std::strerror(error));
    }
    if (got == 0) break;
    if (inside) {
      filled += static_cast<std::size_t>(got);
      continue;
    }
    if (data.size() + static_cast<std::size_t>(got) > kMaxBytes) fail(path, tooLarge());
    data.insert(data.end(), beyond, beyond + got);
    filled = data.size();
  }
  data.resize(filled);
  return data;
}

}  // namespace tolvo_pdf::host
