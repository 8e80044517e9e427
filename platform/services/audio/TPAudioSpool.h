#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/base/Bytes.h"
#include "core/base/File.h"
#include "core/base/Sha256.h"
#include "platform/services/ServiceError.h"
#include "platform/services/audio/AudioMediaError.h"
#include "platform/services/audio/TPAudioIdentity.h"
#include "platform/services/keys/SealedBox.h"

namespace tolvo_pdf::macos {

/// The frames and rate of a recording, as writing or verifying its spool found them. Compared field by field.
struct TPAudioMediaReceipt {
  std::int64_t frames = 0;      ///< 16-bit mono frames
  std::int64_t sampleRate = 0;  ///< frames per second
  friend bool operator==(const TPAudioMediaReceipt&, const TPAudioMediaReceipt&) = default;
};

/// One record of a spool as read from the file.
struct TPAudioSpoolRecord {
  std::uint8_t marker = 0;
  Bytes payload;
};

/// The spool of one recording, and the checks and readers that every audio file goes through.
///
/// A spool file is "TPA1" and then records, each a marker byte, a big-endian u32 payload length and a sealed box
/// under the owner's key bound to the recording's identity: one header ("H", the JSON of version, sample rate and
/// frame budget), data chunks ("D", 64 KiB of 16-bit mono PCM each but the last), and one footer ("F", the JSON of
/// frames, chunks and the SHA-256 of all PCM). It is written in place, named by the asset id and ".partial", a
/// name it keeps when finished; the spool never deletes a file.
///
/// A writer holds the media directory's "capture.lock" for its whole life, so one spool a directory records at a
/// time, in this process and in others. It is used from one queue at a time and has no lock of its own. Releasing
/// it closes the file, the lock file and the directory; the file stays, complete or not.
class TPAudioSpool {
 public:
  using Code = AudioMediaCode;
  static ServiceError failure(Code code) { return audioMediaFailure(code); }

  static constexpr std::string_view kMagic = "TPA1";
  static constexpr std::uint8_t kHeaderMarker = 'H';
  static constexpr std::uint8_t kDataMarker = 'D';
  static constexpr std::uint8_t kFooterMarker = 'F';
  static constexpr std::string_view kLockName = "capture.lock";
  static constexpr std::string_view kSuffix = ".partial";

  static constexpr std::int64_t kMinimumSampleRate = 16000;
  static constexpr std::int64_t kMaximumSampleRate = 192000;
  static constexpr std::int64_t kWavHeaderBytes = 44;
  static constexpr std::int64_t kMinimumBytes = 46;
  static constexpr std::int64_t kMaximumBytes = 134217728;          ///< 128 MiB
  static constexpr std::int64_t kMaximumMicroseconds = 7200000000;  ///< two hours
  static constexpr std::int64_t kMaximumFrames = (kMaximumBytes - kWavHeaderBytes) / 2;
  static constexpr std::size_t kChunkBytes = 65536;
  static constexpr std::size_t kChunkFrames = kChunkBytes / 2;
  static constexpr std::size_t kRecordHeadBytes = 5;  ///< marker and length
  static constexpr std::size_t kMaximumMetaPayload = 4096;
  static constexpr std::size_t kMaximumDataPayload = kChunkBytes + kBoxOverhead;
  static constexpr std::int64_t kMaximumFileBytes = 135266304;  ///< 129 MiB
  // The quota of the media directory.
  static constexpr std::size_t kMaximumEntries = 256;
  static constexpr std::size_t kMaximumExistingSpools = 127;
  static constexpr std::int64_t kMaximumTotalBytes = 536870912;  ///< 512 MiB

  /// The file name of a recording: its asset id and ".partial".
  static std::string fileName(const TPAudioIdentity& identity) { return identity.asset + std::string(kSuffix); }

  // ---- Writing -------------------------------------------------------------------------------------------------

