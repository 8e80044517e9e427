#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/Bytes.h"

namespace tolvo_pdf::macos {

/// One file of the recovery directory, with a fixed hash-derived name, read whole within a size limit and replaced
/// atomically. It holds an exclusive `flock` on the name + ".lock" for as long as it lives, so at most one
/// `RecoveryFile` on a name exists at a time across every process of the user; a second one fails at once instead
/// of waiting. It stores opaque bytes and knows nothing of sealing.
///
/// Only plain files of the effective user with one link are read or replaced, never through a symbolic link; the
/// directory must belong to the user and is kept at mode 0700, the files at 0600. Every failure, whatever its
/// cause, throws `std::runtime_error` with `kFailure`.
///
/// No lock of its own: one thread at a time (the editor's worker queue).
class RecoveryFile {
 public:
  static constexpr const char* kFailure = "Could not finish saving local recovery. Try again.";
  /// 40 MiB + 128: a sealed sync journal.
  static constexpr std::uint64_t kMaximumLimit = 41943168;
  /// 16 MiB + 128: a sealed annotation snapshot.
  static constexpr std::uint64_t kSnapshotLimit = 16777344;
  /// What sealing adds to a plaintext, at most, in the files of this kind.
  static constexpr std::uint64_t kSealingAllowance = 128;

  /// Opens the file at `path`, whose name must be 64 lowercase hexadecimal characters followed by one of
  /// ".document.sealed", ".sync.sealed", ".sealed" or ".sync" (the first that matches counts). `limit` is 1 to
  /// `kMaximumLimit`. Checks the directory, creates and locks the lock file, and removes a temporary left by an
  /// interrupted `replace`.
  RecoveryFile(const std::string& path, std::uint64_t limit);
  /// The same for the file `name` in the open directory `directory`, which the caller has checked and keeps: the
  /// file holds a descriptor of its own of that very folder, whatever its path names meanwhile.
  RecoveryFile(int directory, std::string name, std::uint64_t limit);
  ~RecoveryFile();
  RecoveryFile(const RecoveryFile&) = delete;
  RecoveryFile& operator=(const RecoveryFile&) = delete;

  /// The whole file (1 to `limit` bytes), or nothing when it does not exist. A file that changes size while it is
  /// read fails.
  std::optional<Bytes> read() const;
  /// Replaces the contents with 1 to `limit` bytes: a temporary written and flushed, renamed over the name, then
  /// the directory flushed. A failure before the rename leaves the previous contents; a failure of the final
  /// directory flush is reported although the new contents are in place.
  void replace(ByteSpan data) const;

  const std::string& name() const { return name_; }
  std::uint64_t limit() const { return limit_; }

  /// An owned descriptor, -1 when none.
  class Descriptor {
   public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept;
    int get() const { return fd_; }

   private:
    int fd_ = -1;
  };

 private:
  /// The constructors' common part, once the directory is open: checks it, locks, retires a left temporary.
  void lockInDirectory();
  void checkDestination() const;
  std::string pendingName() const;
  void retireUnpublished() const;

  Descriptor directory_;
  Descriptor lock_;
  std::string name_;
  std::uint64_t limit_ = 0;
};

// Whole sealed files of the recovery directory, sealed with the per-owner keys (`TPArchiveCrypto`). Any thread but
// the main one (a key fetch may wait); they throw `tolvo_pdf::Error` with the messages below, and the recovery file's
// own failure as above.

inline constexpr const char* kRecoveryUnavailable =
    "Local recovery is unavailable. Your saved edits were preserved. Try again.";
inline constexpr const char* kRecoveryUnauthenticated = "Cannot authenticate local recovery";
inline constexpr const char* kRecoveryNotSealed = "Cannot save encrypted annotations";

/// Opens the file at `path` with the limit `limit` + 128 and reads it with `readSealedFile`; the lock is held only
/// for the call.
std::optional<Bytes> readSealed(const std::string& path, std::string_view owner, std::string_view context,
                                std::uint64_t limit);
/// The opened plaintext of `file`, or nothing when the file does not exist. A keyring that cannot be asked now
/// (absent, locked, or the key queue gave up: `TPArchiveCrypto::keyringUnavailable`) fails with
/// `kRecoveryUnavailable`; a key missing from a keyring that answered, bytes that do not open under `owner` and
/// `context`, or a plaintext over `limit`, with `kRecoveryUnauthenticated`. The file is never changed.
std::optional<Bytes> readSealedFile(const RecoveryFile& file, std::string_view owner, std::string_view context,
                                    std::uint64_t limit);
/// Opens the file at `path` with the snapshot limit and writes it with `writeSealedFile`.
void writeSealed(ByteSpan plaintext, const std::string& path, std::string_view owner, std::string_view context);
/// Seals `plaintext` (creating the owner's key when missing) and replaces the file with the box. A keyring that
/// cannot be asked now fails with `kRecoveryUnavailable`, any other sealing failure with `kRecoveryNotSealed`; the
/// file then keeps its contents.
void writeSealedFile(const RecoveryFile& file, ByteSpan plaintext, std::string_view owner, std::string_view context);

}  // namespace tolvo_pdf::macos
