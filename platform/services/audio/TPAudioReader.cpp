/*
 * Opens a published spool for playback and hands its sound out one record at a time. open()
 * verifies the file in one pass while building an index of record offsets and frame counts, then
 * compares the totals with the published clip. nextPCM() turns positionFrames into an index entry,
 * seeks there and decrypts that record. The caller may set positionFrames between reads to seek; a
 * successful read leaves it at the start of the next record.
 */
#include "platform/services/audio/TPAudioReader.h"

#include <unistd.h>

#include "platform/services/audio/AudioFiles.h"

namespace tolvo_pdf::macos {
namespace {

using Code = AudioMediaCode;
using Spool = TPAudioSpool;

constexpr std::int64_t kMicrosecondsPerSecond = 1000000;

ServiceError fail(Code code) { return audioMediaFailure(code); }

}  // namespace

TPAudioReader::TPAudioReader(file::Fd file, TPAudioIdentity identity, SymmetricKey key, std::int64_t fileSize,
                             std::vector<Chunk> chunks, TPAudioMediaReceipt receipt)
    : file_(std::move(file)),
      identity_(std::move(identity)),
      key_(std::move(key)),
      fileSize_(fileSize),
      chunks_(std::move(chunks)),
      receipt_(receipt) {}

Result<std::unique_ptr<TPAudioReader>> TPAudioReader::open(const std::string& root, const TPAudioIdentity& identity,
                                                           const SymmetricKey& key,
                                                           const TPAudioStorage::Asset& published,
                                                           const std::function<bool()>& continuePreparation) {
  if (published.id != identity.asset) return fail(Code::invalid);
  auto directory = Spool::openRoot(root, false);
  if (!directory) return directory.error();
  file::Fd file = audio_files::openForReading(directory.value().get(), Spool::fileName(identity));
  if (!file) return fail(Code::fileSystem);
  std::vector<Chunk> chunks;
  // The callback builds the index during verification, and an error returned from it is how a
  // caller that gave up ends the pass early.
  auto receipt = Spool::verify(file.get(), identity, key, false, -1,
                               [&](std::int64_t offset, std::int64_t frames) -> Result<void> {
                                 if (!continuePreparation()) return fail(Code::invalidMedia);
                                 if (chunks.size() >= kMaximumChunks) return fail(Code::invalidMedia);
                                 chunks.push_back({offset, frames});
                                 return {};
                               });
  if (!receipt) return receipt.error();
  // Asked once more because the callback runs per record and would miss a caller that gave up
  // after the last one.
  if (!continuePreparation()) return fail(Code::invalidMedia);
  std::int64_t frames = receipt.value().frames;
  // Two bytes per frame plus the header must give the published length. The duration is truncated
  // by integer division: 1 frame at 48000 Hz counts as 20 microseconds.
  if (2 * frames + Spool::kWavHeaderBytes != published.byteLength ||
      frames * kMicrosecondsPerSecond / receipt.value().sampleRate != published.durationMicroseconds)
    return fail(Code::invalidMedia);
  std::int64_t size = audio_files::sizeOf(file.get());
  if (size < 0) return fail(Code::fileSystem);
  return std::unique_ptr<TPAudioReader>(
      new TPAudioReader(std::move(file), identity, key, size, std::move(chunks), receipt.value()));
}

Result<std::optional<Bytes>> TPAudioReader::nextPCM() {
  if (positionFrames >= receipt_.frames) return std::optional<Bytes>();
  if (auto isPrivate = Spool::requirePrivateFile(file_.get()); !isPrivate) return isPrivate.error();
  // A file that changed since it was verified is not read at all, not even in part.
  if (audio_files::sizeOf(file_.get()) != fileSize_) return fail(Code::invalidMedia);
  if (positionFrames < 0) return fail(Code::invalidMedia);
  // This lookup relies on every record before the last holding kChunkFrames frames. If that were
  // 1000, position 2300 would give index 2 and a skip of 300.
  auto index = static_cast<std::size_t>(positionFrames / static_cast<std::int64_t>(Spool::kChunkFrames));
  if (index >= chunks_.size()) return fail(Code::invalidMedia);
  const Chunk& chunk = chunks_[index];
  if (::lseek(file_.get(), chunk.offset, SEEK_SET) != chunk.offset) return fail(Code::fileSystem);
  auto marker = Spool::readRecordInto(file_.get(), Spool::kMaximumDataPayload, payload_);
  if (!marker) return marker.error();
  if (marker.value() != Spool::kDataMarker) return fail(Code::invalidMedia);
  auto plaintext = openBox(key_, payload_, identity_.chunkContext(index));
  if (!plaintext) return plaintext.error();
  if (static_cast<std::int64_t>(plaintext.value().size()) != 2 * chunk.frames) return fail(Code::invalidMedia);
  std::int64_t skip = positionFrames % static_cast<std::int64_t>(Spool::kChunkFrames);
  if (skip >= chunk.frames) return fail(Code::invalidMedia);
  // Moved only after the last check, so a failed read can be repeated from the same frame. In the
  // example a full record moves it from 2300 to 3000 and drops 600 bytes from the front.
  positionFrames += chunk.frames - skip;
  Bytes& pcm = plaintext.value();
  if (skip > 0) pcm.erase(pcm.begin(), pcm.begin() + 2 * skip);
  return std::optional<Bytes>(std::move(pcm));
}

}  // namespace tolvo_pdf::macos
