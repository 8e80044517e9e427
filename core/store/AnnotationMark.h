#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationObjects.h"

namespace tolvo_pdf::drawing {

/// The source identity of the one-mark session archive that every stored mark's metadata blob holds: 64 "0"
/// characters.
extern const std::string& metadataNamespace;

/// Largest sample counts whose sample blob length fits 64 bits: records of 16 bytes, and of 24 with widths.
constexpr std::uint64_t kMaxAnnotationSamples = 1152921504606846975ull;
constexpr std::uint64_t kMaxAnnotationWidthSamples = 768614336404564650ull;
/// Samples, and segments, handed to a visitor at once.
constexpr std::size_t kAnnotationSampleBatch = 1024;
/// Largest metadata archive that a reader takes in whole.
constexpr std::uint64_t kMaxAnnotationMarkMetadataBytes = 134217728;

/// Stores one page-local mark as a "TLVOMARK" object (kind 2): a 69-byte payload with the sample count, the width
/// flag, the sticky parent and the bounds computed from the samples, and two children: the metadata blob (a
/// one-page session archive of the mark's seed, its attributes with only its first points) and the sample blob
/// (every point, with its width factor when the mark has them, as fixed-size records). `pageSize` is the size of
/// the mark's page; a reader must give the same one. The same mark, page size and namespace always give the same
/// reference. A failure stages nothing more; what was staged before it stays unreferenced.
AnnotationObjectRef stageAnnotationMark(AnnotationObjects& objects, const Mark& mark, PageSize pageSize);

/// A stored mark's samples, read out of the store for `whole` to check and join to the mark on any thread, away
/// from the objects they came from.
class DetachedMarkSamples {
 public:
  /// What `AnnotationMarkReader::wholeMark` gives of the same mark, after the same checks, which throw as there.
  /// Takes the mark out of these samples.
  Mark whole() &&;

 private:
  friend class AnnotationMarkReader;
  DetachedMarkSamples(Mark mark, std::uint64_t sampleCount, bool hasWidths, Bytes samples)
      : mark_(std::move(mark)), sampleCount_(sampleCount), hasWidths_(hasWidths), samples_(std::move(samples)) {}

  Mark mark_;
  std::uint64_t sampleCount_;
  bool hasWidths_;
  Bytes samples_;
};

/// An opened stored mark. Construction reads and checks the object and its metadata, and opens the sample blob;
/// the samples are checked as they are streamed. Holds no open resources between calls, only references into the
/// immutable objects; refers to `objects`, which must outlive it. One thread at a time.
class AnnotationMarkReader {
 public:
  AnnotationMarkReader(AnnotationObjects& objects, const AnnotationObjectRef& ref, PageSize pageSize);

  /// Streams every sample in order, in batches of at most 1024, each checked against the seed and the smoothing's
  /// coordinate range; the stored bounds are checked after the last batch. Widths come as a span of the points'
  /// length when `hasWidths`, else empty. A caller that builds a mark keeps the batches only when this returns.
  void visitSamples(const std::function<void(std::span<const Point>, std::span<const double>)>& visitor);
  /// The cubic segments of a freehand stroke, in order, in batches of at most 1024; every check of
  /// `visitSamples` applies.
  void visitInk(const std::function<void(std::span<const CubicSegment>)>& visitor);
  /// The whole mark: `mark` with every sample as its points and widths.
  Mark wholeMark();
  /// Whether the samples come in one batch, which `detachSamples` reads at once.
  bool samplesInOneBatch() const { return sampleCount <= kAnnotationSampleBatch; }
  /// Reads every sample, as the first step of `wholeMark` does, and hands them over with `mark`, which this reader
  /// no longer holds: `whole` then does the rest. Only when `samplesInOneBatch`.
  DetachedMarkSamples detachSamples();

  AnnotationObjects& objects;
  AnnotationObjectRef samples;  ///< the sample blob's descriptor
  /// The seed (page 0) with the stored sticky parent and bounds; its points and widths are the seed's only.
  Mark mark;
  std::uint64_t sampleCount = 0;
  bool hasWidths = false;

 private:
  // Opened, and its descriptor and index checked, by the constructor: streaming the samples reads only chunks.
  std::optional<AnnotationBlobReader> sampleBlob_;
};

}  // namespace tolvo_pdf::drawing
