// Stored marks and their content digest: every tool round-trips, strokes longer than a drawing store admits are
// streamed, the reference follows the format tables, forged objects with correct hashes are refused, and a mark
// prepared ahead on another thread stages exactly what staging it in place would.

#include <cmath>
#include <functional>

#include "FormatTables.h"
#include "StoreTestSupport.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/store/Store.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationMark.h"
#include "core/store/AnnotationMarkDigest.h"
#include "core/store/PreparedAnnotationMark.h"
#include "tests/core/archive/SessionFixtures.h"

namespace tolvo_pdf::store_test {
namespace {

using drawing::testing::LegacyWriter;
using drawing::testing::markId;

constexpr PageSize kPage{612, 792};

// `mark` as a one-page drawing store keeps it, with identity `id`.
Mark normalized(Mark mark, std::uint8_t id) {
  mark.page = 0;
  mark.id = markId(id);
  // A pass through a store gives the mark the form a store keeps, so the round trips below compare
  // that form and not the raw fixture.
  Store store;
  store.replace({mark}, 1);
  // Copied out here, because the store that holds the mark ends with this function.
  return store.marks().front();
}

// A smoothed pen stroke of `n` points winding over the page, with widths when asked.
Mark longStroke(std::size_t n, bool widths) {
  // Filled in directly and not through a Store, so `n` is not bound by the number of points a
  // store admits.
  Mark m;
  m.tool = Tool::pen;
  m.id = markId(0x42);
  m.smoothing = InkSmoothing::smoothed;
  for (std::size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / static_cast<double>(n);
    // A spiral around (0.5, 0.5) whose radius grows from 0 to just under 0.4. The coordinates
    // therefore stay between 0.1 and 0.9, on the page, for every `n`.
    m.points.push_back({0.5 + 0.4 * t * std::cos(40 * t), 0.5 + 0.4 * t * std::sin(40 * t)});
    // Runs through 19 factors, from 0.05 at i % 19 = 0 to 1.0 at i % 19 = 18. Neighbours differ,
    // so a record that is dropped or shifted by one shows in the comparison.
    if (widths) m.widthFactors.push_back(0.05 + 0.95 * static_cast<double>(i % 19) / 18.0);
  }
  return m;
}

// The tools whose stored marks can be streamed as ink. For a mark of another tool visitInk has to
// throw.
bool freehand(Tool tool) {
  return tool == Tool::pen || tool == Tool::marker || tool == Tool::tape || tool == Tool::pencil;
}

// The points come in pairs, the left top and the right bottom corner of one rectangle each. The
// first pair starts the union, so at least two points are needed; a point left without a partner
// at the end is ignored.
TextBox highlightUnion(const std::vector<Point>& points) {
  TextBox box{points[0].x, points[0].y, points[1].x, points[1].y};
  for (std::size_t i = 2; i + 1 < points.size(); i += 2) {
    box = {std::min(box.left, points[i].x), std::min(box.top, points[i].y), std::max(box.right, points[i + 1].x),
           std::max(box.bottom, points[i + 1].y)};
  }
  return box;
}

class AnnotationMarkTest : public ::testing::Test {
 protected:
  // Members are built in this order and each uses the ones above it, so the namespace has to come
  // first and the object layer last.
  AnnotationNamespace ns_ = testNamespace();
  MemoryStore store_{ns_};
  AnnotationObjects objects_{store_, ns_};
};

TEST_F(AnnotationMarkTest, EveryToolRoundTrips) {
  namespace fx = drawing::testing;
  Mark held = normalized(fx::pen(), 20);
  // No mark in this test has identity 21: a parent is stored as a bare identity and need not exist
  // as a mark.
  held.stickyParent = markId(21);
  Mark variable = normalized(fx::pen(), 22);
  variable.widthFactors = {0.3, 0.6, 1.0};
  // The widths were added after the first pass, so the mark goes through a store once more to take
  // its kept form with them.
  variable = normalized(variable, 22);
  // Seven points are two cubic segments: one start point and three more points for each segment.
  Mark cubic =
      fx::stroke(Tool::pen, {{0.1, 0.1}, {0.2, 0.3}, {0.3, 0.3}, {0.4, 0.1}, {0.5, 0.0}, {0.6, 0.2}, {0.7, 0.4}});
  cubic.smoothing = InkSmoothing::cubic;
  Mark onePoint = fx::stroke(Tool::pen, {{0.25, 0.75}});
  Mark marker = fx::stroke(Tool::marker, {{0.1, 0.5}, {0.4, 0.52}, {0.8, 0.49}});
  marker.style.opacity = 0.5;
  const Mark marks[] = {
      normalized(fx::pen(), 1),
      normalized(fx::shape(Tool::rectangle), 2),
      normalized(fx::shape(Tool::ellipse), 3),
      normalized(fx::shape(Tool::line), 4),
      normalized(fx::shape(Tool::arrow), 5),
      normalized(marker, 6),
      normalized(fx::highlight(), 7),
      normalized(fx::note(), 8),
      normalized(fx::tape(TapePattern::none), 11),
      normalized(fx::pencil(), 13),
      normalized(fx::image(fx::imageAsset(0x80)), 14),
      normalized(fx::textBox(), 15),
      normalized(fx::polygon(), 16),
      normalized(fx::stickyNote(markId(17)), 17),
      held,
      variable,
      normalized(cubic, 23),
      normalized(onePoint, 24),
  };
  for (const Mark& mark : marks) {
    SCOPED_TRACE(static_cast<int>(mark.tool));
    AnnotationObjectRef ref = stageAnnotationMark(objects_, mark, kPage);
    // References come from content alone, so staging the same mark again has to give an equal one.
    EXPECT_EQ(stageAnnotationMark(objects_, mark, kPage), ref);
    AnnotationMarkReader reader(objects_, ref, kPage);
    EXPECT_EQ(reader.sampleCount, mark.points.size());
    EXPECT_EQ(reader.hasWidths, !mark.widthFactors.empty());
    Mark whole = reader.wholeMark();
    EXPECT_EQ(LegacyWriter::canonical(whole), LegacyWriter::canonical(mark));
    // The parent is checked separately from the canonical form, because it is kept in the mark's
    // payload and not in the seed archive.
    EXPECT_EQ(whole.stickyParent, mark.stickyParent);
    if (reader.samplesInOneBatch()) {
      // Built away from the store, it is the same mark.
      Mark detached = AnnotationMarkReader(objects_, ref, kPage).detachSamples().whole();
      EXPECT_EQ(LegacyWriter::canonical(detached), LegacyWriter::canonical(whole));
      EXPECT_EQ(detached.stickyParent, whole.stickyParent);
    }
    // The stored bounds are the curve's; a highlight's are the union of its rectangles.
    TextBox curve = mark.tool == Tool::textHighlight ? highlightUnion(mark.points)
                                                     : normalizedInkBounds(mark.points, mark.smoothing);
    // The expected box is recomputed from the samples, so it is compared within 1e-9 and not bit
    // for bit.
    EXPECT_NEAR(whole.bounds.left, curve.left, 1e-9);
    EXPECT_NEAR(whole.bounds.top, curve.top, 1e-9);
    EXPECT_NEAR(whole.bounds.right, curve.right, 1e-9);
    EXPECT_NEAR(whole.bounds.bottom, curve.bottom, 1e-9);
    // Freehand marks have to yield as many segments as their point count and smoothing call for,
    // summed over the batches. Other tools have to refuse the stream.
    if (freehand(mark.tool)) {
      std::size_t segments = 0;
      reader.visitInk([&](std::span<const CubicSegment> batch) { segments += batch.size(); });
      EXPECT_EQ(segments, inkSegmentCount(mark.points.size(), mark.smoothing));
    } else {
      EXPECT_EQ(errorOf([&] { reader.visitInk([](std::span<const CubicSegment>) {}); }),
                "Ink stream requires a freehand annotation");
    }
  }
  // Another page size is another seed archive: another reference, and the old one does not open under it.
  AnnotationObjectRef letter = stageAnnotationMark(objects_, marks[0], kPage);
  EXPECT_NE(stageAnnotationMark(objects_, marks[0], PageSize{595, 842}), letter);
  // The objects are still in the store under this reference, so it is the differing page size that
  // has to make opening fail.
  EXPECT_THROW(AnnotationMarkReader(objects_, letter, PageSize{595, 842}), Error);
}

TEST_F(AnnotationMarkTest, AStrokeBeyond8192PointsIsStreamedInBatches) {
  Mark stroke = longStroke(10000, true);
  AnnotationObjectRef ref = stageAnnotationMark(objects_, stroke, kPage);
  AnnotationMarkReader reader(objects_, ref, kPage);
  EXPECT_EQ(reader.sampleCount, 10000u);
  // Opening loads the seed only, which is the first two samples with their widths. The full count
  // comes from the payload, and the other samples are read from the blob when they are visited.
  EXPECT_EQ(reader.mark.points.size(), 2u);
  EXPECT_EQ(reader.mark.widthFactors.size(), 2u);
  // A record is x, y and width, 8 bytes each. The 240000 bytes take two blob chunks of 131072, and
  // since that is no multiple of 24, record 5461 starts at byte 131064 and runs over into the
  // second chunk. Reading has to join its two parts.
  EXPECT_EQ(AnnotationBlobReader(objects_, reader.samples).length(), 10000u * 24);

  std::vector<std::size_t> batches;
  std::vector<Point> points;
  std::vector<double> widths;
  reader.visitSamples([&](std::span<const Point> p, std::span<const double> w) {
    ASSERT_EQ(p.size(), w.size());
    batches.push_back(p.size());
    points.insert(points.end(), p.begin(), p.end());
    widths.insert(widths.end(), w.begin(), w.end());
  });
  // Nine full batches hold 9216 points, which leaves 784 for the last.
  EXPECT_EQ(batches, (std::vector<std::size_t>{1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 784}));
  ASSERT_EQ(points.size(), stroke.points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Comparing the bits admits no rounding and tells 0.0 from -0.0, which == would not.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(points[i].x), std::bit_cast<std::uint64_t>(stroke.points[i].x)) << i;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(points[i].y), std::bit_cast<std::uint64_t>(stroke.points[i].y)) << i;
  }
  EXPECT_EQ(widths, stroke.widthFactors);

