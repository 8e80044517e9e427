/*
 * Turns a mark into a stored object with two blobs and reads it back under checks.
 * `stageAnnotationMark` writes the seed archive and the sample records as blobs, works out the
 * bounds while the samples pass, and stages a descriptor that refers to both. The reader's
 * constructor checks that descriptor and the seed and opens the sample blob, but leaves the
 * samples unread. They are checked when `visitSamples` streams them, on which `visitInk` and
 * `wholeMark` build, or when `whole` joins a detached copy. Both routes run `SampleCheck`, so they
 * hold a mark to the same rules.
 */
#include "core/store/AnnotationMark.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/archive/session/SessionArchive.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/MarkSeed.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::string_view kMarkMagic = "TLVOMARK";
constexpr std::uint32_t kMarkVersion = 1;
// Magic 8, version 4, sample count 8, width flag 1, sticky parent 16 and four bounds of 8 bytes
// each: 8 + 4 + 8 + 1 + 16 + 32 = 69. A change to the layout has to be made here, in the writer
// and in the reader together.
constexpr std::size_t kMarkPayloadBytes = 69;
// Two 8-byte coordinates; a width factor adds another 8, which gives the 24 below.
constexpr std::size_t kPointRecordBytes = 16;
constexpr std::size_t kWidthRecordBytes = 24;
constexpr double kMinWidthFactor = 0.05;
constexpr double kMaxWidthFactor = 1.0;
constexpr std::uint64_t kReservedSamples = 65536;

bool validWidth(double w) { return std::isfinite(w) && w >= kMinWidthFactor && w <= kMaxWidthFactor; }

std::uint64_t sampleLimit(bool widths) { return widths ? kMaxAnnotationWidthSamples : kMaxAnnotationSamples; }

// The union of a text highlight's rectangles, each its top-left point followed by its bottom-right point.
class HighlightBounds {
 public:
  void add(Point topLeft, Point bottomRight) {
    // The strict comparisons refuse rectangles without area, and NaN coordinates too.
    require(topLeft.x < bottomRight.x && topLeft.y < bottomRight.y, "Invalid annotation highlight rectangle");
    TextBox box{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    // The bounds start from a point, so the first rectangle's own corner seeds them; a fixed
    // origin would stretch the union out to it.
    if (!union_) {
      union_.emplace(topLeft);
    }
    union_->add(box);
  }
  const std::optional<detail::InkBounds>& box() const { return union_; }

 private:
  std::optional<detail::InkBounds> union_;
};

// Check shared by writer and reader: a Pencil stroke's samples must map into its texture frame.
void requireTextureCoordinate(const Mark& mark, Point p) {
  if (mark.pencil) pencilPageToTexture(mark.pencil->frame, p);
}

}  // namespace

AnnotationObjectRef stageAnnotationMark(AnnotationObjects& objects, const Mark& mark, PageSize pageSize) {
  Mark s = detail::seed(mark);
  AnnotationBlobWriter metadata(objects);
  metadata.append(detail::seedArchive(s, pageSize));
  AnnotationObjectRef metadataRef = metadata.finish();

  require(mark.stickyParent.isZero() || canAttachToSticky(mark), "Invalid sticky annotation child");
  const std::uint64_t n = mark.points.size();
  const bool widths = !mark.widthFactors.empty();
  require(n <= sampleLimit(widths), "Annotation sample length overflow");

  AnnotationBlobWriter samples(objects);
  // Holds one full batch of the larger record, 1024 * 24 = 24576 bytes, and is reused, so its size
  // does not grow with the mark.
  ByteWriter buffer(kAnnotationSampleBatch * kWidthRecordBytes);
  const bool freehand = isFreehandTool(mark.tool);
  const bool highlight = mark.tool == Tool::textHighlight;
  detail::InkBounds ink(mark.points.front());
  HighlightBounds rectangles;
  std::optional<detail::InkStream> stream;
  // A stroke's bounds grow by the curve segments that the stream makes of the points, since a
  // curve's extent is not simply that of its samples.
  if (freehand) stream.emplace(mark.smoothing, n, [&](const CubicSegment& segment) { ink.add(segment); });

  for (std::uint64_t i = 0; i < n; ++i) {
    Point p = mark.points[i];
    require(detail::sampleInRange(p, mark.smoothing), "Invalid annotation mark sample");
    // Points pair up as corners: samples 0 and 1 give the first rectangle, 2 and 3 the second, so
    // an odd index closes the rectangle that the point before it opened.
    if (highlight && i % 2 == 1) {
      rectangles.add(mark.points[i - 1], p);
    } else if (freehand) {
      stream->append(p);
    }
    requireTextureCoordinate(mark, p);
    buffer.f64(p.x);
    buffer.f64(p.y);
    if (widths) {
      double w = mark.widthFactors[i];
      require(validWidth(w), "Invalid annotation width sample");
      buffer.f64(w);
    }
    // With 2500 samples, batches go out after indexes 1023 and 2047, and the last 452 wait in the
    // buffer for the append after the loop.
    if ((i + 1) % kAnnotationSampleBatch == 0) {
      samples.append(buffer.data());
      buffer.clear();
    }
  }

  TextBox bounds;
  if (freehand) {
    // The stream is finished before the box is read, so that segments it emits only at the end
    // still count.
    stream->finish();
    bounds = ink.box();
  } else if (highlight) {
    bounds = rectangles.box()->box();
  } else {
    bounds = normalizedInkBounds(mark.points, mark.smoothing);
  }
  if (buffer.size() != 0) samples.append(buffer.data());
  AnnotationObjectRef samplesRef = samples.finish();

  ByteWriter payload(kMarkPayloadBytes);
  payload.bytes(kMarkMagic);
  payload.u32(kMarkVersion);
  payload.u64(n);
  payload.u8(widths ? 1 : 0);
  payload.bytes(mark.stickyParent.bytes);
  payload.f64(bounds.left);
  payload.f64(bounds.top);
  payload.f64(bounds.right);
  payload.f64(bounds.bottom);
  // The reader tells the two blobs apart by position alone: metadata first, samples second.
  AnnotationObjectRef children[] = {metadataRef, samplesRef};
  return objects.stage(AnnotationObjectKind::node, payload.data(), children);
}

