#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "core/store/AnnotationTree.h"
#include "core/store/AnnotationWorkingTree.h"

namespace tolvo_pdf::drawing {

/// Chunk size of blobs: every chunk but the last holds exactly this many bytes.
constexpr std::size_t kAnnotationBlobChunkBytes = 131072;

/// The index key of chunk `n`: 24 zero bytes and `n` big-endian, so that key order is chunk order.
AnnotationKey annotationBlobChunkKey(std::uint64_t n);

/// Writes a byte string of any length as leaf chunks under a chunk-index tree and one "TLVOBLOB" descriptor,
/// whose reference stands for the blob. Equal bytes give equal references however they were appended.
/// Refers to its `AnnotationObjects`, which must outlive it.
class AnnotationBlobWriter {
 public:
  explicit AnnotationBlobWriter(AnnotationObjects& objects);

  /// A failed append leaves the writer as it was; chunks it staged stay unreferenced.
  void append(ByteSpan bytes);
  /// Stages the last chunk and the descriptor; returns the same reference when called again.
  AnnotationObjectRef finish();

 private:
  void flushChunk();

  AnnotationObjects& objects_;
  AnnotationWorkingTree chunks_;  ///< the chunk index, staged by `finish`
  std::optional<AnnotationObjectRef> result_;
  Bytes buffer_;
  std::uint64_t length_ = 0;
  std::uint64_t chunkCount_ = 0;
  bool finishing_ = false;
};

/// Opens a blob, checking that its index ends exactly at the last chunk its length needs; earlier chunks are
/// checked as they are read. Holds no cache. Refers to its `AnnotationObjects`, which must outlive it.
class AnnotationBlobReader {
 public:
  /// `index`: how the nodes of the blob's index are viewed when the blob has one chunk, for a reader that reads it
  /// through once. Its descriptor and chunks are always viewed once: the reader takes what it needs of each as it
  /// reads it. The index of a longer blob is read again for every chunk but the last, and is kept.
  AnnotationBlobReader(AnnotationObjects& objects, const AnnotationObjectRef& descriptor,
                       AnnotationViewUse index = AnnotationViewUse::again);

  /// Known before any chunk is read, so that a caller can refuse an oversized blob first.
  std::uint64_t length() const { return length_; }
  /// `count` (at most one chunk's worth) bytes from `offset`.
  Bytes read(std::uint64_t offset, std::size_t count);
  /// Calls `visitor` with each chunk's bytes in order; none for an empty blob.
  void visit(const std::function<void(ByteSpan)>& visitor);

 private:
  AnnotationObjects& objects_;
  AnnotationViewUse index_;
  std::optional<AnnotationObjectRef> chunkRoot_;
  std::optional<AnnotationObjectRef> lastChunk_;
  std::uint64_t length_ = 0;
};

}  // namespace tolvo_pdf::drawing
