/*
 * Cuts a byte string into numbered chunks on the way in and puts ranges of it together again on
 * the way out. The writer fills one buffer, stages it as a leaf once more bytes arrive, and enters
 * the leaf in a working tree under its chunk number; finishing stages the rest, the tree and a
 * node with the total length. The reader goes from that node through the tree to the leaves,
 * working out chunk numbers and sizes from the length, so stored blobs stay readable only while
 * the chunk size and key layout stay the same.
 */
#include "core/store/AnnotationBlob.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tolvo_pdf::drawing {
namespace {

constexpr std::string_view kBlobMagic = "TLVOBLOB";
// Eight bytes of magic and the 64-bit length.
constexpr std::size_t kDescriptorBytes = 16;

}  // namespace

AnnotationKey annotationBlobChunkKey(std::uint64_t n) {
  AnnotationKey key{};
  // The highest byte goes first: n = 258 gives key[30] = 1 and key[31] = 2.
  for (std::size_t i = 0; i < 8; ++i) key[24 + i] = static_cast<std::uint8_t>(n >> (8 * (7 - i)));
  return key;
}

AnnotationBlobWriter::AnnotationBlobWriter(AnnotationObjects& objects)
    : objects_(objects), chunks_(objects, std::nullopt) {
  buffer_.reserve(kAnnotationBlobChunkBytes);
}

void AnnotationBlobWriter::flushChunk() {
  if (buffer_.empty()) return;
  AnnotationObjectRef chunk = objects_.stage(AnnotationObjectKind::leaf, buffer_, {});
  chunks_.put({annotationBlobChunkKey(chunkCount_), std::move(chunk)});
  // Counted and cleared only once the leaf is staged and indexed: a throw above leaves the bytes
  // in the buffer.
  ++chunkCount_;
  buffer_.clear();
}

void AnnotationBlobWriter::append(ByteSpan bytes) {
  require(!finishing_, "Annotation blob is already finishing");
  // Compared by subtraction, since the sum itself could wrap.
  require(bytes.size() <= std::numeric_limits<std::uint64_t>::max() - length_, "Annotation blob length overflow");
  if (bytes.empty()) return;
  AnnotationWorkingTree::State savedChunks = chunks_.state();
  std::uint64_t savedLength = length_;
  std::uint64_t savedCount = chunkCount_;
  std::size_t savedSize = buffer_.size();
  // Only a chunk flush can fail, and the first one would empty the buffer, so the buffer is copied only then.
  std::optional<Bytes> savedBuffer;
  try {
    while (!bytes.empty()) {
      // A full buffer waits for another byte: exactly 131072 bytes stay buffered for `finish`,
      // while 131073 flush one chunk and leave one byte. Chunk borders therefore do not depend on
      // how the appends were cut.
      if (buffer_.size() == kAnnotationBlobChunkBytes) {
        if (!savedBuffer) savedBuffer = buffer_;
        flushChunk();
      }
      std::size_t take = std::min(kAnnotationBlobChunkBytes - buffer_.size(), bytes.size());
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
      length_ += take;
      bytes = bytes.subspan(take);
    }
  } catch (...) {
    chunks_.restore(std::move(savedChunks));
    // The copy was taken from a full buffer, so it may already hold bytes of this append, as does
    // a buffer that was never flushed; cutting back to the old size drops them in both cases.
    if (savedBuffer) buffer_.assign(savedBuffer->begin(), savedBuffer->end());
    buffer_.resize(savedSize);
    length_ = savedLength;
    chunkCount_ = savedCount;
    throw;
  }
}

AnnotationObjectRef AnnotationBlobWriter::finish() {
  if (result_) return *result_;
  // Set before the steps that can throw: after a failed finish no more bytes are taken, and a
  // further call does not stage a chunk again that was already flushed.
  finishing_ = true;
  flushChunk();
  std::optional<AnnotationObjectRef> chunkRoot = chunks_.materialize();
  ByteWriter payload(kDescriptorBytes);
  payload.bytes(kBlobMagic);
  payload.u64(length_);
  std::vector<AnnotationObjectRef> children;
  if (chunkRoot) children.push_back(*chunkRoot);
  result_ = objects_.stage(AnnotationObjectKind::node, payload.data(), children);
  return *result_;
}