AnnotationMarkReader::AnnotationMarkReader(AnnotationObjects& objects, const AnnotationObjectRef& ref,
                                           PageSize pageSize)
    : objects(objects) {
  // The view lasts until the next read: the children are copied before the blobs are opened.
  AnnotationObjectView object = objects.view(ref, AnnotationViewUse::once);
  ByteSpan payload = object.payload;
  // The exact size is tested before the magic is compared, so the comparison stays inside the
  // payload and the fixed-offset reads that follow cannot run short.
  require(object.kind == AnnotationObjectKind::node && payload.size() == kMarkPayloadBytes &&
              object.children.size() == 2 && std::memcmp(payload.data(), kMarkMagic.data(), kMarkMagic.size()) == 0,
          "Unsupported annotation mark descriptor");
  ByteReader in(payload, "Unsupported annotation mark descriptor");
  in.skip(kMarkMagic.size());
  std::uint32_t version = in.u32();
  sampleCount = in.u64();
  std::uint8_t widthFlag = in.u8();
  require(version == kMarkVersion && widthFlag <= 1, "Unsupported annotation mark descriptor");
  hasWidths = widthFlag == 1;
  MarkId stickyParent;
  stickyParent.bytes = in.array<16>();
  // Braced initializers are evaluated left to right, so the four reads follow the order in which
  // the writer stored the bounds.
  TextBox bounds{in.f64(), in.f64(), in.f64(), in.f64()};
  const AnnotationObjectRef metadataRef = object.children[0];
  samples = object.children[1];

  // A mark's blobs are small and read through once: the reader does not come back to their objects.
  AnnotationBlobReader metadata(objects, metadataRef, AnnotationViewUse::once);
  // The archive is gathered in memory as a whole, so its length is limited before anything is
  // read.
  require(metadata.length() <= kMaxAnnotationMarkMetadataBytes, "Invalid annotation mark metadata size");
  // A seed's archive is nearly always one chunk, read as it is; a longer one is gathered chunk by chunk.
  Bytes archive;
  if (metadata.length() <= kAnnotationBlobChunkBytes) {
    archive = metadata.read(0, static_cast<std::size_t>(metadata.length()));
  } else {
    archive.reserve(static_cast<std::size_t>(metadata.length()));
    metadata.visit([&](ByteSpan chunk) { archive.insert(archive.end(), chunk.begin(), chunk.end()); });
  }
  Session session = decodeSession(archive, metadataNamespace, {pageSize}, SourceGeometryPrecision::exact);
  require(session.marks.size() == 1 && !session.marks[0].id.isZero(), "Invalid annotation mark metadata");
  mark = std::move(session.marks[0]);

  const bool freehand = isFreehandTool(mark.tool);
  const bool highlight = mark.tool == Tool::textHighlight;
  const bool shape = !freehand && !highlight;
  // A cubic stroke has one start point and three more per segment, so 7 samples make two segments
  // and 8 are refused. A highlight needs an even count for its corner pairs, and a shape's seed
  // must already hold all its points. The seed needs at least one point because `SampleCheck`
  // starts its bounds from it.
  require(sampleCount != 0 && !mark.points.empty() && static_cast<std::uint32_t>(mark.smoothing) <= 2 &&
              (mark.smoothing != InkSmoothing::cubic || sampleCount % 3 == 1) &&
              hasWidths == !mark.widthFactors.empty() && !(highlight && sampleCount % 2 == 1) &&
              !(shape && sampleCount != mark.points.size()),
          "Invalid annotation mark geometry count");
  // The parent is kept in the descriptor's payload, which overrides whatever the decoded seed
  // carries.
  mark.stickyParent = stickyParent;
  auto unit = [](double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; };
  require(unit(bounds.left) && unit(bounds.top) && unit(bounds.right) && unit(bounds.bottom) &&
              bounds.left <= bounds.right && bounds.top <= bounds.bottom,
          "Invalid annotation mark bounds");
  // The two bounds are comparable only when the seed holds all the samples; the seed of a longer
  // stroke covers just its first points. Highlights are left to `SampleCheck::finish`, which
  // compares the union of their rectangles.
  if (!highlight && (shape || sampleCount == mark.points.size())) {
    require(detail::boundsAgree(mark.bounds, bounds), "Annotation metadata bounds mismatch");
  }
  // From here on `mark.bounds` is the stored box, the one that `SampleCheck::finish` compares with
  // the samples.
  mark.bounds = bounds;
  require(mark.stickyParent.isZero() || canAttachToSticky(mark), "Invalid annotation sticky membership");

  sampleBlob_.emplace(objects, samples, AnnotationViewUse::once);
  std::uint64_t record = hasWidths ? kWidthRecordBytes : kPointRecordBytes;
  // The count is limited first, so the product cannot wrap around 64 bits and match a short blob
  // by accident.
  require(sampleCount <= sampleLimit(hasWidths) && sampleBlob_->length() == sampleCount * record,
          "Annotation mark sample length mismatch");
}

