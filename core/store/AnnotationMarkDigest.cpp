/*
 * Hashes a mark's seed archive, sticky parent, point count and width flag, then folds the samples
 * in chunk by chunk, hashing the previous digest's text before each chunk's records. The result
 * therefore depends on all chunks and their order. Changing the batch size, field order or record
 * layout changes the digests.
 */
#include "core/store/AnnotationMarkDigest.h"

#include "core/base/Bytes.h"
#include "core/drawing/Identity.h"
#include "core/store/AnnotationMark.h"
#include "core/store/MarkSeed.h"

namespace tolvo_pdf::drawing {

std::string annotationMarkDigest(const Mark& mark, PageSize pageSize, const AnnotationMarkIdentity* identity) {
  Mark s = detail::seed(mark);
  // The parent is not set on the seed here, because it is hashed as a separate field below.
  if (identity) {
    s.id = identity->id;
    s.groupId = identity->groupId;
  }
  const bool widths = !mark.widthFactors.empty();
  const std::uint64_t n = mark.points.size();
  ByteWriter head;
  head.bytes(detail::seedArchive(s, pageSize));
  head.bytes((identity ? identity->stickyParent : mark.stickyParent).bytes);
  head.u64(n);
  head.u8(widths ? 1 : 0);
  std::string digest = dataSHA256(head.data());

  const std::size_t record = widths ? 24 : 16;
  for (std::uint64_t start = 0; start < n; start += kAnnotationSampleBatch) {
    std::uint64_t count = std::min<std::uint64_t>(n - start, kAnnotationSampleBatch);
    // A full chunk without widths takes 64 + 16 + 1024 * 16 = 16464 bytes.
    ByteWriter chunk(digest.size() + 16 + static_cast<std::size_t>(count) * record);
    chunk.bytes(digest);
    chunk.u64(start);
    chunk.u64(count);
    for (std::uint64_t i = start; i < start + count; ++i) {
      Point p = mark.points[i];
      require(detail::sampleInRange(p, mark.smoothing), "Invalid annotation mark sample");
      chunk.f64(p.x);
      chunk.f64(p.y);
      if (widths) chunk.f64(mark.widthFactors[i]);
    }
    digest = dataSHA256(chunk.data());
  }
  return digest;
}

}  // namespace tolvo_pdf::drawing
