// The object formats checked against encodings assembled here from the format tables, with OpenSSL's SHA-256,
// so that a fault shared by the encoder and the decoder cannot hide.

#include "FormatTables.h"
#include "StoreTestSupport.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationObjects.h"
#include "core/store/AnnotationTree.h"

namespace tolvo_pdf::store_test {
namespace {

TEST(AnnotationObjectFormat, LeafNodeAndBlobReferencesFollowTheTables) {
  AnnotationNamespace ns = testNamespace();
  MemoryStore store(ns);
  AnnotationObjects objects(store, ns);

  Bytes payload = {'h', 'e', 'l', 'l', 'o'};
  Bytes expectedBytes;
  // An object without children, of kind 1, which is a leaf. `expectedBytes` gets the whole
  // encoding, so a difference can be told from one in the reference alone.
  AnnotationObjectRef leaf = expectedObject(1, ns, {}, payload, &expectedBytes);
  EncodedAnnotationObject encoded = encodeAnnotationObject({AnnotationObjectKind::leaf, ns, {}, payload});
  EXPECT_EQ(encoded.ref, leaf);
  EXPECT_EQ(encoded.bytes, expectedBytes);
  EXPECT_EQ(objects.stage(AnnotationObjectKind::leaf, payload, {}), leaf);

  AnnotationKey key{};
  // Only the first and the last byte are set, so a key written backwards or cut short gives
  // another node.
  key[0] = 1;
  key[31] = 0xFE;
  AnnotationTree tree(objects);
  // Starting from no root, the first put makes a single node of level 0.
  AnnotationObjectRef node = tree.put(std::nullopt, {key, leaf});
  EXPECT_EQ(node, expectedObject(2, ns, {leaf}, treeNodePayload(0, {key})));

  // 64 full chunks and one of 100 bytes. The 65 sequential puts split the chunk index into leaves of 32 and 33
  // entries under a level-1 root.
  const std::size_t chunk = 131072;
  Bytes blob(64 * chunk + 100);
  // The pattern repeats after 2^21 bytes, which is 16 chunks. Chunk 16 thus has the same content
  // and reference as chunk 0, and the index has to keep both under their own keys.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  AnnotationBlobWriter writer(objects);
  // The pieces do not line up with the chunks, which have to come out the same however the content
  // is split between appends.
  writer.append(ByteSpan(blob).first(1000));
  writer.append(ByteSpan(blob).subspan(1000));
  AnnotationObjectRef descriptor = writer.finish();

  std::vector<AnnotationObjectRef> chunks;
  for (std::size_t n = 0; n < 65; ++n) {
    // 131072 for the first 64 chunks, then the 100 bytes that remain.
    std::size_t size = std::min(chunk, blob.size() - n * chunk);
    chunks.push_back(expectedObject(1, ns, {}, ByteSpan(blob).subspan(n * chunk, size)));
  }
  // The index node for chunks `from` up to but not including `to`.
  auto leafOf = [&](std::size_t from, std::size_t to) {
    std::vector<AnnotationKey> keys;
    std::vector<AnnotationObjectRef> refs;
    for (std::size_t n = from; n < to; ++n) {
      keys.push_back(chunkKey(n));
      refs.push_back(chunks[n]);
    }
    return expectedObject(2, ns, refs, treeNodePayload(0, keys));
  };
  AnnotationObjectRef left = leafOf(0, 32);
  AnnotationObjectRef right = leafOf(32, 65);
  // A node above the leaves keys each child by the highest key below it: 31 for chunks 0 to 31,
  // and 64 for chunks 32 to 64.
  AnnotationObjectRef index = expectedObject(2, ns, {left, right}, treeNodePayload(1, {chunkKey(31), chunkKey(64)}));
  Expected descriptorPayload;
  descriptorPayload.text("TLVOBLOB");
  descriptorPayload.le(blob.size(), 8);
  EXPECT_EQ(descriptor, expectedObject(2, ns, {index}, descriptorPayload.bytes));

  AnnotationBlobReader reader(objects, descriptor);
  EXPECT_EQ(reader.length(), blob.size());
  // Two bytes from the end of chunk 0 and two from the start of chunk 1, so the reader has to join
  // chunks.
  EXPECT_EQ(reader.read(chunk - 2, 4), Bytes(blob.begin() + chunk - 2, blob.begin() + chunk + 2));
}

TEST(AnnotationObjectFormat, SizeLimitsAndValidity) {
  AnnotationNamespace ns = testNamespace();
  // The fixed part of an object: 8 for the magic, 4 for the version, 1 for the kind, 3 * 64 for
  // the namespace, 4 each for child count and payload length, and 64 for the trailer.
  EXPECT_EQ(encodeAnnotationObject({AnnotationObjectKind::leaf, ns, {}, {}}).bytes.size(), 277u);

  AnnotationObjectRef child = encodeAnnotationObject({AnnotationObjectKind::leaf, ns, {}, {}}).ref;
  std::vector<AnnotationObjectRef> many(128, child);
  // 262144 less the fixed 277 bytes is 261867, and each child takes 69: kind 1, length 4, digest
  // 64. This leaves 253035 for the payload, and one byte more is too much.
  Bytes largest(261867 - 69 * 128);
  EXPECT_EQ(encodeAnnotationObject({AnnotationObjectKind::node, ns, many, largest}).bytes.size(), 262144u);
  largest.push_back(0);
  EXPECT_EQ(errorOf([&] {
              encodeAnnotationObject({AnnotationObjectKind::node, ns, many, largest});
            }),
            "Split annotation content into bounded objects");

  // Well formed in length and digest, so that as a child it is refused for its kind alone.
  AnnotationObjectRef root{AnnotationObjectKind::documentRoot, 300, std::string(64, 'd')};
  struct Case {
    AnnotationObject object;
    const char* message;
  } cases[] = {
      {{AnnotationObjectKind::leaf, ns, {child}, {}}, "Invalid annotation object metadata"},
      {{static_cast<AnnotationObjectKind>(4), ns, {}, {}}, "Invalid annotation object metadata"},
      {{AnnotationObjectKind::leaf, testNamespace('A'), {}, {}}, "Invalid annotation object metadata"},
      {{AnnotationObjectKind::node, ns, std::vector<AnnotationObjectRef>(129, child), {}},
       "Invalid annotation object metadata"},
      {{AnnotationObjectKind::node, ns, {root}, {}}, "Invalid annotation object child"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf([&] { encodeAnnotationObject(c.object); }), c.message);
  EXPECT_NO_THROW(encodeAnnotationObject({AnnotationObjectKind::node, ns, {}, {}}));
  // The same child may appear twice.
  EXPECT_NO_THROW(encodeAnnotationObject({AnnotationObjectKind::documentRoot, ns, {child, child}, {}}));

  // A length has to lie from 277, an empty object, to 262144, and a digest has to be 64 lower-case
  // hex digits.
  for (auto [length, digest, valid] : {std::tuple{276u, std::string(64, 'a'), false},
                                       {262145u, std::string(64, 'a'), false},
                                       {277u, std::string(63, 'a'), false},
                                       {277u, std::string(64, 'A'), false},
                                       {262144u, std::string(64, 'f'), true}}) {
    EXPECT_EQ(validAnnotationObjectRef({AnnotationObjectKind::leaf, length, digest}), valid) << length << digest;
  }
}

// Rewrites an object's trailer and returns the reference of the changed bytes, as a forger would.
AnnotationObjectRef reseal(Bytes& bytes, AnnotationObjectKind kind) {
  std::size_t body = bytes.size() - 64;
  std::string trailer = hexSha256(ByteSpan(bytes).first(body));
  // The trailer has to be in place before the reference is made, since the digest there covers the
  // whole object, trailer included.
  std::copy(trailer.begin(), trailer.end(), bytes.begin() + static_cast<std::ptrdiff_t>(body));
  return {kind, static_cast<std::uint32_t>(bytes.size()), hexSha256(bytes)};
}

TEST(AnnotationObjectFormat, DecodingRefusesForgedObjectsWhoseHashesAreRight) {
  AnnotationNamespace ns = testNamespace();
  AnnotationObjectRef leaf = encodeAnnotationObject({AnnotationObjectKind::leaf, ns, {}, {1, 2, 3}}).ref;
  EncodedAnnotationObject node = encodeAnnotationObject({AnnotationObjectKind::node, ns, {leaf}, {9, 9}});
  EXPECT_EQ(decodeAnnotationObject(node.bytes, node.ref, ns).children.at(0), leaf);

  // A changed payload byte: under the old reference the address fails; under its own, the trailer.
  Bytes flipped = node.bytes;
  // The last payload byte, right before the 64 bytes of the trailer.
  flipped[flipped.size() - 65] ^= 1;
  EXPECT_EQ(errorOf([&] { decodeAnnotationObject(flipped, node.ref, ns); }), "Annotation object address mismatch");
  // A new address over the changed bytes while the trailer is left as it was, so decoding gets
  // past the address check and stops at the trailer.
  AnnotationObjectRef flippedRef{AnnotationObjectKind::node, node.ref.length, hexSha256(flipped)};
  EXPECT_EQ(errorOf([&] { decodeAnnotationObject(flipped, flippedRef, ns); }), "Annotation object checksum mismatch");

  // Offsets into the encoded node: version at 8, kind at 12, child count at 205, payload length at
  // 209, then the one child with its kind at 213, length at 214 and digest at 218. The payload has
  // two bytes, so a length of 1 leaves one over.
  struct Forgery {
    const char* what;
    std::function<void(Bytes&)> edit;
    // The kind put in the reference. It matches the object's own except where their difference is
    // the point.
    AnnotationObjectKind kind;
    const char* message;
  } forgeries[] = {
      {"version 2", [](Bytes& b) { b[8] = 2; }, AnnotationObjectKind::node, "Unsupported annotation object format"},
      {"magic", [](Bytes& b) { b[0] = 'X'; }, AnnotationObjectKind::node, "Unsupported annotation object format"},
      {"kind says leaf", [](Bytes& b) { b[12] = 1; }, AnnotationObjectKind::leaf, "Invalid annotation object metadata"},
      {"kind differs from the reference", [](Bytes&) {}, AnnotationObjectKind::documentRoot,
       "Annotation object namespace mismatch"},
      {"child of kind 3", [](Bytes& b) { b[213] = 3; }, AnnotationObjectKind::node, "Invalid annotation object child"},
      {"upper-case child digest", [](Bytes& b) { b[218] = 'F'; }, AnnotationObjectKind::node,
       "Invalid annotation object child"},
      {"child count and payload disagree", [](Bytes& b) { b[209] = 1; }, AnnotationObjectKind::node,
       "Invalid annotation object lengths"},
      {"child count above 128", [](Bytes& b) { b[205] = 129; }, AnnotationObjectKind::node,
       "Invalid annotation object lengths"},
  };
  for (const Forgery& forgery : forgeries) {
    Bytes bytes = node.bytes;
    forgery.edit(bytes);
    AnnotationObjectRef ref = reseal(bytes, forgery.kind);
    EXPECT_EQ(errorOf([&] { decodeAnnotationObject(bytes, ref, ns); }), forgery.message) << forgery.what;
  }
  // The bytes and the reference are genuine here; only the namespace asked for is another.
  EXPECT_EQ(errorOf([&] { decodeAnnotationObject(node.bytes, node.ref, testNamespace('e')); }),
            "Annotation object namespace mismatch");

  ValidatedAnnotationObject validated{node.ref, decodeAnnotationObject(node.bytes, node.ref, ns)};
  AnnotationObjectRef other = node.ref;
  other.length += 1;
  // A validated object is given out only for the reference it was validated under, and here the
  // length is off by one.
  EXPECT_EQ(errorOf([&] { std::move(validated).release(other, ns); }), "Validated annotation identity changed");
}

// `count` is passed apart from the objects, so a frame can claim more or fewer than it holds. The
// header takes 12 bytes, and each object follows its 69-byte reference.
Bytes batchOf(const std::vector<EncodedAnnotationObject>& objects, std::uint32_t count) {
  Expected e;
  e.text("TLVOWRT1");
  e.le(count, 4);
  for (const EncodedAnnotationObject& object : objects) {
    e.le(static_cast<std::uint8_t>(object.ref.kind), 1);
    e.le(object.ref.length, 4);
    e.text(object.ref.digest);
    e.raw(object.bytes);
  }
  return e.bytes;
}

TEST(AnnotationObjectFormat, WriteBatchFrames) {
  AnnotationNamespace ns = testNamespace();
  EncodedAnnotationObject a = encodeAnnotationObject({AnnotationObjectKind::leaf, ns, {}, {1}});
  EncodedAnnotationObject b = encodeAnnotationObject({AnnotationObjectKind::node, ns, {a.ref}, {}});
  auto writes = decodeAnnotationWriteBatch(batchOf({a, b}, 2));
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].ref, b.ref);
  EXPECT_EQ(writes[1].bytes, b.bytes);