namespace {

// The checks of a mark's samples, batch by batch in order: each sample against the seed and the smoothing's
// coordinate range, then the stored bounds after the last.
class SampleCheck {
 public:
  SampleCheck(const Mark& mark, std::uint64_t sampleCount, bool hasWidths)
      : mark_(mark),
        sampleCount_(sampleCount),
        hasWidths_(hasWidths),
        freehand_(isFreehandTool(mark.tool)),
        highlight_(mark.tool == Tool::textHighlight),
        ink_(mark.points.front()) {
    if (freehand_)
      stream_.emplace(mark.smoothing, sampleCount, [this](const CubicSegment& segment) { ink_.add(segment); });
  }
  // The stream's callback holds `this`; a copy would go on feeding the bounds of the object it was
  // copied from.
  SampleCheck(const SampleCheck&) = delete;
  SampleCheck& operator=(const SampleCheck&) = delete;

  /// Checks the `count` samples from `start` that `bytes` holds and appends them to `points` and `widths`.
  void batch(ByteSpan bytes, std::uint64_t start, std::size_t count, std::vector<Point>& points,
             std::vector<double>& widths) {
    // Batches must arrive in order and without gaps from sample 0: the stream and `previous_`
    // carry over from one call to the next.
    ByteReader in(bytes, "Annotation mark sample length mismatch");
    for (std::size_t k = 0; k < count; ++k) {
      std::uint64_t i = start + k;
      Point p{in.f64(), in.f64()};
      require(detail::sampleInRange(p, mark_.smoothing), "Invalid annotation mark sample");
      points.push_back(p);
      if (freehand_) stream_->append(p);
      requireTextureCoordinate(mark_, p);
      if (highlight_ && i % 2 == 1) rectangles_.add(previous_, p);
      // Only the leading samples have a counterpart in the seed. They must match it exactly, with
      // no tolerance, so that seed and blob cannot describe different marks.
      if (i < mark_.points.size()) {
        const Point& s = mark_.points[i];
        require(p.x == s.x && p.y == s.y, "Annotation geometry seed mismatch");
      }
      if (hasWidths_) {
        double w = in.f64();
        require(validWidth(w), "Invalid annotation width sample");
        if (i < mark_.widthFactors.size()) require(w == mark_.widthFactors[i], "Annotation width seed mismatch");
        widths.push_back(w);
      }
      previous_ = p;
    }
  }

  /// After the last batch.
  void finish() {
    // Shapes need no branch here: the constructor has compared their stored bounds with those of
    // the seed, which holds all their points.
    if (freehand_) {
      stream_->finish();
      require(detail::boundsAgree(ink_.box(), mark_.bounds), "Annotation ink bounds mismatch");
    } else if (highlight_) {
      require(rectangles_.box() && detail::boundsAgree(rectangles_.box()->box(), mark_.bounds),
              "Annotation highlight bounds mismatch");
    }
  }