  // A smoothed stroke of n points has n segments; the bounds hold every sample and lie within their extent. A
  // listing hands its readers on by moving them: the moved reader streams the same samples again.
  AnnotationMarkReader listed = std::move(reader);
  std::size_t segments = 0;
  listed.visitInk([&](std::span<const CubicSegment> batch) {
    EXPECT_LE(batch.size(), kAnnotationSampleBatch);
    segments += batch.size();
  });
  EXPECT_EQ(segments, 10000u);
  const TextBox& b = listed.mark.bounds;
  for (Point p : {stroke.points.front(), stroke.points.back()}) {
    EXPECT_TRUE(b.left <= p.x && p.x <= b.right && b.top <= p.y && p.y <= b.bottom);
  }
  // Both start at the opposite end of the page's range, so the first sample already replaces them.
  double minX = 1, maxX = 0;
  for (Point p : stroke.points) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
  EXPECT_TRUE(b.left >= minX && b.right <= maxX);
  // Guards against a box that is too small. The spiral reaches x of about 0.88 near t = 0.94 and
  // about 0.15 near t = 0.86, some 0.72 apart.
  EXPECT_GT(b.right - b.left, 0.7);

  // Without an identity the digest is the stored form hashed: the metadata blob, the payload's fields, the
  // sample records, chained in chunks of 1024 points.
  Bytes head;
  // Child 0 is the blob with the seed archive; child 1 holds the samples.
  AnnotationBlobReader(objects_, objects_.read(ref).children[0]).visit([&](ByteSpan chunk) {
    head.insert(head.end(), chunk.begin(), chunk.end());
  });
  Expected tail;
  // Of the payload only the parent, the count and the width flag go into the digest, not its
  // magic, version or bounds.
  tail.raw(stroke.stickyParent.bytes);
  tail.le(10000, 8);
  tail.le(1, 1);
  head.insert(head.end(), tail.bytes.begin(), tail.bytes.end());
  std::string digest = hexSha256(head);
  AnnotationBlobReader samples(objects_, listed.samples);
  // Ten blocks, the last from 9216 with 784 points. Each one starts with the hex text of the
  // digest before it, so a block's place counts as well as its content, and the digest can be
  // computed without holding all samples at once.
  for (std::uint64_t start = 0; start < 10000; start += 1024) {
    std::uint64_t count = std::min<std::uint64_t>(1024, 10000 - start);
    Expected block;
    block.text(digest);
    block.le(start, 8);
    block.le(count, 8);
    block.raw(samples.read(start * 24, count * 24));
    digest = hexSha256(block.bytes);
  }
  EXPECT_EQ(annotationMarkDigest(stroke, kPage, nullptr), digest);
}