  Bytes trailing = batchOf({a}, 1);
  trailing.push_back(0);
  // Two objects of 262144 bytes add up to exactly the batch limit.
  EncodedAnnotationObject big1 = encodeAnnotationObject({AnnotationObjectKind::leaf, ns, {}, Bytes(261867, 1)});
  EncodedAnnotationObject big2 = encodeAnnotationObject({AnnotationObjectKind::leaf, ns, {}, Bytes(261867, 2)});
  EXPECT_EQ(decodeAnnotationWriteBatch(batchOf({big1, big2}, 2)).size(), 2u);
  // At 278 bytes it is nearly the smallest object there is, yet the two big ones leave no room for
  // it. The headers and references of the frame do not count toward the limit, or those two would
  // not fit either.
  EncodedAnnotationObject big3 = encodeAnnotationObject({AnnotationObjectKind::leaf, ns, {}, Bytes(1, 3)});
  // A count of 1 with nothing behind it ends before the first reference, and 11 bytes are one
  // short of the header.
  struct Case {
    Bytes bytes;
    const char* message;
  } cases[] = {
      {batchOf({}, 1), "Truncated annotation batch reference"},
      {batchOf({}, 0), "Invalid annotation batch count"},
      {batchOf({}, 65), "Invalid annotation batch count"},
      {Bytes(11, 0), "Invalid annotation batch frame"},
      {trailing, "Unexpected annotation batch trailing bytes"},
      {batchOf({big1, big2, big3}, 3), "Invalid annotation batch object length"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf([&] { decodeAnnotationWriteBatch(c.bytes); }), c.message);
  Bytes cut = batchOf({a}, 1);
  // The reference now promises one byte more than the frame still has.
  cut.pop_back();
  EXPECT_EQ(errorOf([&] { decodeAnnotationWriteBatch(cut); }), "Invalid annotation batch object length");
}

}  // namespace
}  // namespace tolvo_pdf::store_test