AnnotationBlobReader::AnnotationBlobReader(AnnotationObjects& objects, const AnnotationObjectRef& descriptor,
                                           AnnotationViewUse index)
    : objects_(objects), index_(index) {
  AnnotationObjectView object = objects_.view(descriptor, AnnotationViewUse::once);
  ByteSpan payload = object.payload;
  require(object.kind == AnnotationObjectKind::node && payload.size() == kDescriptorBytes &&
              std::memcmp(payload.data(), kBlobMagic.data(), kBlobMagic.size()) == 0 && object.children.size() <= 1,
          "Invalid annotation blob descriptor");
  ByteReader reader(payload, "Invalid annotation blob descriptor");
  reader.skip(kBlobMagic.size());
  length_ = reader.u64();
  bool hasIndex = !object.children.empty();
  // An index is there exactly when the blob has bytes; the writer leaves the child out for length
  // 0.
  require(hasIndex == (length_ != 0) && (!hasIndex || object.children[0].kind == AnnotationObjectKind::node),
          "Invalid annotation blob index");
  if (length_ == 0) return;
  chunkRoot_ = object.children[0];
  // One is taken off first so that a full chunk can be the last: 131072 bytes end in chunk 0,
  // 131073 in chunk 1.
  AnnotationKey last = annotationBlobChunkKey((length_ - 1) / kAnnotationBlobChunkBytes);
  // The index of a longer blob is read again for each chunk but the last: it is kept whatever the reader said.
  if (length_ > kAnnotationBlobChunkBytes) index_ = AnnotationViewUse::again;
  lastChunk_ = AnnotationTree(objects_, index_).last(chunkRoot_, last);
  require(lastChunk_.has_value(), "Annotation blob index length mismatch");
}

Bytes AnnotationBlobReader::read(std::uint64_t offset, std::size_t count) {
  // `offset <= length_` is tested first, which keeps the subtraction from wrapping.
  require(count <= kAnnotationBlobChunkBytes && offset <= length_ && length_ - offset >= count,
          "Invalid annotation blob range");
  Bytes out;
  if (count == 0) return out;
  out.reserve(count);
  // A range no longer than a chunk crosses one border at most: 5 bytes from offset 131070 take 2
  // from chunk 0 and 3 from chunk 1.
  while (out.size() < count) {
    std::uint64_t n = offset / kAnnotationBlobChunkBytes;
    // The last chunk was found when the blob was opened; a blob of one chunk needs no second descent.
    std::optional<AnnotationObjectRef> chunk =
        n == (length_ - 1) / kAnnotationBlobChunkBytes
            ? lastChunk_
            : AnnotationTree(objects_, index_).find(chunkRoot_, annotationBlobChunkKey(n));
    require(chunk && chunk->kind == AnnotationObjectKind::leaf, "Missing annotation blob chunk");
    AnnotationObjectView object = objects_.view(*chunk, AnnotationViewUse::once);
    std::uint64_t expected =
        std::min<std::uint64_t>(length_ - n * kAnnotationBlobChunkBytes, kAnnotationBlobChunkBytes);
    // The exact size keeps the copy below within the payload.
    require(object.payload.size() == expected, "Invalid annotation blob chunk length");
    std::size_t within = static_cast<std::size_t>(offset % kAnnotationBlobChunkBytes);
    std::size_t take = std::min(static_cast<std::size_t>(expected) - within, count - out.size());
    out.insert(out.end(), object.payload.begin() + static_cast<std::ptrdiff_t>(within),
               object.payload.begin() + static_cast<std::ptrdiff_t>(within + take));
    offset += take;
  }
  return out;
}

void AnnotationBlobReader::visit(const std::function<void(ByteSpan)>& visitor) {
  require(static_cast<bool>(visitor), "Missing annotation blob visitor");
  // Every chunk is about to be read: the index's root was read when the blob was opened.
  if (chunkRoot_) objects_.readAhead(std::span(&*chunkRoot_, 1));
  for (std::uint64_t offset = 0; offset < length_; offset += kAnnotationBlobChunkBytes) {
    // Each offset lies on a chunk border, so one read copies from one leaf. The visitor's span
    // refers to this local copy and must not be kept after the call.
    Bytes chunk =
        read(offset, static_cast<std::size_t>(std::min<std::uint64_t>(length_ - offset, kAnnotationBlobChunkBytes)));
    visitor(chunk);
  }
}

}  // namespace tolvo_pdf::drawing