TEST_F(AnnotationMarkTest, TheReferenceFollowsTheTables) {
  Mark pen = drawing::testing::stroke(Tool::pen, {{0.1, 0.2}, {0.3, 0.25}, {0.6, 0.5}});
  // With straight segments the curve's box is the extent of the points, so the bounds in the
  // payload can be written down by hand.
  pen.smoothing = InkSmoothing::straight;
  pen = normalized(pen, 9);
  pen.stickyParent = markId(3);
  Mark seed = pen;
  // The seed archive carries neither the parent nor the third point. The parent goes into the
  // mark's payload and all three points into the sample blob.
  seed.stickyParent = MarkId{};
  seed.points.resize(2);
  Session session;
  session.source = std::string(64, '0');
  // The page size is part of the archive, and in this way it gets into the mark's reference.
  session.pageSizes = {kPage};
  session.marks = {seed};
  Bytes archive = LegacyWriter(14).archive(session);

  // The three objects of a blob that fits in one chunk: the chunk as a leaf, an index node with
  // that chunk under key 0, and a descriptor with the total length. Longer content would need more
  // chunks and index entries than this builds.
  auto blob = [&](ByteSpan bytes) {
    AnnotationObjectRef chunk = expectedObject(1, ns_, {}, bytes);
    AnnotationObjectRef index = expectedObject(2, ns_, {chunk}, treeNodePayload(0, {chunkKey(0)}));
    Expected descriptor;
    descriptor.text("TLVOBLOB");
    descriptor.le(bytes.size(), 8);
    return expectedObject(2, ns_, {index}, descriptor.bytes);
  };
  // Without widths a record is 16 bytes, so the three points take 48.
  Expected records;
  for (Point p : pen.points) {
    records.le(std::bit_cast<std::uint64_t>(p.x), 8);
    records.le(std::bit_cast<std::uint64_t>(p.y), 8);
  }
  Expected payload;
  payload.text("TLVOMARK");
  payload.le(1, 4);
  payload.le(3, 8);
  payload.le(0, 1);
  payload.raw(pen.stickyParent.bytes);
  // Left, top, right, bottom: the x values run from 0.1 to 0.6 and the y values from 0.2 to 0.5.
  for (double v : {0.1, 0.2, 0.6, 0.5}) payload.le(std::bit_cast<std::uint64_t>(v), 8);
  // 8 for the magic, 4 for the version, 8 for the count, 1 for the width flag, 16 for the parent
  // and 32 for the bounds.
  ASSERT_EQ(payload.bytes.size(), 69u);
  AnnotationObjectRef expected = expectedObject(2, ns_, {blob(archive), blob(records.bytes)}, payload.bytes);
  EXPECT_EQ(stageAnnotationMark(objects_, pen, kPage), expected);
}

