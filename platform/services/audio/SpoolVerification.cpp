// Verification of a finished spool: one pass from the first byte to the last, one record at a time.

#include <unistd.h>

#include "core/base/Hex.h"
#include "platform/services/audio/AudioFiles.h"
#include "platform/services/audio/TPAudioSpool.h"
#include "platform/system/Json.h"

namespace tolvo_pdf::macos {
namespace {

using Code = TPAudioSpool::Code;
using Spool = TPAudioSpool;

// Reads a spool in its fixed order: the magic, one header record, data records, then one footer
// that must end the file. The header sets the sample rate and the frame budget; the data loop
// keeps running totals of frames, chunks and a digest of the plaintext; the footer must repeat
// those totals exactly. One payload buffer and one PCM buffer serve the whole pass, so memory does
// not grow with the recording. The first mismatch ends the pass with an error, and a receipt is
// made only after the end of the file has been confirmed.
constexpr std::int64_t kHeaderVersion = 1;
constexpr std::int64_t kSecondsOfBudget = 7200;  // two hours of frames at the header's rate

ServiceError fail(Code code) { return TPAudioSpool::failure(code); }

// An integral JSON number that fits in 64 bits, as the platform's decoder reads an integer field.
std::optional<std::int64_t> integerField(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  // Unsigned values above INT64_MAX are refused first, since reading them as signed would change
  // the number.
  if (found->is_number_integer()) {
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::nullopt;
    return found->get<std::int64_t>();
  }
  if (found->is_number_float()) {
    double value = found->get<double>();
    // A float counts when it is whole: 1.0 gives 1 and 1.5 gives nothing. The range test must come
    // before the cast, which is undefined for a value outside 64 bits; NaN fails the comparisons
    // too.
    if (value >= -9.2e18 && value <= 9.2e18 && value == static_cast<double>(static_cast<std::int64_t>(value)))
      return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

// Opens a sealed JSON record and decodes it into an object; the reader's and the box's errors pass unchanged.
Result<Json> openJson(const SymmetricKey& key, ByteSpan payload, ByteSpan context) {
  auto opened = openBox(key, payload, context);
  if (!opened) return opened.error();
  const Bytes& text = opened.value();
  auto parsed = parseJson(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  // Valid JSON that is an array or a bare number is refused here, because the callers look up
  // fields by name.
  if (!parsed || !parsed->is_object()) return cocoaError(CocoaCode::propertyListReadCorrupt);
  return std::move(*parsed);
}

struct Header {
  std::int64_t sampleRate;
  std::int64_t maximumFrames;
};

// Leaves the descriptor at the first record after the header. `payload` is the caller's scratch
// buffer and is overwritten.
Result<Header> readHeader(int fd, const TPAudioIdentity& identity, const SymmetricKey& key, Bytes& payload) {
  auto marker = Spool::readRecordInto(fd, Spool::kMaximumMetaPayload, payload);
  if (!marker) return marker.error();
  if (marker.value() != Spool::kHeaderMarker) return fail(Code::invalidMedia);
  auto json = openJson(key, payload, identity.headerContext());
  if (!json) return json.error();
  auto version = integerField(json.value(), "version");
  auto rate = integerField(json.value(), "sampleRate");
  auto budget = integerField(json.value(), "maximumFrames");
  if (!version || !rate || !budget) return cocoaError(CocoaCode::propertyListReadCorrupt);
  // The rate is bounded before it is multiplied. At 16000 Hz the two-hour limit is 115200000
  // frames, and the fixed frame maximum applies as well.
  if (*version != kHeaderVersion || *rate < Spool::kMinimumSampleRate || *rate > Spool::kMaximumSampleRate ||
      *budget < 1 || *budget > Spool::kMaximumFrames || *budget > *rate * kSecondsOfBudget)
    return fail(Code::invalidMedia);
  return Header{*rate, *budget};
}

Result<void> checkFooter(const SymmetricKey& key, ByteSpan payload, const TPAudioIdentity& identity,
                         std::int64_t frames, std::int64_t chunks, const Digest& digest) {
  // The loop reads each record under the larger data limit because it does not know the marker
  // yet, so the footer's own limit is applied here.
  if (payload.size() > Spool::kMaximumMetaPayload) return fail(Code::invalidMedia);
  auto json = openJson(key, payload, identity.footerContext());
  if (!json) return json.error();
  auto footerFrames = integerField(json.value(), "frames");
  auto footerChunks = integerField(json.value(), "chunks");
  auto footerDigest = json.value().find("digest");
  if (!footerFrames || !footerChunks || footerDigest == json.value().end() || !footerDigest->is_string())
    return cocoaError(CocoaCode::propertyListReadCorrupt);
  // A spool without a single frame is refused even if its footer agrees. The digest is compared as
  // text, so it must be spelled just as toHex spells it.
  if (frames < 1 || *footerFrames != frames || *footerChunks != chunks ||
      footerDigest->get_ref<const std::string&>() != toHex(digest))
    return fail(Code::invalidMedia);
  return {};
}

}  // namespace

Result<TPAudioMediaReceipt> TPAudioSpool::verify(int fd, const TPAudioIdentity& identity, const SymmetricKey& key,
                                                 bool synchronize, int directory, const IndexChunk& indexChunk) {
  if (auto isPrivate = requirePrivateFile(fd); !isPrivate) return isPrivate.error();
  // The caller may have left the descriptor anywhere. The pass moves it and does not restore it.
  if (::lseek(fd, 0, SEEK_SET) != 0) return fail(Code::fileSystem);
  std::int64_t size = audio_files::sizeOf(fd);
  if (size < static_cast<std::int64_t>(kMagic.size()) || size > kMaximumFileBytes) return fail(Code::invalidMedia);
  auto magic = read(fd, kMagic.size(), false);
  if (!magic) return magic.error();
  if (!equalBytes(magic.value(), asBytes(kMagic))) return fail(Code::invalidMedia);

  Bytes payload;
  payload.reserve(kMaximumDataPayload);
  auto header = readHeader(fd, identity, key, payload);
  if (!header) return header.error();

  Bytes pcm(kChunkBytes);
  Sha256 digest;
  std::int64_t frames = 0;
  std::int64_t chunks = 0;
  // Only the last data record may be shorter than a full chunk; another one after it makes the
  // spool invalid.
  bool sawShortChunk = false;
  for (;;) {
    // Taken before the record head is read, so the index receives the place where the whole record
    // starts.
    off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0) return fail(Code::fileSystem);
    auto marker = readRecordInto(fd, kMaximumDataPayload, payload);
    if (!marker) return marker.error();
    if (marker.value() == kDataMarker) {
      if (sawShortChunk) return fail(Code::invalidMedia);
      std::size_t bytes = payload.size() - kBoxOverhead;
      auto plaintext = std::span<std::uint8_t>(pcm).first(bytes);
      // The chunk's number, counted from 0, goes into the context, so a record is opened against
      // its position in the file.
      if (auto opened = openBoxInto(key, payload, identity.chunkContext(static_cast<std::uint64_t>(chunks)), plaintext);
          !opened)
        return opened.error();
      std::int64_t chunkFrames = static_cast<std::int64_t>(bytes / 2);
      // A frame is one 16-bit sample, so 960 bytes are 480 frames and an odd count is invalid. The
      // budget is tested before the totals change.
      if (bytes < 1 || bytes % 2 != 0 || frames + chunkFrames > header.value().maximumFrames)
        return fail(Code::invalidMedia);
      sawShortChunk = bytes < kChunkBytes;
      // The index hears of chunks before the footer is checked, so its entries count only once the
      // whole pass succeeds.
      if (indexChunk) {
        if (auto indexed = indexChunk(static_cast<std::int64_t>(offset), chunkFrames); !indexed) return indexed.error();
      }
      frames += chunkFrames;
      ++chunks;
      digest.update(plaintext);
    } else if (marker.value() == kFooterMarker) {
      if (auto footer = checkFooter(key, payload, identity, frames, chunks, digest.finish()); !footer)
        return footer.error();
      int error = 0;
      // Bytes after a valid footer make the spool invalid.
      if (!audio_files::atEnd(fd, &error)) return fail(Code::invalidMedia);
      break;
    } else {
      return fail(Code::invalidMedia);
    }
  }
  // Flushing waits until the content has passed; the file goes first, then the directory that is
  // to hold its name.
  if (synchronize && (file::fsyncFd(fd) != 0 || file::fsyncFd(directory) != 0)) return fail(Code::fileSystem);
  return TPAudioMediaReceipt{frames, header.value().sampleRate};
}

}  // namespace tolvo_pdf::macos
