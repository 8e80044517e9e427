/*
 * Writes byte strings as annotation blobs through an in-memory store and checks what comes back,
 * both from sound blobs and from ones built to be wrong. A writer cuts the appended bytes into
 * chunks, and finishing it yields a reference to a descriptor that holds the length and, unless
 * the blob is empty, one child: the index tree from chunk number to chunk. Readers start from that
 * descriptor, so the tests can forge one, or alter its index, without going through a writer.
 * Because references carry a digest, comparing two of them compares everything stored beneath.
 */
#include "StoreTestSupport.h"
#include "core/store/AnnotationBlob.h"

namespace tolvo_pdf::store_test {
namespace {

// Must equal the writer's own chunk size, or the chunk counts, boundary reads and forged lengths
// below no longer fall on chunk edges.
constexpr std::size_t kChunk = 131072;

class AnnotationBlobTest : public testing::Test {
 protected:
  // A piece of zero would loop forever. The last piece is cut to what remains, and empty input
  // reaches finish without an append.
  AnnotationObjectRef write(ByteSpan bytes, std::size_t piece) {
    AnnotationBlobWriter writer(objects_);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      writer.append(bytes.subspan(at, std::min(piece, bytes.size() - at)));
    }
    return writer.finish();
  }
  // Counts index entries page by page, taking a page of fewer than 64 as the last. With 65 chunks
  // the pages hold 64 and 1; with exactly 64, a second, empty page ends the loop.
  std::size_t chunkCount(const AnnotationObjectRef& descriptor) {
    AnnotationObject object = objects_.read(descriptor);
    if (object.children.empty()) return 0;
    AnnotationTree tree(objects_);
    std::size_t count = 0;
    AnnotationKey from{};
    bool after = false;
    for (;;) {
      auto page = tree.scan(object.children[0], from, after);
      count += page.size();
      if (page.size() < 64) return count;
      from = page.back().key;
      after = true;
    }
  }
  // Stages a descriptor directly, so its length and index need not agree. Without an index it has
  // no children.
  AnnotationObjectRef forgeDescriptor(std::uint64_t length, std::optional<AnnotationObjectRef> index) {
    ByteWriter payload;
    payload.bytes("TLVOBLOB");
    payload.u64(length);
    std::vector<AnnotationObjectRef> children;
    if (index) children.push_back(*index);
    return objects_.stage(AnnotationObjectKind::node, payload.data(), children);
  }