TEST_F(AnnotationMarkTest, StagingRefusesWhatCannotBeStored) {
  namespace fx = drawing::testing;
  // Takes the mark by value, so an edit for one case does not reach the marks the other cases
  // start from.
  auto with = [](Mark m, const std::function<void(Mark&)>& edit) {
    edit(m);
    return m;
  };
  Mark pen = longStroke(20, true);
  Mark penWithoutWidths = longStroke(20, false);
  Mark note = normalized(fx::note(), 8);
  Mark profiled = pen;
  profiled.pen = PenStrokeData{};
  // One pressure for each of the 20 points, so the refusal is about the profile being there and
  // not about its length.
  profiled.pen->pressures.assign(20, 0.5);
  struct Case {
    Mark mark;
    // The exact text is compared, so a case passes only when the intended check refuses the mark.
    // The values lie close to what is allowed: 0.04 is just under the smallest width used by
    // longStroke, 1.0000001 just past the page's edge.
    const char* message;
  } cases[] = {
      {with(pen, [](Mark& m) { m.widthFactors[10] = 0.04; }), "Invalid annotation width sample"},
      {with(penWithoutWidths, [](Mark& m) { m.points.edit()[10].x = 1.0000001; }), "Invalid annotation mark sample"},
      {with(penWithoutWidths, [](Mark& m) { m.points.edit()[10].y = std::nan(""); }), "Invalid annotation mark sample"},
      {with(pen, [](Mark& m) { m.widthFactors.pop_back(); }), "Invalid annotation width profile"},
      {with(pen, [](Mark& m) { m.page = 1; }), "Invalid page-local annotation identity or geometry"},
      {with(pen, [](Mark& m) { m.id = MarkId{}; }), "Invalid page-local annotation identity or geometry"},
      {with(penWithoutWidths,
            [](Mark& m) {
              // Cubic paths need one point and then three for each segment, so 4 or 7 would do and
              // 5 leaves one over.
              m.smoothing = InkSmoothing::cubic;
              m.points.resize(5);
            }),
       "Invalid page-local annotation identity or geometry"},
      {profiled, "Profiled Pen segmented storage is not integrated yet"},
      {with(normalized(fx::highlight(), 7), [](Mark& m) { m.points.edit()[3].x = m.points[2].x; }),
       "Invalid annotation highlight rectangle"},
      {with(normalized(fx::highlight(), 7), [](Mark& m) { m.points.pop_back(); }),
       "Invalid annotation highlight geometry"},
      {with(note, [](Mark& m) { m.stickyParent = markId(5); }), "Invalid sticky annotation child"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(errorOf([&] { stageAnnotationMark(objects_, c.mark, kPage); }), c.message);
  }
  // The digest hashes width factors as they are: only staging checks their range.
  Mark wide = with(pen, [](Mark& m) { m.widthFactors[10] = 2.0; });
  EXPECT_EQ(annotationMarkDigest(wide, kPage, nullptr).size(), 64u);
  EXPECT_EQ(errorOf([&] { annotationMarkDigest(profiled, kPage, nullptr); }),
            "Profiled Pen segmented storage is not integrated yet");
  // A cubic path's control points may leave the page within -4..5 while the curve stays on it.
  Mark cubic = fx::stroke(Tool::pen, {{0.5, 0.5}, {-0.1, 0.5}, {0.5, 1.1}, {0.5, 0.6}});
  cubic.smoothing = InkSmoothing::cubic;
  // The curve itself dips to an x of about 0.23 at t = 1/3 and rises to a y of about 0.80 near t =
  // 0.7, though its control points lie at -0.1 and 1.1.
  EXPECT_NO_THROW(stageAnnotationMark(objects_, normalized(cubic, 30), kPage));
}

// A mark prepared ahead stages the same objects in the same order as staging it in place, with the same reference
// or the same failure, and what a failure staged before it is staged all the same.
TEST_F(AnnotationMarkTest, AMarkPreparedAheadStagesAsStagingInPlace) {
  namespace fx = drawing::testing;
  Mark badWidth = longStroke(20, true);
  badWidth.widthFactors[10] = 0.04;
  Mark badPoint = longStroke(20, false);
  badPoint.points.edit()[10].x = 1.0000001;
  // The 9000 points without widths take 144000 bytes, more than one blob chunk, so the order of
  // several sample chunks is compared as well.
  const Mark marks[] = {
      longStroke(20, true),
      longStroke(9000, false),
      normalized(fx::highlight(), 7),
      normalized(fx::note(), 8),
      badWidth,
      badPoint,
  };
  // Outside an opening batch every staged object is stored at once: the store's calls are the order.
  for (const Mark& mark : marks) {
    // Each way gets its own fresh store, so the recorded calls belong to this mark alone.
    MemoryStore inPlace(ns_), ahead(ns_);
    AnnotationObjects direct(inPlace, ns_), prepared(ahead, ns_);
    std::string failure = "none", aheadFailure = "none";
    std::optional<AnnotationObjectRef> ref, aheadRef;
    try {
      ref = stageAnnotationMark(direct, mark, kPage);
    } catch (const Error& error) {
      failure = error.what();
    }
    // Stands outside the try blocks: preparing a bad mark must not throw. The failure has to wait
    // for stageInto, where staging in place would raise it.
    PreparedAnnotationMark made(ns_, mark, kPage);
    EXPECT_TRUE(ahead.singles.empty()) << "preparing touches no store";
    try {
      aheadRef = made.stageInto(prepared, mark, kPage);
    } catch (const Error& error) {
      aheadFailure = error.what();
    }
    EXPECT_EQ(aheadFailure, failure);
    EXPECT_EQ(aheadRef, ref);
    EXPECT_EQ(ahead.singles, inPlace.singles);
    // Keeps the comparison above from passing on two empty lists. It holds for the two bad marks
    // too, which store something before they fail.
    EXPECT_FALSE(inPlace.singles.empty());
  }
  // In an opening batch the objects are buffered, and shared ones are buffered once.
  AnnotationObjects::OpeningBatch batch(objects_);
  std::vector<PreparedAnnotationMark> made;
  // The marks in this list are copies that end with the loop. stageInto below gets the originals,
  // so preparing and staging see equal marks at different addresses.
  for (const Mark& mark : {marks[0], marks[1], marks[0]}) made.emplace_back(ns_, mark, kPage);
  AnnotationObjectRef first = made[0].stageInto(objects_, marks[0], kPage);
  AnnotationObjectRef second = made[1].stageInto(objects_, marks[1], kPage);
  EXPECT_EQ(made[2].stageInto(objects_, marks[0], kPage), first);
  // While the batch is open nothing reaches the store, neither singly nor as a batch, until flush.
  EXPECT_TRUE(store_.singles.empty() && store_.batches.empty());
  // The run in place below flushes in this same order, second before first, as the recorded
  // batches are compared whole.
  objects_.flush(second);
  objects_.flush(first);
  MemoryStore inPlace(ns_);
  AnnotationObjects direct(inPlace, ns_);
  {
    AnnotationObjects::OpeningBatch directBatch(direct);
    EXPECT_EQ(stageAnnotationMark(direct, marks[0], kPage), first);
    EXPECT_EQ(stageAnnotationMark(direct, marks[1], kPage), second);
    direct.flush(second);
    direct.flush(first);
  }
  // The prepared run staged marks[0] twice and the direct one only once. Equal batches show that
  // the repeated objects were not buffered again.
  EXPECT_EQ(store_.batches, inPlace.batches);
  AnnotationMarkReader reader(objects_, second, kPage);
  EXPECT_EQ(LegacyWriter::canonical(reader.wholeMark()), LegacyWriter::canonical(marks[1]));
}

// A stored mark assembled by hand from its parts, every hash correct.
struct ForgedMark {
  std::uint32_t version = 1;
  // Has to agree with the sample blob: its length must be `count` records of 16 bytes, or 24 with
  // widths.
  std::uint64_t count = 0;
  std::uint8_t widthFlag = 0;
  MarkId stickyParent;
  TextBox bounds;
  // The seed archive blob first, then the sample blob.
  std::vector<AnnotationObjectRef> children;

  // Writes the fields in table order without checking them as a mark. The object layer then
  // computes the hashes over whatever they hold, so only the reader's own checks can refuse the
  // result.
  AnnotationObjectRef stage(AnnotationObjects& objects) const {
    ByteWriter payload;
    payload.bytes(std::string_view("TLVOMARK"));
    payload.u32(version);
    payload.u64(count);
    payload.u8(widthFlag);
    payload.bytes(stickyParent.bytes);
    for (double v : {bounds.left, bounds.top, bounds.right, bounds.bottom}) payload.f64(v);
    return objects.stage(AnnotationObjectKind::node, payload.data(), children);
  }
};

TEST_F(AnnotationMarkTest, ForgedMarksWithCorrectHashesAreRefused) {
  namespace fx = drawing::testing;
  auto blobOf = [&](ByteSpan bytes) {
    AnnotationBlobWriter writer(objects_);
    writer.append(bytes);
    return writer.finish();
  };
  // Records without widths, to go with a width flag of 0.
  auto recordsOf = [](const std::vector<Point>& points) {
    ByteWriter out;
    for (Point p : points) out.f64(p.x), out.f64(p.y);
    return out.take();
  };
  Mark stroke = longStroke(40, false);
  AnnotationObjectRef genuine = stageAnnotationMark(objects_, stroke, kPage);
  AnnotationMarkReader reader(objects_, genuine, kPage);
  // Unedited, these parts are those of the genuine stroke, so a refusal comes from the edit a case
  // makes.
  ForgedMark base{1, 40, 0, MarkId{}, reader.mark.bounds, objects_.read(genuine).children};

  Mark rectangle = normalized(fx::shape(Tool::rectangle), 2);
  AnnotationObjectRef stored = stageAnnotationMark(objects_, rectangle, kPage);
  ForgedMark shape{1, 2, 0, MarkId{}, rectangle.bounds, objects_.read(stored).children};

  std::vector<Point> moved = stroke.points;
  // Sample 1 is one of the two kept in the seed, so the records now disagree with it.
  moved[1].x += 0.001;
  std::vector<Point> bent = stroke.points;
  // Sample 30 is not in the seed, so the seed check passes. The point lies outside the spiral,
  // whose coordinates stay above 0.1, and only the bounds give it away.
  bent[30] = {0.02, 0.02};
  struct Case {
    const char* what;
    std::function<void(ForgedMark&)> edit;
    // Null where the forged mark has to open.
    const char* message;
    // Set where opening has to succeed, because only reading the samples can show the mismatch.
    // Wrong counts are found on opening: 41 records would take 656 bytes, and the blob has 640.
    bool whenStreamed = false;
  } cases[] = {
      {"width flag 2", [](ForgedMark& f) { f.widthFlag = 2; }, "Unsupported annotation mark descriptor"},
      {"version 2", [](ForgedMark& f) { f.version = 2; }, "Unsupported annotation mark descriptor"},
      {"three children", [](ForgedMark& f) { f.children.push_back(f.children[1]); },
       "Unsupported annotation mark descriptor"},
      {"no samples", [](ForgedMark& f) { f.count = 0; }, "Invalid annotation mark geometry count"},
      {"widths claimed", [](ForgedMark& f) { f.widthFlag = 1; }, "Invalid annotation mark geometry count"},
      {"one record short", [](ForgedMark& f) { f.count = 41; }, "Annotation mark sample length mismatch"},
      {"bounds past the page", [](ForgedMark& f) { f.bounds.right = 1.5; }, "Invalid annotation mark bounds"},
      {"bounds reversed", [](ForgedMark& f) { std::swap(f.bounds.left, f.bounds.right); },
       "Invalid annotation mark bounds"},
      {"held by a sticky note", [](ForgedMark& f) { f.stickyParent = markId(1); }, nullptr},
      {"samples differ from the seed", [&](ForgedMark& f) { f.children[1] = blobOf(recordsOf(moved)); },
       "Annotation geometry seed mismatch", true},
      {"samples differ from the bounds", [&](ForgedMark& f) { f.children[1] = blobOf(recordsOf(bent)); },
       "Annotation ink bounds mismatch", true},
      {"bounds differ from the samples", [](ForgedMark& f) { f.bounds.bottom -= 0.01; },
       "Annotation ink bounds mismatch", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ForgedMark forged = base;
    c.edit(forged);
    AnnotationObjectRef ref = forged.stage(objects_);
    if (!c.message) {
      EXPECT_NO_THROW(AnnotationMarkReader(objects_, ref, kPage));  // a pen may lie on sticky paper
    } else if (c.whenStreamed) {
      AnnotationMarkReader opened(objects_, ref, kPage);
      EXPECT_EQ(errorOf([&] { opened.visitSamples([](std::span<const Point>, std::span<const double>) {}); }),
                c.message);
      // Forty samples fit in one batch, so the mark can also be built from detached samples, and
      // that path has to make the same checks.
      EXPECT_EQ(errorOf([&] { AnnotationMarkReader(objects_, ref, kPage).detachSamples().whole(); }), c.message)
          << "built away from the store";
    } else {
      EXPECT_EQ(errorOf([&] { AnnotationMarkReader(objects_, ref, kPage); }), c.message);
    }
  }
  ForgedMark moved1 = shape;
  // Both points of a rectangle are in its metadata, so wrong bounds are noticed on opening, with
  // no samples streamed.
  moved1.bounds.top += 0.01;
  EXPECT_EQ(errorOf([&] { AnnotationMarkReader(objects_, moved1.stage(objects_), kPage); }),
            "Annotation metadata bounds mismatch");
  Mark noteMark = normalized(fx::note(), 8);
  ForgedMark heldNote{
      1, 2, 0, markId(1), noteMark.bounds, objects_.read(stageAnnotationMark(objects_, noteMark, kPage)).children};
  // Staging refuses a note with a parent, so this one can only be made by hand, and the reader has
  // to refuse it by itself.
  EXPECT_EQ(errorOf([&] { AnnotationMarkReader(objects_, heldNote.stage(objects_), kPage); }),
            "Invalid annotation sticky membership");
}

TEST_F(AnnotationMarkTest, DigestsFollowContentAndIdentity) {
  // Two digest blocks, of 1024 and 976 points, so the edits below reach both.
  Mark stroke = longStroke(2000, false);
  stroke.stickyParent = markId(7);
  std::string digest = annotationMarkDigest(stroke, kPage, nullptr);
  AnnotationMarkIdentity own{stroke.id, stroke.groupId, stroke.stickyParent};
  // A given identity stands in for the mark's own fields. With equal values the digest must not
  // change, and with null the mark's own are used.
  EXPECT_EQ(annotationMarkDigest(stroke, kPage, &own), digest);
  AnnotationMarkIdentity otherParent = own;
  otherParent.stickyParent = markId(8);
  EXPECT_NE(annotationMarkDigest(stroke, kPage, &otherParent), digest);
  AnnotationMarkIdentity otherId = own;
  otherId.id = markId(9);
  EXPECT_NE(annotationMarkDigest(stroke, kPage, &otherId), digest);
  EXPECT_NE(annotationMarkDigest(stroke, PageSize{595, 842}, nullptr), digest);

  Mark changed = stroke;
  // The last sample, in the second block, moved by far less than could be seen on a page.
  changed.points.edit()[1999].x += 1e-9;
  EXPECT_NE(annotationMarkDigest(changed, kPage, nullptr), digest);
  Mark reordered = stroke;
  // The same samples in another order: the digest depends on the sequence and not just on the set.
  std::swap(reordered.points.edit()[500], reordered.points.edit()[501]);
  EXPECT_NE(annotationMarkDigest(reordered, kPage, nullptr), digest);
}

}  // namespace
}  // namespace tolvo_pdf::store_test
