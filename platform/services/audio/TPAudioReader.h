#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/services/audio/TPAudioSpool.h"
#include "platform/services/audio/TPAudioStorage.h"

namespace tolvo_pdf::macos {

/// The decrypted sound of one published recording, block by block from any frame. Opening verifies the whole
/// spool once while it indexes the data records, and checks it against the clip that the manifest lists; each
/// read then seeks to one record, checks that the file is unchanged and still private, and opens that record
/// alone, so memory does not grow with the recording. It never writes. Not thread-safe: one queue at a time.
class TPAudioReader {
 public:
  static constexpr std::size_t kMaximumChunks = 2048;

  struct Chunk {
    std::int64_t offset = 0;  ///< of the record's marker
    std::int64_t frames = 0;
  };

  /// Opens the spool of `identity` in the media directory `root`. `continuePreparation` false means the caller
  /// gave up; the verification then stops at the next record. Code 1 when `published` is another asset, 3 when the
  /// file cannot be opened or read, 5 when it is not what the clip says or preparation was abandoned; errors of the
  /// verification pass unchanged.
  static Result<std::unique_ptr<TPAudioReader>> open(const std::string& root, const TPAudioIdentity& identity,
                                                     const SymmetricKey& key, const TPAudioStorage::Asset& published,
                                                     const std::function<bool()>& continuePreparation);

  /// The rest of the record that holds `positionFrames`, as 16-bit mono little-endian PCM (at most 64 KiB), or
  /// nothing at the end. `positionFrames` advances only after a successful read.
  Result<std::optional<Bytes>> nextPCM();

  const TPAudioMediaReceipt& receipt() const { return receipt_; }
  std::int64_t positionFrames = 0;

 private:
  TPAudioReader(file::Fd file, TPAudioIdentity identity, SymmetricKey key, std::int64_t fileSize,
                std::vector<Chunk> chunks, TPAudioMediaReceipt receipt);

  file::Fd file_;
  TPAudioIdentity identity_;
  SymmetricKey key_;
  std::int64_t fileSize_;
  std::vector<Chunk> chunks_;
  TPAudioMediaReceipt receipt_;
  Bytes payload_;
};

}  // namespace tolvo_pdf::macos