  // Declaration order matters: the store is built from the namespace, and the object layer from
  // both.
  AnnotationNamespace ns_ = testNamespace();
  MemoryStore store_{ns_};
  AnnotationObjects objects_{store_, ns_};
};

// In an opening batch a blob's descriptor and chunks, and the index of a one-chunk blob read through once, are shown
// to the reader and not kept: two blobs read by turns, a piece at a time across their chunks, still give their
// bytes.
TEST_F(AnnotationBlobTest, BlobsReadByTurnsInAnOpeningGiveTheirBytes) {
  Bytes longer(2 * kChunk + 1000);
  // The chunk size is a multiple of 256, so i * 7 alone would repeat the same bytes in every
  // chunk. Adding i / kChunk makes them differ: the three chunks start with 0, 1 and 2.
  for (std::size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<std::uint8_t>(i * 7 + i / kChunk);
  const Bytes shorter(longer.begin() + 5, longer.begin() + 3000);
  const AnnotationObjectRef a = write(longer, 50000);
  const AnnotationObjectRef b = write(shorter, 1000);
  AnnotationObjects::OpeningBatch batch(objects_);
  for (AnnotationViewUse index : {AnnotationViewUse::again, AnnotationViewUse::once}) {
    AnnotationBlobReader first(objects_, a, index);
    AnnotationBlobReader second(objects_, b, index);
    Bytes readFirst;
    Bytes readSecond;
    // The longer blob takes seven reads; those at 120000 and 240000 cross the chunk edges at
    // 131072 and 262144. The shorter one, 2995 bytes, is done after five.
    for (std::size_t at = 0; at < longer.size(); at += 40000) {
      const std::size_t count = std::min<std::size_t>(40000, longer.size() - at);
      const Bytes piece = first.read(at, count);
      readFirst.insert(readFirst.end(), piece.begin(), piece.end());
      if (readSecond.size() < shorter.size()) {
        const Bytes other =
            second.read(readSecond.size(), std::min<std::size_t>(700, shorter.size() - readSecond.size()));
        readSecond.insert(readSecond.end(), other.begin(), other.end());
      }
    }
    EXPECT_EQ(readFirst, longer);
    EXPECT_EQ(readSecond, shorter);
  }
  EXPECT_TRUE(objects_.buffered(a));
  EXPECT_TRUE(objects_.buffered(b));
}

TEST_F(AnnotationBlobTest, ChunkingIsIndependentOfHowBytesArrive) {
  AnnotationBlobWriter empty(objects_);
  AnnotationObjectRef none = empty.finish();
  EXPECT_EQ(empty.finish(), none);
  // Even an append of nothing is refused once finish has been called.
  EXPECT_EQ(errorOf([&] { empty.append({}); }), "Annotation blob is already finishing");
  AnnotationBlobReader emptyReader(objects_, none);
  EXPECT_EQ(emptyReader.length(), 0u);
  EXPECT_TRUE(emptyReader.read(0, 0).empty());
  EXPECT_EQ(errorOf([&] { emptyReader.read(0, 1); }), "Invalid annotation blob range");
  int calls = 0;
  emptyReader.visit([&](ByteSpan) { ++calls; });
  EXPECT_EQ(calls, 0);
  // An empty visitor is refused up front, although this blob has no chunk to pass to it.
  EXPECT_EQ(errorOf([&] { emptyReader.visit({}); }), "Missing annotation blob visitor");

  // A blob that exactly fills a chunk must not gain an empty second one; a single byte more needs
  // it.
  Bytes exact = noise(kChunk, 1);
  EXPECT_EQ(chunkCount(write(exact, kChunk)), 1u);
  Bytes oneMore = noise(kChunk + 1, 1);
  EXPECT_EQ(chunkCount(write(oneMore, kChunk + 1)), 2u);

  Bytes bytes = noise(3 * kChunk + 777, 9);
  AnnotationObjectRef whole = write(bytes, bytes.size());
  // These sizes meet the chunk edge differently: kChunk lands on it, kChunk - 1 falls one byte
  // further behind with each piece, and two pieces of 65537 overshoot it by two.
  for (std::size_t piece : {std::size_t{1000}, kChunk, kChunk - 1, std::size_t{65537}}) {
    EXPECT_EQ(write(bytes, piece), whole) << piece;
  }
  AnnotationBlobReader reader(objects_, whole);
  EXPECT_EQ(reader.read(kChunk - 2, 4), Bytes(bytes.begin() + kChunk - 2, bytes.begin() + kChunk + 2));
  // The range lies inside the blob, but a single read may not ask for more than one chunk's worth.
  EXPECT_EQ(errorOf([&] { reader.read(0, kChunk + 1); }), "Invalid annotation blob range");
  EXPECT_EQ(errorOf([&] { reader.read(bytes.size() - 1, 2); }), "Invalid annotation blob range");
  Bytes visited;
  reader.visit([&](ByteSpan chunk) { visited.insert(visited.end(), chunk.begin(), chunk.end()); });
  EXPECT_EQ(visited, bytes);
}

TEST_F(AnnotationBlobTest, ForgedDescriptorsAndIndexes) {
  Bytes bytes = noise(3 * kChunk, 4);
  AnnotationObjectRef three = write(bytes, bytes.size());
  AnnotationObjectRef index = objects_.read(three).children[0];
  AnnotationObjectRef leaf = objects_.stage(AnnotationObjectKind::leaf, Bytes{1}, {});

  AnnotationTree tree(objects_);
  // Chunks 0 and 2 remain, so the index still ends where the length requires and only reading
  // chunk 1 can reveal the hole.
  AnnotationObjectRef holed = *tree.erase(index, annotationBlobChunkKey(1));
  AnnotationObjectRef shortChunk = objects_.stage(AnnotationObjectKind::leaf, Bytes(10), {});
  AnnotationObjectRef badLength = tree.put(index, {annotationBlobChunkKey(0), shortChunk});

  // The index must end exactly at the last chunk that the length needs, whether it is one node or, past 64
  // chunks, two levels of them.
  std::vector<AnnotationTreeEntry> chunks;
  for (std::uint64_t n = 0; n < 65; ++n) chunks.push_back({annotationBlobChunkKey(n), leaf});
  AnnotationObjectRef deep = *tree.build(chunks);
  EXPECT_NO_THROW(AnnotationBlobReader(objects_, forgeDescriptor(65 * kChunk, deep)));
  // One byte past 64 chunks already needs chunk 64, the last key of this index, so both lengths
  // fit it.
  EXPECT_NO_THROW(AnnotationBlobReader(objects_, forgeDescriptor(64 * kChunk + 1, deep)));
  for (auto [length, root] : {std::pair{2 * kChunk, index}, std::pair{4 * kChunk, index}, std::pair{64 * kChunk, deep},
                              std::pair{66 * kChunk, deep}})
    EXPECT_EQ(errorOf([&] { AnnotationBlobReader(objects_, forgeDescriptor(length, root)); }),
              "Annotation blob index length mismatch")
        << length;
  // An index must be present exactly when the length is not zero; this case and the next break
  // that rule from either side.
  EXPECT_EQ(errorOf([&] { AnnotationBlobReader(objects_, forgeDescriptor(0, index)); }),
            "Invalid annotation blob index");
  EXPECT_EQ(errorOf([&] { AnnotationBlobReader(objects_, forgeDescriptor(5, std::nullopt)); }),
            "Invalid annotation blob index");
  EXPECT_EQ(errorOf([&] { AnnotationBlobReader(objects_, leaf); }), "Invalid annotation blob descriptor");

  AnnotationBlobReader missing(objects_, forgeDescriptor(3 * kChunk, holed));
  EXPECT_EQ(missing.read(0, 10), Bytes(bytes.begin(), bytes.begin() + 10));
  EXPECT_EQ(errorOf([&] { missing.read(kChunk, 10); }), "Missing annotation blob chunk");
  // Opening succeeds because the last key is right; the ten-byte chunk 0 is met only when its
  // content is read.
  AnnotationBlobReader wrongSize(objects_, forgeDescriptor(3 * kChunk, badLength));
  EXPECT_EQ(errorOf([&] { wrongSize.visit([](ByteSpan) {}); }), "Invalid annotation blob chunk length");
}

// A store whose n-th write fails, to show that a failed append leaves the writer as it was.
class FailingStore final : public AnnotationObjectStore {
 public:
  explicit FailingStore(MemoryStore& inner) : inner_(inner) {}
  Bytes read(const AnnotationObjectRef& ref) override { return inner_.read(ref); }
  ValidatedAnnotationObject readValidated(const AnnotationObjectRef& ref, const AnnotationNamespace& ns) override {
    return inner_.readValidated(ref, ns);
  }
  void putVerified(const AnnotationObjectRef& ref, ByteSpan bytes) override {
    // Writes are counted only while armed, and just the n-th one throws, before anything reaches
    // the inner store. Batch writes are passed on uncounted.
    if (failAt_ != 0 && ++writes_ == failAt_) throw Error("disk full");
    inner_.putVerified(ref, bytes);
  }
  void putVerifiedBatch(std::span<const AnnotationVerifiedWrite> writes) override { inner_.putVerifiedBatch(writes); }
  bool isVerified(const AnnotationObjectRef& ref) override { return inner_.isVerified(ref); }
  std::optional<AnnotationObjectRef> currentRoot() override { return inner_.currentRoot(); }
  bool compareAndSwapRoot(const std::optional<AnnotationObjectRef>& e, const AnnotationObjectRef& r) override {
    return inner_.compareAndSwapRoot(e, r);
  }
  void failAfter(std::size_t n) {
    writes_ = 0;
    failAt_ = n;
  }

 private:
  MemoryStore& inner_;
  std::size_t writes_ = 0;
  std::size_t failAt_ = 0;
};

TEST_F(AnnotationBlobTest, AFailedAppendChangesNothing) {
  Bytes bytes = noise(4 * kChunk + 5, 3);
  AnnotationObjectRef expected = write(bytes, bytes.size());
  std::size_t failures = 0;
  for (std::size_t n = 1;; ++n) {
    // A fresh store each round keeps objects saved by earlier rounds from affecting which write is
    // the n-th.
    MemoryStore inner(ns_);
    FailingStore failing(inner);
    AnnotationObjects objects(failing, ns_);
    AnnotationBlobWriter writer(objects);
    writer.append(ByteSpan(bytes).first(kChunk + 10));
    failing.failAfter(n);
    bool failed = false;
    try {
      writer.append(ByteSpan(bytes).subspan(kChunk + 10));
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), "disk full");
      failed = true;
    }
    // Disarms before finish, which writes too: in the round with n = 4 the append makes three
    // writes, and finish would otherwise hit the fourth outside the try.
    failing.failAfter(0);
    if (failed) {
      ++failures;
      // Repeats the whole span, which gives the expected blob only if the failed append kept none
      // of its bytes.
      writer.append(ByteSpan(bytes).subspan(kChunk + 10));
    }
    EXPECT_EQ(writer.finish(), expected) << n;
    if (!failed) break;
  }
  // The first append leaves 10 bytes over; with the 3 * kChunk - 5 that follow, three chunks fill
  // and 5 bytes wait for finish.
  EXPECT_EQ(failures, 3u) << "one failure for each chunk that the second append flushes";
}

}  // namespace
}  // namespace tolvo_pdf::store_test