  /// Creates the spool of `identity` in `root` (made private when missing) with its header written and flushed.
  /// Fails with code 1 for limits out of range or an empty frame budget, 3 for a file-system failure or a file or
  /// directory that is not private, 4 while another spool holds the directory, 6 when the directory's quota is
  /// full. A file created before a later failure stays.
  static Result<std::unique_ptr<TPAudioSpool>> create(const std::string& root, TPAudioIdentity identity,
                                                      SymmetricKey key, std::int64_t sampleRate,
                                                      std::int64_t maximumBytes, std::int64_t maximumMicroseconds);
  ~TPAudioSpool();
  TPAudioSpool(const TPAudioSpool&) = delete;
  TPAudioSpool& operator=(const TPAudioSpool&) = delete;

  /// Admits PCM (an even number of bytes, at most 64 KiB) up to the frame budget and returns the frames admitted:
  /// 0 once the recording is full, the excess of a larger buffer being dropped. Each complete chunk is sealed,
  /// written and flushed at once. A failed write fails the spool for good.
  Result<std::int64_t> append(ByteSpan pcm);
  /// Seals the rest and the footer, flushes file and directory, and returns the receipt; again the same receipt
  /// afterwards. Code 5 after a failure or with no frame admitted.
  Result<TPAudioMediaReceipt> finish();

  const TPAudioIdentity& identity() const { return identity_; }
  std::int64_t frames() const { return frames_; }
  std::int64_t sampleRate() const { return sampleRate_; }
  std::int64_t maximumFrames() const { return maximumFrames_; }

  // ---- Checking and reading ------------------------------------------------------------------------------------

  /// Walks from "/" to the private directory `root` without following links, creating what is missing (0700).
  /// Every directory on the way belongs to root or the user and is writable by neither group nor others; the last
  /// one belongs to the user and has mode 0700. Flushes each directory that gained an entry, or every one when
  /// `synchronizeHierarchy`. Code 1 for a malformed path, 3 for everything else.
  static Result<file::Fd> openRoot(const std::string& root, bool synchronizeHierarchy);
  /// Code 3 unless `fd` is a regular file of the user with one link and mode 0600.
  static Result<void> requirePrivateFile(int fd);
  /// Exactly `count` bytes; code 5 when the file ends or a read fails first. With `allowEOF`, an end before the
  /// first byte gives empty bytes.
  static Result<Bytes> read(int fd, std::size_t count, bool allowEOF);
  /// One record with a payload of 28 to `maximum` bytes (else code 5); the descriptor then stands after it.
  static Result<TPAudioSpoolRecord> readRecord(int fd, std::size_t maximum);
  /// `readRecord` into a payload buffer that the caller reuses; returns the marker.
  static Result<std::uint8_t> readRecordInto(int fd, std::size_t maximum, Bytes& payload);

  /// Called for each data record in file order with the offset of its marker and its frames; an error ends the
  /// verification with that error.
  using IndexChunk = std::function<Result<void>(std::int64_t offset, std::int64_t frames)>;
  /// Reads the whole spool once, front to back, opening every record under `identity` and `key`, and checks the
  /// header's limits, the chunks' order, sizes and count, and the footer's totals and digest. With `synchronize`,
  /// flushes the file and then `directory`. Code 3 for a file that is not private or a failed flush, 5 for any
  /// fault of the content; errors of the sealed boxes, the JSON reader and `indexChunk` pass unchanged. Never
  /// changes the file; moves its offset.
  static Result<TPAudioMediaReceipt> verify(int fd, const TPAudioIdentity& identity, const SymmetricKey& key,
                                            bool synchronize, int directory, const IndexChunk& indexChunk = {});

 private:
  TPAudioSpool(TPAudioIdentity identity, SymmetricKey key, std::int64_t sampleRate, std::int64_t maximumFrames);
  Result<void> writeHeader();
  Result<void> writeRecord(std::uint8_t marker, ByteSpan plaintext, ByteSpan context);
  Result<void> flushChunk();

  TPAudioIdentity identity_;
  SymmetricKey key_;
  std::int64_t sampleRate_;
  std::int64_t maximumFrames_;
  file::Fd directory_;
  file::Fd lease_;
  file::Fd file_;
  Bytes pending_;
  Bytes record_;  // one record's bytes, reused for every chunk
  Sha256 digest_;
  std::int64_t chunks_ = 0;
  std::int64_t frames_ = 0;
  bool failed_ = false;
  std::optional<TPAudioMediaReceipt> finished_;
};

}  // namespace tolvo_pdf::macos
