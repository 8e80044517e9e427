/*
 * Writes one recording into a sealed spool file while it is being captured. create() checks the
 * limits, takes the directory's lock, admits the file against the quota and writes the header.
 * append() then collects PCM in pending_, and each full chunk goes through flushChunk() and
 * writeRecord() to disk. finish() seals the remainder and a footer built from the running frames_,
 * chunks_ and digest_. Once failed_ or finished_ is set, append() takes no more audio, so a spool
 * is filled once, front to back.
 */
#include "platform/services/audio/TPAudioSpool.h"

#include <algorithm>
#include <cstring>

#include "core/base/Hex.h"
#include "platform/services/audio/AudioFiles.h"
#include "platform/system/Json.h"

namespace tolvo_pdf::macos {
namespace {

using Code = TPAudioSpool::Code;

constexpr std::int64_t kHeaderVersion = 1;
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
// Header and footer records, with room to spare, in the quota's reservation.
constexpr std::int64_t kReservedMetaBytes = 8192;
constexpr std::int64_t kRecordOverhead = TPAudioSpool::kRecordHeadBytes + kBoxOverhead;

ServiceError fail(Code code) { return TPAudioSpool::failure(code); }

// Checks only length and suffix. The caller tests the id part separately, so a stray name ends as
// a quota error and a bad id as an invalid one.
bool isSpoolName(const std::string& name) {
  return name.size() == TPAudioIdentity::kAssetBytes + TPAudioSpool::kSuffix.size() &&
         name.ends_with(TPAudioSpool::kSuffix);
}

// Counts the spools already in the directory against the quota, with `reservation` bytes for the new one.
Result<void> admitQuota(int directory, std::int64_t reservation) {
  std::size_t entries = 0;
  std::size_t files = 0;
  std::int64_t total = 0;
  auto overTotal = [&] { return total + reservation > TPAudioSpool::kMaximumTotalBytes; };
  auto listed =
      audio_files::forEachEntry(directory, fail(Code::fileSystem), [&](const std::string& name) -> Result<void> {
        if (++entries > TPAudioSpool::kMaximumEntries) return fail(Code::quota);
        if (name == "." || name == ".." || name == TPAudioSpool::kLockName) return {};
        if (!isSpoolName(name)) return fail(Code::quota);
        if (!isAssetId(std::string_view(name).substr(0, TPAudioIdentity::kAssetBytes))) return fail(Code::invalid);
        file::Fd fd = audio_files::openForReading(directory, name);
        if (!fd) return fail(Code::fileSystem);
        if (auto isPrivate = TPAudioSpool::requirePrivateFile(fd.get()); !isPrivate) return isPrivate;
        std::int64_t size = audio_files::sizeOf(fd.get());
        if (size < 0 || size > TPAudioSpool::kMaximumFileBytes) return fail(Code::quota);
        // Tested before counting, so 127 spools may already exist and the new one comes on top.
        if (files >= TPAudioSpool::kMaximumExistingSpools) return fail(Code::quota);
        ++files;
        total += size;
        if (overTotal()) return fail(Code::quota);
        return {};
      });
  if (!listed) return listed;
  // In a directory without spools the callback never reaches its own total check, so the
  // reservation is tested here.
  if (overTotal()) return fail(Code::quota);
  return {};
}

Result<void> flushed(int fd) {
  if (file::fsyncFd(fd) != 0) return fail(Code::fileSystem);
  return {};
}

}  // namespace

TPAudioSpool::TPAudioSpool(TPAudioIdentity identity, SymmetricKey key, std::int64_t sampleRate,
                           std::int64_t maximumFrames)
    : identity_(std::move(identity)), key_(std::move(key)), sampleRate_(sampleRate), maximumFrames_(maximumFrames) {
  // Room for a whole chunk and a whole data record is taken once, so append() and flushChunk() do
  // not have to grow these buffers.
  pending_.reserve(kChunkBytes);
  record_.resize(kRecordHeadBytes + kMaximumDataPayload);
}

// Nothing is sealed here. Without finish(), PCM still waiting in pending_ is lost and the file has
// no footer.
TPAudioSpool::~TPAudioSpool() {
  // The file first, then the lease, so that the next holder of the lock finds the file complete as written.
  file_.reset();
  lease_.reset();
  directory_.reset();
}

Result<std::unique_ptr<TPAudioSpool>> TPAudioSpool::create(const std::string& root, TPAudioIdentity identity,
                                                           SymmetricKey key, std::int64_t sampleRate,
                                                           std::int64_t maximumBytes,
                                                           std::int64_t maximumMicroseconds) {
  if (sampleRate < kMinimumSampleRate || sampleRate > kMaximumSampleRate || maximumBytes < kMinimumBytes ||
      maximumBytes > kMaximumBytes || maximumMicroseconds < 1 || maximumMicroseconds > kMaximumMicroseconds)
    return fail(Code::invalid);
  // The tighter of the two limits wins: one second at 48000 Hz gives 48000 frames, while 46 bytes
  // leave room for just one. The range checks above keep the product near 1.4e15 at most, well
  // within 64 bits.
  std::int64_t maximumFrames =
      std::min(maximumMicroseconds * sampleRate / kMicrosecondsPerSecond, (maximumBytes - kWavHeaderBytes) / 2);
  // A very short limit rounds down to nothing: 10 microseconds at 48000 Hz is 480000 / 1000000 = 0
  // frames.
  if (maximumFrames < 1) return fail(Code::invalid);

  auto directory = openRoot(root, false);
  if (!directory) return directory.error();
  std::unique_ptr<TPAudioSpool> spool(new TPAudioSpool(std::move(identity), std::move(key), sampleRate, maximumFrames));
  spool->directory_ = std::move(directory.value());
  int dir = spool->directory_.get();

  // The lock comes before the quota count, so no other holder of it can add or grow a spool
  // between counting and creating.
  spool->lease_ = audio_files::openLockFile(dir, std::string(kLockName));
  if (!spool->lease_) return fail(Code::fileSystem);
  if (auto isPrivate = requirePrivateFile(spool->lease_.get()); !isPrivate) return isPrivate.error();
  switch (file::tryLockExclusive(spool->lease_.get())) {
    case file::LockResult::acquired: break;
    case file::LockResult::busy: return fail(Code::busy);
    case file::LockResult::failed: return fail(Code::fileSystem);
  }

  std::int64_t pcm = 2 * maximumFrames;
  // Rounds up to whole chunks: 48000 frames are 96000 bytes, hence 2 chunks. The quota reserves
  // the full frame budget with each chunk's overhead, however little is recorded later.
  std::int64_t chunks = (pcm + static_cast<std::int64_t>(kChunkBytes) - 1) / static_cast<std::int64_t>(kChunkBytes);
  if (auto admitted = admitQuota(dir, pcm + kRecordOverhead * chunks + kReservedMetaBytes); !admitted)
    return admitted.error();

  // The identity parameter was moved from above, so the name has to come from the spool's own
  // copy.
  spool->file_ = audio_files::createExclusive(dir, fileName(spool->identity_));
  if (!spool->file_) return fail(Code::fileSystem);
  if (auto isPrivate = requirePrivateFile(spool->file_.get()); !isPrivate) return isPrivate.error();
  if (auto written = spool->writeHeader(); !written) return written.error();
  return spool;
}

Result<void> TPAudioSpool::writeHeader() {
  Json header = {{"version", kHeaderVersion}, {"sampleRate", sampleRate_}, {"maximumFrames", maximumFrames_}};
  std::string text = writeJson(header);
  if (file::writeAll(file_.get(), asBytes(kMagic)) != 0) return fail(Code::fileSystem);
  if (auto written = writeRecord(kHeaderMarker, asBytes(text), identity_.headerContext()); !written) return written;
  if (auto synced = flushed(file_.get()); !synced) return synced;
  // The file's contents are flushed first, then the directory, so that the new name is on disk as
  // well.
  return flushed(directory_.get());
}

Result<void> TPAudioSpool::writeRecord(std::uint8_t marker, ByteSpan plaintext, ByteSpan context) {
  std::size_t payload = plaintext.size() + kBoxOverhead;
  if (kRecordHeadBytes + payload > record_.size()) record_.resize(kRecordHeadBytes + payload);
  record_[0] = marker;
  // The length counts the sealed box, not the plaintext, with the high byte first: a payload of
  // 300 is stored as 0, 0, 1, 44.
  for (int i = 0; i < 4; ++i) record_[1 + i] = static_cast<std::uint8_t>(payload >> (8 * (3 - i)));
  auto box = std::span<std::uint8_t>(record_).subspan(kRecordHeadBytes, payload);
  if (!sealBoxInto(key_, plaintext, context, box)) return fail(Code::fileSystem);
  // record_ may be longer than this record and still hold bytes of an earlier one, so only the
  // used front part is written.
  if (file::writeAll(file_.get(), ByteSpan(record_).first(kRecordHeadBytes + payload)) != 0)
    return fail(Code::fileSystem);
  return {};
}

Result<void> TPAudioSpool::flushChunk() {
  // Reached from finish() when the PCM ended exactly on a chunk boundary or finish() has nothing
  // left over; an empty chunk is never written.
  if (pending_.empty()) return {};
  if (auto written = writeRecord(kDataMarker, pending_, identity_.chunkContext(static_cast<std::uint64_t>(chunks_)));
      !written)
    return written;
  if (auto synced = flushed(file_.get()); !synced) return synced;
  // Only after the flush is the PCM let go and the index advanced. The index is part of the
  // sealing context, so the first chunk is sealed as 0 and the next as 1.
  pending_.clear();
  ++chunks_;
  return {};
}

Result<std::int64_t> TPAudioSpool::append(ByteSpan pcm) {
  if (failed_ || finished_ || pcm.size() > kChunkBytes || pcm.size() % 2 != 0) return fail(Code::invalid);
  // With 1000 frames left in the budget, a buffer of 2048 frames is cut to its first 1000, and
  // later calls return 0.
  std::int64_t admitted = std::min(maximumFrames_ - frames_, static_cast<std::int64_t>(pcm.size() / 2));
  if (admitted <= 0) return std::int64_t{0};
  ByteSpan rest = pcm.first(static_cast<std::size_t>(admitted) * 2);
  // A buffer can straddle a chunk: with 60000 bytes pending and 10000 arriving, 5536 complete the
  // chunk and 4464 start the next one.
  while (!rest.empty()) {
    std::size_t piece = std::min(rest.size(), kChunkBytes - pending_.size());
    pending_.insert(pending_.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(piece));
    digest_.update(rest.first(piece));
    rest = rest.subspan(piece);
    if (pending_.size() == kChunkBytes) {
      if (auto written = flushChunk(); !written) {
        // The file may now end in a partial record, and the digest already includes this PCM, so
        // nothing may be written after it.
        failed_ = true;
        return written.error();
      }
    }
  }
  frames_ += admitted;
  return admitted;
}

Result<TPAudioMediaReceipt> TPAudioSpool::finish() {
  if (finished_) return *finished_;
  if (failed_ || frames_ == 0) return fail(Code::invalidMedia);
  auto finishing = [&]() -> Result<void> {
    // This must run before the footer is built, because it raises chunks_ for a last partial
    // chunk. It also flushes that chunk before any footer byte is written.
    if (auto written = flushChunk(); !written) return written;
    Json footer = {{"frames", frames_}, {"chunks", chunks_}, {"digest", toHex(digest_.finish())}};
    std::string text = writeJson(footer);
    if (auto written = writeRecord(kFooterMarker, asBytes(text), identity_.footerContext()); !written) return written;
    if (auto synced = flushed(file_.get()); !synced) return synced;
    return flushed(directory_.get());
  };
  if (auto done = finishing(); !done) {
    // The digest is consumed and the footer may be half written, so a second attempt is refused
    // instead of repeated.
    failed_ = true;
    return done.error();
  }
  finished_ = TPAudioMediaReceipt{frames_, sampleRate_};
  return *finished_;
}

}  // namespace tolvo_pdf::macos
