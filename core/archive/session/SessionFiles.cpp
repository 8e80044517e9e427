/*
 * Saves sessions as new files, reads session files and PDFs whole under a size limit, and
 * fingerprints a file in chunks. A save encodes and hashes the session in memory first, then
 * either keeps the path it was given or, with an expected hash, reads back the existing file,
 * checks it and derives a revision name beside it. Both ways end in the same publish step, which
 * links a finished temporary file to its final name. Failed system calls surface as fixed
 * messages, and no state is kept between calls.
 */
#include "core/archive/session/SessionFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/archive/session/SessionArchive.h"
#include "core/base/Error.h"
#include "core/base/File.h"
#include "core/base/Hex.h"
#include "core/base/Random.h"
#include "core/base/Sha256.h"

namespace tolvo_pdf::drawing {
namespace {

namespace fs = std::filesystem;
using file::Fd;

const char* const kCannotAccess = "Cannot access session or source file";
constexpr std::size_t kHashChunk = 65536;
constexpr std::string_view kTemporaryMarker = ".tmp-";
// Both written into revision names and searched for in them, so a changed marker would no longer
// be stripped from names made with the old one.
constexpr std::string_view kRevisionMarker = ".revision-";
constexpr std::string_view kSessionExtension = ".tolvo-session";
// In bytes. The longest revision name is 100 + 10 + 6 + 14 = 130 bytes, and its temporary name
// adds 11 more.
constexpr std::size_t kMaxBaseName = 100;
constexpr std::size_t kSourcePrefixInFallbackName = 12;
constexpr int kNameAttempts = 100;

Fd openForReading(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  require(static_cast<bool>(fd), kCannotAccess);
  return fd;
}

// Reads a whole regular file of at most `limit` bytes, and checks that it did not grow meanwhile.
Bytes readBytes(int fd, std::size_t limit) {
  struct stat st;
  // The checks use the open descriptor, so they describe the very file that is read, and they come
  // before the allocation that the size decides.
  require(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<std::uint64_t>(st.st_size) <= limit,
          "Input is not a bounded regular file");
  Bytes bytes(static_cast<std::size_t>(st.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    // A zero here means the file ended before the size that `fstat` reported, so a file cut short
    // is refused too.
    require(n > 0, "Could not read complete drawing session");
    filled += static_cast<std::size_t>(n);
  }
  // Only a read at the end of the file returns 0. For a file measured at 100 bytes, a 101st byte
  // is refused here.
  for (;;) {
    std::uint8_t extra;
    ssize_t n = ::read(fd, &extra, 1);
    if (n < 0 && errno == EINTR) continue;
    require(n == 0, "Session changed while reading");
    return bytes;
  }
}

Bytes readBounded(const fs::path& path, std::size_t limit) {
  Fd fd = openForReading(path);
  return readBytes(fd.get(), limit);
}

// Six characters of the alphabet that `mkstemp` draws from.
std::string randomSuffix() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 6> random;
  randomBytes(random);
  std::string out;
  // A random byte of 200 gives 200 % 62 = 14, the letter O.
  for (std::uint8_t r : random) out.push_back(kAlphabet[r % kAlphabet.size()]);
  return out;
}

// The base name of revision files: the stem of `path` without any earlier revision suffix.
std::string revisionBase(const fs::path& path, const Session& session) {
  std::string base = path.stem().string();
  // "notes.revision-Ab12Cd" becomes "notes", so names do not grow with each saved revision.
  if (auto at = base.rfind(kRevisionMarker); at != std::string::npos) base.resize(at);
  if (base.size() > kMaxBaseName) base = "drawings-" + session.source.substr(0, kSourcePrefixInFallbackName);
  return base;
}

// Draws the six characters of a revision name by creating, then removing, a placeholder in the directory.
std::string drawRevisionSuffix(const fs::path& directory, const std::string& base) {
  // `mkstemp` replaces the six X in place, so they must stay last. It proves only the
  // placeholder's name free; a revision name already taken is still refused by the link in
  // `publish`.
  std::string pattern = (directory / (base + ".revision")).string() + std::string(kTemporaryMarker) + "XXXXXX";
  int fd = ::mkstemp(pattern.data());
  require(fd >= 0, kCannotAccess);
  ::unlink(pattern.c_str());
  ::close(fd);
  return pattern.substr(pattern.size() - 6);
}

// Checks that the file at `path` is still the session the caller last saw.
void requireUnchanged(const fs::path& path, const Session& session, const std::string& expectedSha256) {
  Bytes existing = readSessionFile(path);
  // Compared before decoding, so a file altered elsewhere gives this message and not a decoding
  // error. The decoded session is dropped: the call is made for what it throws on another source
  // or other pages.
  require(dataSHA256(existing) == expectedSha256, "Session changed outside this app — use Save Drawings As");
  decodeSession(existing, session.source, session.pageSizes, SourceGeometryPrecision::exact);
}

// Publishes `bytes` as the new file `name` in `directory`, through a uniquely named temporary file.
void publish(int directory, const std::string& name, ByteSpan bytes) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string suffix = std::string(kTemporaryMarker) + randomSuffix();
    file::DurableStep step = file::DurableStep::create;
    file::Errno error = file::writeDurably(directory, name, bytes, file::Publish::link, suffix, &step);
    if (error == 0) return;
    switch (step) {
      case file::DurableStep::create:
        // Only a taken temporary name is worth another draw. An existing destination also gives
        // EEXIST, but at the publish step, where a new suffix would not help.
        if (error == EEXIST) continue;
        fail(kCannotAccess);
      case file::DurableStep::write: fail("Could not write drawing session");
      case file::DurableStep::flush: fail("Could not flush drawing session");
      case file::DurableStep::publish: fail("Destination already exists or cannot be created — choose a new name");
      // The new file already has its name here, so saving again under that name would fail at the
      // publish step.
      case file::DurableStep::afterPublish: fail("Session published but directory flush failed — reopen to verify");
    }
  }
  fail(kCannotAccess);
}

}  // namespace

