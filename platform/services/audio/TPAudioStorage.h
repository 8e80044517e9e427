#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/Bytes.h"
#include "core/base/File.h"
#include "platform/services/ServiceError.h"
#include "platform/services/keys/SealedBox.h"

namespace tolvo_pdf::macos {

/// The sealed manifests of the audio scopes: for each scope one JSON document, written by the host, that lists
/// the recordings published into it ("clips") with their anchors to notes. A new manifest is stored only when it
/// extends the stored one by exactly one clip under the expected revision and every listed recording's spool is
/// present, intact and matches its clip; it then replaces the old one by a rename. Publishing moves no media: a
/// recording counts as published once its scope's manifest lists it. The store deletes no file, ever.
///
/// Exclusion between callers, in this process and others, comes from two file locks taken without waiting:
/// "metadata.lock" of the manifest directory and "capture.lock" of the media directory (held by a recording in
/// progress), the manifest lock first. A storage holds no descriptor between calls and no lock of its own; each
/// call runs on the caller's thread (never the main one: a key may take five seconds). None throws.
class TPAudioStorage {
 public:
  enum class Code : std::int64_t {
    invalid = 1,       ///< an invalid manifest or request, or a rule of the commit broken
    locked = 2,        ///< a lock file cannot be opened or is held by another
    fileSystem = 3,    ///< open, read, write, flush, rename or listing failed
    notPublished = 4,  ///< no manifest or no such clip, or a listed recording's media does not match its clip
    quota = 5,         ///< the manifest directory is full or holds something it must not
  };
  static constexpr std::string_view kErrorDomain = "TolvoPDFAudioStorage";
  static constexpr std::string_view kErrorDescription =
      "Audio publication could not finish. Existing recordings were preserved.";
  static ServiceError failure(Code code);

  static constexpr std::string_view kLockName = "metadata.lock";
  static constexpr std::string_view kManifestSuffix = ".audio";
  static constexpr std::string_view kPendingSuffix = ".pending";
  static constexpr std::size_t kMaximumManifestBytes = 1048576;  ///< 1 MiB of plaintext
  static constexpr std::size_t kMaximumSealedBytes = kMaximumManifestBytes + kBoxOverhead;
  static constexpr std::int64_t kManifestVersion = 1;
  static constexpr std::int64_t kMaximumRevision = 1000000000;
  static constexpr std::size_t kMaximumClips = 64;
  static constexpr std::size_t kMaximumAnchors = 2048;
  static constexpr std::int64_t kMaximumTotalBytes = 536870912;  ///< the clips' byte lengths together
  static constexpr std::int64_t kMinimumClipBytes = 46;
  static constexpr std::int64_t kMaximumClipBytes = 134217728;
  static constexpr std::int64_t kMaximumDurationUs = 7200000000;
  // The quota of the manifest directory.
  static constexpr std::size_t kMaximumEntries = 512;
  static constexpr std::size_t kMaximumFiles = 255;
  static constexpr std::int64_t kMaximumDirectoryBytes = 134217728;

  /// One published recording as its clip describes it.
  struct Asset {
    std::string id;
    std::int64_t durationMicroseconds = 0;
    std::int64_t byteLength = 0;  ///< as a WAV file: 44 bytes and 2 a frame
    friend bool operator==(const Asset&, const Asset&) = default;
  };

  /// The owner's key; `create` adds the keychain item when it is missing.
  using KeyFunction = std::function<Result<SymmetricKey>(bool create)>;

  TPAudioStorage(std::string metadataRoot, std::string mediaRoot, KeyFunction key)
      : metadataRoot_(std::move(metadataRoot)), mediaRoot_(std::move(mediaRoot)), key_(std::move(key)) {}

  /// The stored manifest's plaintext after every listed recording was verified, or nothing when the scope has none.
  Result<std::optional<Bytes>> load(std::string_view scope) const;
  /// Stores `metadata` as the scope's manifest: true when stored (or the same commit was stored already), false
  /// when the stored manifest is not at `expectedRevision` (0: none). On failure the stored manifest is the old
  /// one or, once renamed, the new one; a pending file of a failed write stays.
  Result<bool> commit(std::string_view scope, const Asset& asset, ByteSpan metadata,
                      std::int64_t expectedRevision) const;
  /// The clip `id` of the scope's stored manifest, without verifying its media. Code 4 when there is none.
  Result<Asset> publishedAsset(std::string_view scope, std::string_view id) const;

  /// The manifest file name of a scope: the SHA-256 of its text and ".audio". The scope is checked first.
  static Result<std::string> name(std::string_view scope);

 private:
  struct Snapshot;
  struct Lock;

  Result<Lock> lock(int directory, std::string_view name) const;
  Result<std::optional<Bytes>> read(int directory, const std::string& name, bool synchronize) const;
  Result<Bytes> decode(ByteSpan sealed, std::string_view scope, const SymmetricKey& key) const;
  Result<void> verify(const Snapshot& snapshot, std::string_view scope, const SymmetricKey& key,
                      bool synchronize) const;
  Result<void> admitQuota(int directory, std::int64_t replacementBytes) const;
  Result<bool> write(int directory, const std::string& name, ByteSpan sealed) const;

  std::string metadataRoot_;
  std::string mediaRoot_;
  KeyFunction key_;
};

}  // namespace tolvo_pdf::macos
