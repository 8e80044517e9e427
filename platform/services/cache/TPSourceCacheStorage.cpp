/*
 * Keeps encrypted PDF entries as files in one private folder, each a plain header followed by
 * separately sealed chunks. prepare makes room, writes a randomly named temporary and flushes it;
 * commit renames it to the name derived from the scope's key; load verifies an entry and marks it
 * as used; discard removes a temporary. Each of the four takes the folder's lock file for its own
 * duration, so a prepared temporary waits for its commit with the lock released. The request
 * object is polled between steps so that a cancelled job stops early.
 */
#include "platform/services/cache/TPSourceCacheStorage.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/base/Hex.h"
#include "core/base/Random.h"
#include "platform/services/keys/SealedBox.h"
#include "platform/services/keys/SealingContexts.h"
#include "platform/services/keys/TPArchiveCrypto.h"

namespace tolvo_pdf::macos {
namespace {

using Code = TPSourceCacheStorage::Code;
using Storage = TPSourceCacheStorage;

// Matches neither name pattern below, so reserve never evicts the lock file.
constexpr std::string_view kLockName = "cache.lock";
constexpr std::string_view kEntrySuffix = ".tpcache";
constexpr std::string_view kPendingSuffix = ".pending";
// Each sealed chunk is preceded by its box length in this many bytes, big-endian.
constexpr std::size_t kRecordLengthBytes = 4;

ServiceError fail(Code code) { return Storage::failure(code); }

// Milliseconds since 1970, refusing a clock that cannot be one.
Result<std::uint64_t> timestamp(Date date) {
  double milliseconds = date.secondsSince1970 * 1000;
  // The bound is 2^64, the first value too large for the result type; converting it would be
  // undefined. Fractions of a millisecond are cut off.
  if (!(std::isfinite(milliseconds) && milliseconds >= 0 && milliseconds < 18446744073709551616.0))
    return fail(Code::invalidInput);
  return static_cast<std::uint64_t>(milliseconds);
}

// Rounds up: a length of exactly kChunkBytes gives 1, one byte more gives 2.
std::uint64_t chunkCount(std::uint64_t length) { return (length + Storage::kChunkBytes - 1) / Storage::kChunkBytes; }

// The exact size of the finished file, which lets reserve make room before anything is written.
std::uint64_t fileBytes(std::uint64_t length) {
  return Storage::kHeaderBytes + length + (kRecordLengthBytes + kBoxOverhead) * chunkCount(length);
}

// The marker may start after other bytes but must lie wholly inside the window; shorter input is
// searched to its end.
bool hasSignature(ByteSpan bytes) {
  static constexpr std::string_view kSignature = "%PDF-";
  ByteSpan window = bytes.first(std::min(bytes.size(), Storage::kSignatureWindow));
  auto found = std::search(window.begin(), window.end(), kSignature.begin(), kSignature.end(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  return found != window.end();
}

// A fresh random UUID, version 4, in lower case without dashes.
std::string temporaryName() {
  std::array<std::uint8_t, 16> uuid;
  randomBytes(uuid);
  // Overwrites the version and variant bits and leaves the rest random: 0xAB in byte 6 becomes
  // 0x4B, and 0xFF in byte 8 becomes 0xBF.
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
  return toHex(uuid) + std::string(kPendingSuffix);
}

bool isName(std::string_view name, std::string_view suffix, std::size_t hexLength) {
  // The length is compared first because substr throws when its start lies past the end. An entry
  // name has 64 + 8 = 72 characters, a temporary's 32 + 8 = 40.
  return name.size() == hexLength + suffix.size() && name.substr(hexLength) == suffix &&
         isLowerHex(name.substr(0, hexLength), hexLength);
}
bool isEntryName(std::string_view name) { return isName(name, kEntrySuffix, 64); }
bool isPendingName(std::string_view name) { return isName(name, kPendingSuffix, 32); }

double modified(const struct stat& status) {
  return static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
}

// Opening never blocks: a FIFO in an entry's place fails instead of hanging the worker with the lock held.
file::Fd openForReading(int directory, const char* name) {
  // A link in the entry's place is refused by O_NOFOLLOW. Success does not prove a regular file,
  // so callers must still check the type with fstat.
  return file::Fd(::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

// Separates a file that is too short (ended) from a system error (failed), since readEntry reports
// the first as invalid data and passes the second on.
enum class ReadOutcome : std::uint8_t { complete, ended, failed };

// Reads exactly `out.size()` bytes, looping over short reads.
ReadOutcome readExactly(int fd, std::span<std::uint8_t> out, int* error) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is simply repeated.
      if (errno == EINTR) continue;
      *error = errno;
      return ReadOutcome::failed;
    }
    // The end may come after part of the buffer is filled, so the contents of out are usable only
    // on complete.
    if (n == 0) return ReadOutcome::ended;
    filled += static_cast<std::size_t>(n);
  }
  return ReadOutcome::complete;
}

// Takes a full snapshot of the names, so reserve can delete files without disturbing a directory
// walk in progress.
Result<std::vector<std::string>> names(int directory) {
  // A descriptor of its own: a duplicate would share the directory's read offset.
  int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return fail(Code::fileSystem);
  DIR* stream = ::fdopendir(listing);
  // On success the stream owns the descriptor and closedir closes it; only on failure must it be
  // closed here.
  if (stream == nullptr) {
    ::close(listing);
    return fail(Code::fileSystem);
  }
  std::vector<std::string> out;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      // Saved before closedir, which may change errno.
      int error = errno;
      ::closedir(stream);
      if (error != 0) return fail(Code::fileSystem);
      return out;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // The count covers foreign files and the lock file too, so an overfull folder is refused
    // instead of listed without bound.
    if (out.size() == Storage::kMaximumNames) {
      ::closedir(stream);
      return fail(Code::capacity);
    }
    out.emplace_back(name);
  }
}

// The associated data of every chunk starts with the label, the scope and the header's digest; the chunk's
// position follows.
std::string chunkDataPrefix(const TPSourceCacheScope& scope, ByteSpan header) {
  // Binding the scope and the header's digest makes a chunk unreadable under another scope or
  // behind a header whose length or expiry was changed.
  std::string prefix(sealing_context::kSourceCacheChunk);
  prefix += scope.canonical;
  prefix += ':';
  prefix += TPSourceCacheScope::digest(header);
  prefix += ':';
  return prefix;
}

// Reuses one buffer: it is cut back to the prefix before the index is appended, so a prefix "P:"
// gives "P:9" and then "P:10". The span returned views that buffer and holds only until the next
// call.
ByteSpan chunkData(std::string& data, std::size_t prefixLength, std::uint64_t index) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  data.resize(prefixLength);
  data.append(digits, end);
  return asBytes(data);
}

// Writes the low width bytes, highest first: 0x0102 in four bytes becomes 00 00 01 02. number
// reads the same form back.
void putBigEndian(std::uint8_t* out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

std::uint64_t number(ByteSpan bytes) {
  std::uint64_t value = 0;
  for (std::uint8_t byte : bytes) value = (value << 8) | byte;
  return value;
}

// Removes a temporary file when the write that made it fails.
class TemporaryGuard {
 public:
  // Borrows the directory descriptor, which has to stay open until the guard is destroyed.
  TemporaryGuard(int directory, std::string name) : directory_(directory), name_(std::move(name)) {}
  ~TemporaryGuard() {
    if (armed_) ::unlinkat(directory_, name_.c_str(), 0);
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;
  void keep() { armed_ = false; }

 private:
  int directory_;
  std::string name_;
  bool armed_ = true;
};

}  // namespace

Date Date::now() {
  // Wall-clock time, because expiry times are stored in files and compared by later runs, where a
  // steady clock would have no common origin.
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return {std::chrono::duration<double>(since).count()};
}

ServiceError TPSourceCacheStorage::failure(Code code) {
  return {std::string(kErrorDomain), static_cast<std::int64_t>(code), std::string(kErrorDescription)};
}

Result<TPSourceCacheStorage> TPSourceCacheStorage::make(const std::string& base, std::string_view folder,
                                                        std::int64_t maximumEntryBytes,
                                                        std::int64_t maximumTotalBytes) {
  // The entry limit is bounded before it is doubled, so the multiplication works on a value
  // already known to be in range. The 8192 is the 4096 bytes that load allows for overhead, once
  // for each of two entries.
  if (maximumEntryBytes < kMinimumEntryBytes || maximumEntryBytes > kLargestEntryBytes ||
      maximumTotalBytes > kLargestTotalBytes || maximumTotalBytes < 2 * maximumEntryBytes + 8192)
    return fail(Code::invalidInput);
  file::Errno error = 0;
  std::optional<file::Fd> made = file::makePrivateDirectories(base, folder, &error);
  if (!made) {
    // A folder that is a link, no folder or not private is refused as the checks of an opened folder are; a folder
    // that could not be made passes the system's error on.
    if (error == ELOOP || error == ENOTDIR || error == EPERM) return fail(Code::fileSystem);
    return posixError(error);
  }
  // The storage keeps the folder's descriptor, and later opens are relative to it, so they stay in
  // this folder even if its path is renamed.
  return TPSourceCacheStorage(base + "/" + std::string(folder), std::move(*made), maximumEntryBytes, maximumTotalBytes);
}

Result<TPSourceCacheStorage::Locked> TPSourceCacheStorage::openLocked() const {
  // A descriptor of its own: listing the directory moves its offset, which a duplicate shares.
  file::Fd directory(::openat(folder_->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return fail(Code::fileSystem);
  file::Fd lock(::openat(directory.get(), std::string(kLockName).c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600));
  if (!lock) return fail(Code::fileSystem);
  struct stat status;
  // The mode given to openat applies only when the file is created, so fchmod also makes an
  // existing lock file private.
  if (::fstat(lock.get(), &status) != 0 || !S_ISREG(status.st_mode) || ::fchmod(lock.get(), 0600) != 0)
    return fail(Code::fileSystem);
  // Does not wait: if another holder has the lock, the operation fails with Code::locked instead
  // of stalling the worker.
  switch (file::tryLockExclusive(lock.get())) {
    case file::LockResult::acquired: break;
    case file::LockResult::busy: return fail(Code::locked);
    case file::LockResult::failed: return fail(Code::fileSystem);
  }
  // Callers must keep the result alive while they work, since closing the lock's descriptor gives
  // up the lock.
  return Locked{std::move(directory), std::move(lock)};
}

// Reads the layout prepare writes: magic at 0, length at 4, expiry at 12, chunk count at 20. The
// count must agree with the length. The upper bound is this storage's own limit, so an entry
// written under a larger one counts as invalid here.
std::optional<TPSourceCacheStorage::Header> TPSourceCacheStorage::header(ByteSpan bytes) const {
  if (bytes.size() != kHeaderBytes || !equalBytes(bytes.first(4), asBytes(kMagic))) return std::nullopt;
  Header parsed{number(bytes.subspan(4, 8)), number(bytes.subspan(12, 8)),
                static_cast<std::uint32_t>(number(bytes.subspan(20, 4)))};
  if (parsed.length < static_cast<std::uint64_t>(kMinimumEntryBytes) ||
      parsed.length > static_cast<std::uint64_t>(maximumEntryBytes_) || parsed.count != chunkCount(parsed.length))
    return std::nullopt;
  return parsed;
}

// Makes room for incoming bytes in two passes: first it deletes expired or malformed entries and
// abandoned temporaries, then it evicts entries, oldest first, until size and file count fit. The
// caller must hold the lock. The entry named by keeping survives both passes, because a commit may
// yet replace it.
Result<void> TPSourceCacheStorage::reserve(int directory, std::uint64_t incoming, const std::string& keeping,
                                           Date now) const {
  auto listed = names(directory);
  if (!listed) return listed.error();
  auto nowMs = timestamp(now);
  if (!nowMs) return nowMs.error();

  struct Kept {
    std::string name;
    std::uint64_t size;
    double modified;
    bool pending;
  };
  std::vector<Kept> kept;
  for (const std::string& name : listed.value()) {
    bool pending = isPendingName(name);
    if (!pending && !isEntryName(name)) continue;  // not ours: never opened, counted or deleted
    file::Fd fd = openForReading(directory, name.c_str());
    if (!fd) return fail(Code::fileSystem);
    struct stat status;
    // Something other than a regular file, or an oversized one, under a cache name stops the
    // reservation and is not deleted.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kLargestFileBytes)
      return fail(Code::invalidData);
    auto size = static_cast<std::uint64_t>(status.st_size);
    bool remove = false;
    if (pending) {
      // A young temporary may belong to a prepare still waiting for its commit, which holds no
      // lock, so only old ones go.
      remove = now.secondsSince1970 - modified(status) > kAbandonedAfter;
    } else if (size < kHeaderBytes) {
      remove = true;
    } else {
      std::array<std::uint8_t, kHeaderBytes> bytes;
      int error = 0;
      if (readExactly(fd.get(), bytes, &error) != ReadOutcome::complete) return fail(Code::invalidData);
      auto parsed = header(bytes);
      // An entry is dead from its expiry millisecond on, the same comparison load uses.
      remove = !parsed || parsed->expires <= nowMs.value();
    }
    if (remove && name != keeping) {
      if (::unlinkat(directory, name.c_str(), 0) != 0) return fail(Code::fileSystem);
    } else {
      kept.push_back({name, size, modified(status), pending});
    }
  }

  std::uint64_t total = 0;
  // The entry to be replaced is counted as well, since it and the new temporary exist side by side
  // until the rename.
  for (const Kept& file : kept) total += file.size;
  std::size_t count = kept.size();
  // load sets the modification time at each hit, so this order puts the least recently used entry
  // first.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.modified < b.modified; });
  auto fits = [&] {
    // The count must stay strictly below the limit, which leaves a place for the incoming file.
    return total + incoming <= static_cast<std::uint64_t>(maximumTotalBytes_) && count < kMaximumFiles;
  };
  // With a limit of 100, entries of 40, 30 and 20 from oldest to newest and 30 incoming, 90 + 30
  // is too much; removing the 40 leaves 50 + 30, and the loop stops.
  for (const Kept& file : kept) {
    if (file.name == keeping || file.pending) continue;  // the entry being replaced and temporaries stay
    if (fits()) break;
    if (::unlinkat(directory, file.name.c_str(), 0) != 0) return fail(Code::fileSystem);
    total -= file.size;
    --count;
  }
  // Temporaries and the kept entry can fill the budget by themselves; the new entry is then
  // refused.
  if (!fits()) return fail(Code::capacity);
  return {};
}

Result<void> TPSourceCacheStorage::writeEntry(int fd, const TPSourceCacheScope& scope, ByteSpan header, ByteSpan bytes,
                                              const TPSourceCacheRequest& request) const {
  if (file::Errno error = file::writeAll(fd, header)) return posixError(error);
  // Writing may create the owner's key, whereas reading asks for an existing one.
  auto key = TPArchiveCrypto::key(scope.owner, true);
  if (!key) return key.error();
  std::string data = chunkDataPrefix(scope, header);
  std::size_t prefixLength = data.size();
  // One buffer sized for the largest record serves every chunk; a shorter last chunk uses its
  // front part.
  Bytes record(kRecordLengthBytes + std::min<std::size_t>(bytes.size(), kChunkBytes) + kBoxOverhead);
  for (std::uint64_t index = 0; index * kChunkBytes < bytes.size(); ++index) {
    if (!request.isActive()) return fail(Code::inactive);
    ByteSpan chunk =
        bytes.subspan(index * kChunkBytes, std::min<std::size_t>(kChunkBytes, bytes.size() - index * kChunkBytes));
    std::size_t boxBytes = chunk.size() + kBoxOverhead;
    putBigEndian(record.data(), boxBytes, kRecordLengthBytes);
    // The box is sealed directly behind its length field, so that length and box go out in one
    // write.
    auto sealed = sealBoxInto(key.value(), chunk, chunkData(data, prefixLength, index),
                              std::span(record).subspan(kRecordLengthBytes, boxBytes));
    if (!sealed) return sealed.error();
    if (file::Errno error = file::writeAll(fd, ByteSpan(record).first(kRecordLengthBytes + boxBytes)))
      return posixError(error);
  }
  if (!request.isActive()) return fail(Code::inactive);
  // The contents are flushed before prepare returns, so the later rename cannot publish a name
  // whose data was never synced.
  if (file::fsyncFd(fd) != 0) return fail(Code::fileSystem);
  return {};
}

Result<TPPreparedSourceCache> TPSourceCacheStorage::prepare(
    const TPSourceCacheScope& scope, ByteSpan bytes, double lifetime, Date now,
    const std::shared_ptr<TPSourceCacheRequest>& request) const {
  if (!request->isActive()) return fail(Code::inactive);
  // The lifetime test is written as a negated range so that NaN, which fails every comparison, is
  // refused too. The bytes must also hash to the scope's string 5, so an entry cannot be stored
  // under a scope that describes other content.
  if (bytes.size() < static_cast<std::size_t>(kMinimumEntryBytes) ||
      bytes.size() > static_cast<std::size_t>(maximumEntryBytes_) || !(lifetime >= 1 && lifetime <= kLongestLifetime) ||
      TPSourceCacheScope::digest(bytes) != scope.hash || !hasSignature(bytes))
    return fail(Code::invalidInput);
  auto expires = timestamp(now.adding(lifetime));
  if (!expires) return expires.error();

  std::array<std::uint8_t, kHeaderBytes> header;
  std::memcpy(header.data(), kMagic.data(), 4);
  putBigEndian(header.data() + 4, bytes.size(), 8);
  putBigEndian(header.data() + 12, expires.value(), 8);
  putBigEndian(header.data() + 20, chunkCount(bytes.size()), 4);
  // The temporary's name is random, but the destination follows from the scope's key, so preparing
  // the same scope again replaces its entry on commit.
  TPPreparedSourceCache prepared{temporaryName(), scope.key + std::string(kEntrySuffix), expires.value(), request};

  auto locked = openLocked();
  if (!locked) return locked.error();
  int directory = locked.value().directory.get();
  // Asked again because a cancellation may have arrived during the checks or the locking; nothing
  // has been evicted yet.
  if (!request->isActive()) return fail(Code::inactive);
  if (auto room = reserve(directory, fileBytes(bytes.size()), prepared.destination, now); !room) return room.error();
  file::Fd fd(
      ::openat(directory, prepared.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail(Code::fileSystem);
  // Armed only after the exclusive create succeeded, so it cannot delete a file this call did not
  // make. Declared after locked, it is destroyed first and unlinks while the directory is open and
  // the lock held.
  TemporaryGuard guard(directory, prepared.temporary);
  if (auto written = writeEntry(fd.get(), scope, header, bytes, *request); !written) return written.error();
  guard.keep();
  return prepared;
}

Result<void> TPSourceCacheStorage::commit(const TPPreparedSourceCache& prepared, Date now) const {
  auto nowMs = timestamp(now);
  if (!nowMs) return nowMs.error();
  auto locked = openLocked();
  if (!locked) return locked.error();
  int directory = locked.value().directory.get();
  // An entry that expired while waiting is not published; its temporary stays for the caller to
  // discard.
  if (nowMs.value() >= prepared.expires) return fail(Code::inactive);
  file::Errno renamed = 0;
  // The request's lock is held across the rename, so that a cancellation falls wholly before or after it.
  if (!prepared.request->whileActive([&] {
        renamed = file::renameAt(directory, prepared.temporary.c_str(), directory, prepared.destination.c_str());
      }))
    return fail(Code::inactive);
  if (renamed != 0) return fail(Code::fileSystem);
  // Syncs the directory so that the rename itself survives a crash. If this fails, the entry
  // already has its final name although an error is returned.
  if (file::syncDirectory(directory) != 0) return fail(Code::fileSystem);
  return {};
}

Result<void> TPSourceCacheStorage::readEntry(int fd, const TPSourceCacheScope& scope, ByteSpan headerBytes,
                                             const Header& header, Bytes& output,
                                             const TPSourceCacheRequest& request) const {
  // No key is created for reading, as a new one could not open chunks sealed under another.
  auto key = TPArchiveCrypto::key(scope.owner, false);
  if (!key) return key.error();
  std::string data = chunkDataPrefix(scope, headerBytes);
  std::size_t prefixLength = data.size();
  Bytes box(std::min<std::uint64_t>(header.length, kChunkBytes) + kBoxOverhead);
  std::uint64_t filled = 0;
  for (std::uint32_t index = 0; index < header.count; ++index) {
    if (!request.isActive()) return fail(Code::inactive);
    // Every chunk but the last is full: a length of kChunkBytes + 10 expects kChunkBytes and then
    // 10.
    std::size_t expected = static_cast<std::size_t>(std::min<std::uint64_t>(header.length - filled, kChunkBytes));
    std::array<std::uint8_t, kRecordLengthBytes> length;
    int error = 0;
    switch (readExactly(fd, length, &error)) {
      case ReadOutcome::complete: break;
      case ReadOutcome::ended: return fail(Code::invalidData);
      case ReadOutcome::failed: return posixError(error);
    }
    // The record's length is checked before the record is read.
    if (number(length) != expected + kBoxOverhead) return fail(Code::invalidData);
    std::span<std::uint8_t> record = std::span(box).first(expected + kBoxOverhead);
    switch (readExactly(fd, record, &error)) {
      case ReadOutcome::complete: break;
      case ReadOutcome::ended: return fail(Code::invalidData);
      case ReadOutcome::failed: return posixError(error);
    }
    // Decrypts straight into the chunk's place in output. The index in the associated data makes a
    // chunk moved to another position fail to open.
    auto opened = openBoxInto(key.value(), record, chunkData(data, prefixLength, index),
                              std::span(output).subspan(filled, expected));
    if (!opened) return opened.error();
    filled += expected;
  }
  std::uint8_t extra;
  int error = 0;
  // One more read has to hit the end of the file; anything after the last chunk makes the entry
  // invalid.
  switch (readExactly(fd, std::span(&extra, 1), &error)) {
    case ReadOutcome::ended: break;
    case ReadOutcome::complete: return fail(Code::invalidData);
    case ReadOutcome::failed: return posixError(error);
  }
  // Checks the assembled plaintext as a whole against the hash the scope promises.
  if (TPSourceCacheScope::digest(output) != scope.hash) return fail(Code::invalidData);
  return {};
}

// Returns an empty optional for an entry that is absent or expired, and an error for one that is
// damaged or cannot be read. The limit given here may be lower than the storage's own.
Result<std::optional<Bytes>> TPSourceCacheStorage::load(const TPSourceCacheScope& scope, std::int64_t maximumBytes,
                                                        Date now,
                                                        const std::shared_ptr<TPSourceCacheRequest>& request) const {
  if (!request->isActive()) return fail(Code::inactive);
  if (maximumBytes < kMinimumEntryBytes || maximumBytes > maximumEntryBytes_) return fail(Code::invalidInput);
  auto locked = openLocked();
  if (!locked) return locked.error();
  int directory = locked.value().directory.get();
  if (!request->isActive()) return fail(Code::inactive);

  std::string name = scope.key + std::string(kEntrySuffix);
  file::Fd fd = openForReading(directory, name.c_str());
  if (!fd) {
    if (errno == ENOENT) return std::optional<Bytes>();
    return fail(Code::fileSystem);
  }
  struct stat status;
  // The size is bounded before anything is read, with 4096 bytes above the entry limit for the
  // header and record overhead.
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size < static_cast<off_t>(kHeaderBytes) || status.st_size > maximumEntryBytes_ + 4096)
    return fail(Code::invalidData);
  std::array<std::uint8_t, kHeaderBytes> headerBytes;
  int error = 0;
  if (readExactly(fd.get(), headerBytes, &error) != ReadOutcome::complete) return fail(Code::invalidData);
  auto parsed = header(headerBytes);
  // The length is held to the caller's limit before it sizes the output buffer.
  if (!parsed || parsed->length > static_cast<std::uint64_t>(maximumBytes)) return fail(Code::invalidData);
  auto nowMs = timestamp(now);
  if (!nowMs) return nowMs.error();
  if (parsed->expires <= nowMs.value()) return std::optional<Bytes>();  // the next reservation deletes it
  if (!request->isActive()) return fail(Code::inactive);

  Bytes output(parsed->length);
  auto read = readEntry(fd.get(), scope, headerBytes, *parsed, output, *request);
  // A cancellation during the last chunk or the final digest still turns the finished read into a
  // failure.
  if (read && !request->isActive()) read = fail(Code::inactive);
  if (read) {
    // Splits the time into whole seconds and nanoseconds: 12.25 gives 12 and 250,000,000. Stamping
    // it on the file is what protects a recently read entry from early eviction in reserve.
    double whole = std::floor(now.secondsSince1970);
    timespec used{static_cast<time_t>(whole), static_cast<long>((now.secondsSince1970 - whole) * 1e9)};
    const timespec times[2] = {used, used};
    if (::futimens(fd.get(), times) != 0) read = fail(Code::fileSystem);
  }
  if (!read) {
    // Verified chunks of a failed read must not linger in freed memory either.
    OPENSSL_cleanse(output.data(), output.size());
    return read.error();
  }
  return std::optional<Bytes>(std::move(output));
}

Result<void> TPSourceCacheStorage::discard(const TPPreparedSourceCache& prepared) const {
  auto locked = openLocked();
  if (!locked) return locked.error();
  // A temporary that is already gone counts as discarded, as happens when a commit renamed it
  // before failing.
  if (::unlinkat(locked.value().directory.get(), prepared.temporary.c_str(), 0) != 0 && errno != ENOENT)
    return fail(Code::fileSystem);
  return {};
}

}  // namespace tolvo_pdf::macos