std::string fileSHA256(const fs::path& path) {
  Fd fd = openForReading(path);
  struct stat st;
  require(::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode), "PDF source must be a regular file");
  Sha256 hash;
  // One buffer serves the whole file, so memory use does not depend on its size, and no size limit
  // applies.
  std::vector<std::uint8_t> chunk(kHashChunk);
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    require(n >= 0, "Could not fingerprint PDF source");
    if (n == 0) break;
    hash.update(ByteSpan(chunk.data(), static_cast<std::size_t>(n)));
  }
  Digest digest = hash.finish();
  return toHex(digest);
}

std::vector<std::uint8_t> readSessionFile(const fs::path& path) { return readBounded(path, kMaxSessionFileBytes); }

namespace detail {
std::vector<std::uint8_t> readPDFSourceFile(const fs::path& path) { return readBounded(path, kMaxPDFSourceFileBytes); }
}  // namespace detail

SavedSession saveSessionFile(const fs::path& path, const Session& session,
                             const std::optional<std::string>& expectedSha256) {
  // Encoding comes first, so a session that cannot be encoded fails before the file system is
  // touched.
  Bytes bytes = encodeSession(session);
  std::string sha256 = dataSHA256(bytes);
  // A bare file name has an empty parent, which `open` would refuse.
  fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
  Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  require(static_cast<bool>(dir), kCannotAccess);

  fs::path destination = path;
  if (expectedSha256) {
    requireUnchanged(path, session, *expectedSha256);
    std::string base = revisionBase(path, session);
    std::string suffix = drawRevisionSuffix(directory, base);
    destination = directory / (base + std::string(kRevisionMarker) + suffix + std::string(kSessionExtension));
  }
  publish(dir.get(), destination.filename().string(), bytes);
  // The returned path and hash belong together: passed to the next save, they name this file as
  // the one to check.
  return {destination, sha256};
}

}  // namespace tolvo_pdf::drawing