 private:
  // Held by reference, so the mark must stay in place until `finish` has returned.
  const Mark& mark_;
  std::uint64_t sampleCount_;
  bool hasWidths_;
  bool freehand_;
  bool highlight_;
  detail::InkBounds ink_;
  HighlightBounds rectangles_;
  std::optional<detail::InkStream> stream_;
  Point previous_;
};

std::size_t recordBytes(bool hasWidths) { return hasWidths ? kWidthRecordBytes : kPointRecordBytes; }

}  // namespace

void AnnotationMarkReader::visitSamples(
    const std::function<void(std::span<const Point>, std::span<const double>)>& visitor) {
  require(static_cast<bool>(visitor), "Missing annotation sample visitor");
  AnnotationBlobReader& blob = *sampleBlob_;
  const std::size_t record = recordBytes(hasWidths);
  std::vector<Point> points;
  std::vector<double> widths;
  // A batch holds at most this many: most marks are far shorter than a whole batch.
  const auto batch = static_cast<std::size_t>(std::min<std::uint64_t>(sampleCount, kAnnotationSampleBatch));
  points.reserve(batch);
  if (hasWidths) widths.reserve(batch);

  // A new check for each call lets the samples be streamed again from the start.
  SampleCheck check(mark, sampleCount, hasWidths);
  for (std::uint64_t start = 0; start < sampleCount; start += kAnnotationSampleBatch) {
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(sampleCount - start, kAnnotationSampleBatch));
    // Offsets count whole records: with widths, the second batch starts at byte 1024 * 24 = 24576.
    Bytes bytes = blob.read(start * record, count * record);
    check.batch(bytes, start, count, points, widths);
    // The spans refer to vectors that are cleared for the next batch, so a visitor must copy what
    // it wants to keep.
    visitor(points, widths);
    points.clear();
    widths.clear();
  }
  check.finish();
}

void AnnotationMarkReader::visitInk(const std::function<void(std::span<const CubicSegment>)>& visitor) {
  require(static_cast<bool>(visitor) && isFreehandTool(mark.tool), "Ink stream requires a freehand annotation");
  std::vector<CubicSegment> batch;
  batch.reserve(kAnnotationSampleBatch);
  // This stream is separate from the one inside `SampleCheck`, which only measures bounds. The
  // visitor is called from within `append` whenever 1024 segments have gathered.
  detail::InkStream stream(mark.smoothing, sampleCount, [&](const CubicSegment& segment) {
    batch.push_back(segment);
    if (batch.size() == kAnnotationSampleBatch) {
      visitor(batch);
      batch.clear();
    }
  });
  visitSamples([&](std::span<const Point> points, std::span<const double>) {
    for (Point p : points) stream.append(p);
  });
  // Reached only when `visitSamples` has passed its final bounds check, so the closing segments
  // are withheld from a mark that fails it, though full batches may already have gone out.
  stream.finish();
  if (!batch.empty()) visitor(batch);
}

Mark AnnotationMarkReader::wholeMark() {
  Mark whole = mark;
  // The seed's points are the first samples again, so leaving them in would duplicate the start of
  // the mark.
  whole.points.clear();
  whole.widthFactors.clear();
  // The count is bounded by the blob's length only, so the reservation is capped; the vectors grow past it.
  const auto reserved = static_cast<std::size_t>(std::min<std::uint64_t>(sampleCount, kReservedSamples));
  whole.points.reserve(reserved);
  if (hasWidths) whole.widthFactors.reserve(reserved);
  visitSamples([&](std::span<const Point> points, std::span<const double> widths) {
    whole.points.insert(whole.points.end(), points.begin(), points.end());
    whole.widthFactors.insert(whole.widthFactors.end(), widths.begin(), widths.end());
  });
  return whole;
}

DetachedMarkSamples AnnotationMarkReader::detachSamples() {
  require(samplesInOneBatch(), "Annotation mark samples exceed one batch");
  Bytes bytes = sampleBlob_->read(0, static_cast<std::size_t>(sampleCount) * recordBytes(hasWidths));
  // Nothing has been checked against the seed yet; that work moves to `whole` along with the mark
  // and the raw records.
  return {std::move(mark), sampleCount, hasWidths, std::move(bytes)};
}

Mark DetachedMarkSamples::whole() && {
  // `wholeMark` with its one batch: the checks and the samples kept are the same.
  const auto count = static_cast<std::size_t>(sampleCount_);
  std::vector<Point> points;
  std::vector<double> widths;
  points.reserve(count);
  if (hasWidths_) widths.reserve(count);
  SampleCheck check(mark_, sampleCount_, hasWidths_);
  check.batch(samples_, 0, count, points, widths);
  check.finish();
  // `check` refers to `mark_`, so the mark is moved out only after `finish`.
  Mark whole = std::move(mark_);
  whole.points = std::move(points);
  whole.widthFactors = std::move(widths);
  return whole;
}

}  // namespace tolvo_pdf::drawing
