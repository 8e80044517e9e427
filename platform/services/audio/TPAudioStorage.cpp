/*
 * Keeps one sealed manifest per scope and publishes a recording by replacing that manifest with a
 * longer one. load(), commit() and publishedAsset() derive the file name from the scope, take the
 * manifest lock, and then read, decode and validate what is stored. load() and commit() go on to
 * verify(), which takes the media lock while the manifest lock is still held, so that order must
 * stay the same everywhere. commit() ends with admitQuota() and write(). Nothing is cached between
 * calls: each one starts again from the files.
 */
#include "platform/services/audio/TPAudioStorage.h"

#include <unistd.h>

#include "core/base/Hex.h"
#include "core/base/Random.h"
#include "platform/services/audio/AudioFiles.h"
#include "platform/services/audio/AudioManifest.h"
#include "platform/services/audio/TPAudioSpool.h"
#include "platform/services/cache/TPSourceCacheScope.h"
#include "platform/services/keys/SealingContexts.h"

namespace tolvo_pdf::macos {
namespace {

using Code = TPAudioStorage::Code;

constexpr std::string_view kNoAsset = "00000000000000000000000000000000";
// The hexadecimal digits in a manifest name, a SHA-256, and in a pending name, a 16-byte UUID.
constexpr std::size_t kManifestHexBytes = 64;
constexpr std::size_t kPendingHexBytes = 32;
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;

ServiceError fail(Code code) { return TPAudioStorage::failure(code); }
// Errors here come from two enums whose numbers differ in meaning: 4 is notPublished in this class
// but a busy directory for a spool.
ServiceError mediaFail(AudioMediaCode code) { return audioMediaFailure(code); }

// The exact length is part of the form: a manifest name has 64 + 6 = 70 characters, a pending name
// 32 + 8 = 40.
bool hasForm(const std::string& name, std::size_t hexBytes, std::string_view suffix) {
  return name.size() == hexBytes + suffix.size() && name.ends_with(suffix) &&
         isLowerHex(std::string_view(name).substr(0, hexBytes), hexBytes);
}

// The manifest's associated data: the compact JSON array of the manifest label and the scope.
Bytes manifestContext(std::string_view scope) {
  std::string text = writeJson(Json::array({sealing_context::kAudioManifest, scope}));
  return Bytes(text.begin(), text.end());
}

// A fresh random (version 4) UUID's 32 hexadecimal digits and ".pending".
std::string pendingName() {
  std::array<std::uint8_t, 16> uuid;
  randomBytes(uuid);
  // Sets the version and variant bits and keeps the other bits random: 0xAB in byte 6 becomes
  // 0x4B, and 0xFF in byte 8 becomes 0xBF.
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
  return toHex(uuid) + std::string(TPAudioStorage::kPendingSuffix);
}

// Compares the clip's claims with what the spool really holds. 48000 frames at 48000 Hz need a
// byteLength of 96044 and a duration of 1000000. The division rounds down, so a single frame at
// that rate counts as 20 microseconds, and a clip that rounds up does not match.
bool matchesClip(const TPAudioMediaReceipt& receipt, const TPAudioStorage::Asset& asset) {
  return asset.byteLength == 2 * receipt.frames + TPAudioSpool::kWavHeaderBytes &&
         asset.durationMicroseconds == receipt.frames * kMicrosecondsPerSecond / receipt.sampleRate;
}

}  // namespace

// Deriving from the manifest's snapshot lets the header declare this type without including the
// manifest header.
struct TPAudioStorage::Snapshot : TPAudioManifestSnapshot {};

// A lock file held for one operation; unlocked and closed when it goes, before its directory.
struct TPAudioStorage::Lock {
  file::Fd file;
};

ServiceError TPAudioStorage::failure(Code code) {
  return {std::string(kErrorDomain), static_cast<std::int64_t>(code), std::string(kErrorDescription)};
}

Result<std::string> TPAudioStorage::name(std::string_view scope) {
  // The identity itself is discarded. Making it checks the scope, and kNoAsset merely fills the
  // place of the asset id.
  if (auto identity = TPAudioIdentity::make(scope, kNoAsset); !identity) return identity.error();
  return TPSourceCacheScope::digest(asBytes(scope)) + std::string(kManifestSuffix);
}

// Does not wait: a lock held elsewhere fails the call at once. The lock lasts as long as the
// returned object, so callers keep it in a variable until their work is done.
Result<TPAudioStorage::Lock> TPAudioStorage::lock(int directory, std::string_view name) const {
  file::Fd fd = audio_files::openLockFile(directory, std::string(name));
  if (!fd) return fail(Code::locked);
  if (auto isPrivate = TPAudioSpool::requirePrivateFile(fd.get()); !isPrivate) return isPrivate.error();
  if (file::tryLockExclusive(fd.get()) != file::LockResult::acquired) return fail(Code::locked);
  return Lock{std::move(fd)};
}

Result<std::optional<Bytes>> TPAudioStorage::read(int directory, const std::string& name, bool synchronize) const {
  file::Fd fd = audio_files::openForReading(directory, name);
  if (!fd) {
    // errno belongs to the open just above, so no other call may come between. A missing file is
    // not an error but means that the scope has no manifest yet.
    if (errno == ENOENT) return std::optional<Bytes>();
    return fail(Code::fileSystem);
  }
  if (auto isPrivate = TPAudioSpool::requirePrivateFile(fd.get()); !isPrivate) return isPrivate.error();
  std::int64_t size = audio_files::sizeOf(fd.get());
  // The smallest valid file holds one byte of plaintext besides the box overhead. The upper bound
  // is checked before a buffer of that size is read.
  if (size < static_cast<std::int64_t>(kBoxOverhead) + 1 || size > static_cast<std::int64_t>(kMaximumSealedBytes))
    return fail(Code::fileSystem);
  auto bytes = TPAudioSpool::read(fd.get(), static_cast<std::size_t>(size), false);
  if (!bytes) return bytes.error();
  int error = 0;
  // The size was measured before reading, so the file must also end there; one that grew meanwhile
  // is refused.
  if (!audio_files::atEnd(fd.get(), &error))
    return error == 0 ? fail(Code::fileSystem) : mediaFail(AudioMediaCode::invalidMedia);
  if (synchronize && (file::fsyncFd(fd.get()) != 0 || file::fsyncFd(directory) != 0)) return fail(Code::fileSystem);
  return std::optional<Bytes>(std::move(bytes.value()));
}

Result<Bytes> TPAudioStorage::decode(ByteSpan sealed, std::string_view scope, const SymmetricKey& key) const {
  // The scope is part of the context, so a manifest placed under another scope's file name does
  // not open.
  auto opened = openBox(key, sealed, manifestContext(scope));
  if (!opened) return opened.error();
  if (opened.value().empty() || opened.value().size() > kMaximumManifestBytes) return fail(Code::invalid);
  return opened;
}

Result<void> TPAudioStorage::verify(const Snapshot& snapshot, std::string_view scope, const SymmetricKey& key,
                                    bool synchronize) const {
  auto media = TPAudioSpool::openRoot(mediaRoot_, synchronize);
  if (!media) return media.error();
  // Held for the whole loop, so the spools cannot be written meanwhile by a recorder that takes
  // this lock. It also means that load() and commit() fail as locked while a recording is in
  // progress.
  auto held = lock(media.value().get(), TPAudioSpool::kLockName);
  if (!held) return held.error();
  for (const Asset& asset : snapshot.assets) {
    auto identity = TPAudioIdentity::make(scope, asset.id);
    if (!identity) return identity.error();
    file::Fd fd = audio_files::openForReading(media.value().get(), TPAudioSpool::fileName(identity.value()));
    if (!fd) return mediaFail(AudioMediaCode::fileSystem);
    auto receipt = TPAudioSpool::verify(fd.get(), identity.value(), key, synchronize, media.value().get());
    if (!receipt) return receipt.error();
    // A spool can be intact and still not be the one the clip describes, so the receipt is
    // compared as well.
    if (!matchesClip(receipt.value(), asset)) return fail(Code::notPublished);
  }
  return {};
}

Result<void> TPAudioStorage::admitQuota(int directory, std::int64_t replacementBytes) const {
  std::size_t entries = 0;
  std::size_t files = 1;  // the incoming manifest
  // The manifest about to be replaced is also counted in the listing, since old and new exist side
  // by side until the rename.
  std::int64_t total = replacementBytes;
  auto listed =
      audio_files::forEachEntry(directory, fail(Code::fileSystem), [&](const std::string& name) -> Result<void> {
        if (++entries > kMaximumEntries) return fail(Code::quota);
        if (name == "." || name == ".." || name == kLockName) return {};
        // A file of any other name blocks each commit that would write to this directory. Pending
        // files left by failed writes are accepted, but they use up the quota.
        if (!hasForm(name, kManifestHexBytes, kManifestSuffix) && !hasForm(name, kPendingHexBytes, kPendingSuffix))
          return fail(Code::quota);
        file::Fd fd = audio_files::openForReading(directory, name);
        if (!fd) return fail(Code::fileSystem);
        if (auto isPrivate = TPAudioSpool::requirePrivateFile(fd.get()); !isPrivate) return isPrivate.error();
        std::int64_t size = audio_files::sizeOf(fd.get());
        if (size < 0 || size > static_cast<std::int64_t>(kMaximumSealedBytes)) return fail(Code::quota);
        total += size;
        if (total > kMaximumDirectoryBytes || files > kMaximumFiles) return fail(Code::quota);
        ++files;
        return {};
      });
  if (!listed) return listed;
  if (total > kMaximumDirectoryBytes) return fail(Code::quota);
  return {};
}

Result<bool> TPAudioStorage::write(int directory, const std::string& name, ByteSpan sealed) const {
  std::string pending = pendingName();
  file::Fd fd = audio_files::createExclusive(directory, pending);
  if (!fd) return fail(Code::fileSystem);
  if (auto isPrivate = TPAudioSpool::requirePrivateFile(fd.get()); !isPrivate) return isPrivate.error();
  // A failure from here on leaves the pending file where it is: the store removes nothing.
  if (file::writeAll(fd.get(), sealed) != 0) return mediaFail(AudioMediaCode::fileSystem);
  // The contents are flushed before the rename, so the manifest's name never points to data that
  // has not been flushed. The rename then swaps old for new in one step.
  if (file::fsyncFd(fd.get()) != 0) return fail(Code::fileSystem);
  if (file::renameAt(directory, pending.c_str(), directory, name.c_str()) != 0) return fail(Code::fileSystem);
  // When this flush fails, the new manifest is already in place although the caller gets an error.
  // Repeating the same commit then takes the repeated-commit path in commit().
  if (file::fsyncFd(directory) != 0) return fail(Code::fileSystem);
  return true;
}

Result<std::optional<Bytes>> TPAudioStorage::load(std::string_view scope) const {
  auto file = name(scope);
  if (!file) return file.error();
  auto metadata = TPAudioSpool::openRoot(metadataRoot_, false);
  if (!metadata) return metadata.error();
  auto held = lock(metadata.value().get(), kLockName);
  if (!held) return held.error();
  auto sealed = read(metadata.value().get(), file.value(), false);
  // Passes on both a read error and the empty result. The key is requested only afterwards, so a
  // scope without a manifest never asks for it.
  if (!sealed || !sealed.value()) return sealed;
  auto key = key_(false);
  if (!key) return key.error();
  auto plaintext = decode(*sealed.value(), scope, key.value());
  if (!plaintext) return plaintext.error();
  auto snapshot = validateManifest(plaintext.value(), scope);
  if (!snapshot) return snapshot.error();
  if (auto verified = verify(Snapshot{std::move(snapshot.value())}, scope, key.value(), false); !verified)
    return verified.error();
  // Returns the very bytes that commit() sealed, not JSON written anew, so a caller can compare
  // them byte by byte.
  return std::optional<Bytes>(std::move(plaintext.value()));
}

Result<bool> TPAudioStorage::commit(std::string_view scope, const Asset& asset, ByteSpan metadata,
                                    std::int64_t expectedRevision) const {
  auto file = name(scope);
  if (!file) return file.error();
  auto incoming = validateManifest(metadata, scope);
  if (!incoming) return incoming.error();
  Snapshot next{std::move(incoming.value())};
  // The range is checked before 1 is added. A first commit expects 0 and carries revision 1; the
  // highest expected value leads to revision 1000000000.
  if (expectedRevision < 0 || expectedRevision > kMaximumRevision - 1 || next.revision != expectedRevision + 1)
    return fail(Code::invalid);
  // The new recording has to be the last one in the manifest, which fits the prefix comparison
  // further down.
  if (next.assets.empty() || next.assets.back() != asset) return fail(Code::invalid);

  auto directory = TPAudioSpool::openRoot(metadataRoot_, true);
  if (!directory) return directory.error();
  int dir = directory.value().get();
  auto held = lock(dir, kLockName);
  if (!held) return held.error();

  auto stored = read(dir, file.value(), false);
  if (!stored) return stored.error();
  std::optional<Bytes> current;
  // Keeps its defaults when nothing is stored, which stand for revision 0 without clips.
  Snapshot before;
  std::optional<SymmetricKey> key;
  if (stored.value()) {
    // A stored manifest needs the key it was sealed with, so a missing key is an error here; a
    // newly created one could not open it. Only the branch without a manifest may create a key.
    auto found = key_(false);
    if (!found) return found.error();
    key = std::move(found.value());
    auto plaintext = decode(*stored.value(), scope, *key);
    if (!plaintext) return plaintext.error();
    auto snapshot = validateManifest(plaintext.value(), scope);
    if (!snapshot) return snapshot.error();
    before = Snapshot{std::move(snapshot.value())};
    current = std::move(plaintext.value());
  } else {
    auto made = key_(true);
    if (!made) return made.error();
    key = std::move(made.value());
  }

  if (before.revision != expectedRevision) {
    // False reports that someone else's commit came first. Suppose a caller expecting 4 sends
    // revision 5 and never learns the result: on its retry the stored revision is 5 and the bytes
    // are equal, so it gets true instead of a conflict.
    if (!current || !equalBytes(*current, metadata)) return false;
    // The same commit, repeated: the media is checked, and the stored file flushed, once more.
    if (auto verified = verify(next, scope, *key, true); !verified) return verified.error();
    // Read only for its flush of file and directory, which the first attempt may not have reached;
    // the bytes are not used.
    auto again = read(dir, file.value(), true);
    if (!again) return again.error();
    return true;
  }
  // Recordings can only be added: with two stored clips, the new manifest needs three, and the
  // first two must be unchanged. Checking the count first also keeps the index below within range.
  if (next.clips.size() != before.clips.size() + 1) return fail(Code::invalid);
  for (std::size_t i = 0; i < before.clips.size(); ++i)
    if (!sameJson(next.clips[i], before.clips[i])) return fail(Code::invalid);
  // The media is verified and flushed before the manifest is written, so a stored manifest does
  // not list a recording that might still be missing from the disk.
  if (auto verified = verify(next, scope, *key, true); !verified) return verified.error();
  auto sealed = sealBox(*key, metadata, manifestContext(scope));
  if (!sealed) return fail(Code::fileSystem);
  // Comes after sealing because the quota counts the sealed size, overhead included.
  if (auto admitted = admitQuota(dir, static_cast<std::int64_t>(sealed.value().size())); !admitted)
    return admitted.error();
  return write(dir, file.value(), sealed.value());
}

Result<TPAudioStorage::Asset> TPAudioStorage::publishedAsset(std::string_view scope, std::string_view id) const {
  auto file = name(scope);
  if (!file) return file.error();
  if (auto identity = TPAudioIdentity::make(scope, id); !identity) return identity.error();
  auto directory = TPAudioSpool::openRoot(metadataRoot_, false);
  if (!directory) return directory.error();
  // Takes only the manifest lock, so a lookup also works while a recording holds the media lock.
  auto held = lock(directory.value().get(), kLockName);
  if (!held) return held.error();
  auto sealed = read(directory.value().get(), file.value(), false);
  if (!sealed) return sealed.error();
  if (!sealed.value()) return fail(Code::notPublished);
  auto key = key_(false);
  if (!key) return key.error();
  auto plaintext = decode(*sealed.value(), scope, key.value());
  if (!plaintext) return plaintext.error();
  auto snapshot = validateManifest(plaintext.value(), scope);
  if (!snapshot) return snapshot.error();
  for (const Asset& asset : snapshot.value().assets)
    if (asset.id == id) return asset;
  return fail(Code::notPublished);
}

}  // namespace tolvo_pdf::macos
