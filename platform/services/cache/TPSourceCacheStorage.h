#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/Bytes.h"
#include "core/base/File.h"
#include "platform/services/ServiceError.h"
#include "platform/services/cache/TPSourceCacheScope.h"

namespace tolvo_pdf::macos {

/// A point in time as seconds since 1970-01-01 00:00 UTC. Any value may arrive; it is checked where it is used.
struct Date {
  double secondsSince1970 = 0;
  static Date now();
  Date adding(double seconds) const { return {secondsSince1970 + seconds}; }
};

/// The cancellation token of one source-cache request, shared by the channel (which cancels it on the main
/// thread) and the storage (which tests it on the worker at fixed points). It only ever goes from active to not.
class TPSourceCacheRequest {
 public:
  bool isActive() const {
    std::lock_guard guard(lock_);
    return active_;
  }
  void cancel() {
    std::lock_guard guard(lock_);
    active_ = false;
  }
  /// Runs `work` under the token's lock when still active, so that no cancellation falls between the test and
  /// the work; false when the request is no longer active.
  template <class Work>
  bool whileActive(Work&& work) {
    std::lock_guard guard(lock_);
    if (!active_) return false;
    work();
    return true;
  }

 private:
  mutable std::mutex lock_;
  bool active_ = true;
};

/// An entry that `prepare` wrote as a temporary file and that `commit` publishes.
struct TPPreparedSourceCache {
  std::string temporary;      ///< 32 lowercase hexadecimal characters + ".pending"
  std::string destination;    ///< the storage key + ".tpcache"
  std::uint64_t expires = 0;  ///< milliseconds since 1970
  std::shared_ptr<TPSourceCacheRequest> request;
};

/// The encrypted source cache on disk: one private directory, its "cache.lock", and one "TPC1" entry a storage
/// key. An entry is the 24-byte header (magic, plaintext length, expiry in milliseconds, chunk count; big-endian)
/// and one sealed box a 1 MiB chunk, each under the scope owner's key and bound to the scope, the header and its
/// position. Every operation holds the directory's lock, which another holder makes fail at once (code 4).
///
/// One instance serves one channel request, on one worker thread at a time. Operations are synchronous and may
/// wait up to five seconds for the key queue. None throws.
class TPSourceCacheStorage {
 public:
  enum class Code : std::int64_t {
    invalidInput = 1,  ///< budgets, bytes, lifetime, content hash, PDF signature, maximumBytes, clock, scope
    inactive = 2,      ///< the request was cancelled, or a commit came at or after the entry's expiry
    fileSystem = 3,    ///< a file-system call failed
    locked = 4,        ///< another holder has the lock
    invalidData = 5,   ///< stored data is invalid, or an unusable file is in the directory
    capacity = 6,      ///< too many names, or the budgets cannot be met
  };
  static constexpr std::string_view kErrorDomain = "TolvoPDFSourceCache";
  static constexpr std::string_view kErrorDescription = "Encrypted source cache is unavailable.";
  static ServiceError failure(Code code);

  static constexpr std::string_view kMagic = "TPC1";
  static constexpr std::size_t kHeaderBytes = 24;
  static constexpr std::size_t kChunkBytes = 1048576;
  static constexpr std::int64_t kMinimumEntryBytes = 8;
  static constexpr std::int64_t kLargestEntryBytes = 67108864;    ///< 64 MiB
  static constexpr std::int64_t kLargestTotalBytes = 1073741824;  ///< 1 GiB
  static constexpr double kLongestLifetime = 604800;              ///< seven days, in seconds
  static constexpr std::size_t kSignatureWindow = 1024;           ///< "%PDF-" must lie within these bytes
  static constexpr std::int64_t kLargestFileBytes = kLargestEntryBytes + 4096;
  static constexpr std::size_t kMaximumFiles = 128;  ///< entries and temporaries, the new one included
  static constexpr std::size_t kMaximumNames = 1024;
  static constexpr double kAbandonedAfter = 300;  ///< seconds since a temporary's last change

  /// Checks the budgets (code 1) and makes the cache directory `folder` below `base` (the data directory) with
  /// whatever of `folder` is missing, each private (0700). A folder of it that is a link or not private is refused
  /// (code 3) before anything is made in it (`file::makePrivateDirectories`).
  static Result<TPSourceCacheStorage> make(const std::string& base, std::string_view folder,
                                           std::int64_t maximumEntryBytes, std::int64_t maximumTotalBytes);

  /// Checks `bytes` against the scope and the limits, makes room (expired, invalid and abandoned files go, then
  /// the least recently used entries) and writes the sealed entry as a temporary file. Leaves no temporary file
  /// behind when it fails.
  Result<TPPreparedSourceCache> prepare(const TPSourceCacheScope& scope, ByteSpan bytes, double lifetime, Date now,
                                        const std::shared_ptr<TPSourceCacheRequest>& request) const;
  /// Publishes a prepared entry over the previous one of its name, unless it expired or its request was cancelled
  /// (code 2). A failed commit leaves the temporary file for `discard`.
  Result<void> commit(const TPPreparedSourceCache& prepared, Date now) const;
  /// The plaintext of the scope's live entry, or nothing when there is none (or it expired). Every byte is
  /// checked and authenticated before any is returned; a successful read marks the entry as recently used.
  Result<std::optional<Bytes>> load(const TPSourceCacheScope& scope, std::int64_t maximumBytes, Date now,
                                    const std::shared_ptr<TPSourceCacheRequest>& request) const;
  /// Removes a prepared entry's temporary file; one that is gone already is no error.
  Result<void> discard(const TPPreparedSourceCache& prepared) const;

  const std::string& root() const { return root_; }

 private:
  struct Header {
    std::uint64_t length;
    std::uint64_t expires;
    std::uint32_t count;
  };
  struct Locked {
    file::Fd directory;
    file::Fd lock;
  };

  TPSourceCacheStorage(std::string root, file::Fd folder, std::int64_t maximumEntryBytes,
                       std::int64_t maximumTotalBytes)
      : root_(std::move(root)),
        folder_(std::make_shared<const file::Fd>(std::move(folder))),
        maximumEntryBytes_(maximumEntryBytes),
        maximumTotalBytes_(maximumTotalBytes) {}

  Result<Locked> openLocked() const;
  Result<void> reserve(int directory, std::uint64_t incoming, const std::string& keeping, Date now) const;
  std::optional<Header> header(ByteSpan bytes) const;
  Result<void> writeEntry(int fd, const TPSourceCacheScope& scope, ByteSpan header, ByteSpan bytes,
                          const TPSourceCacheRequest& request) const;
  Result<void> readEntry(int fd, const TPSourceCacheScope& scope, ByteSpan headerBytes, const Header& header,
                         Bytes& output, const TPSourceCacheRequest& request) const;

  std::string root_;
  /// The cache directory as `make` made and checked it: every entry is read and written in that very folder.
  std::shared_ptr<const file::Fd> folder_;
  std::int64_t maximumEntryBytes_;
  std::int64_t maximumTotalBytes_;
};

}  // namespace tolvo_pdf::macos
