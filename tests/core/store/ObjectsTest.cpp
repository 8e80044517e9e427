/*
 * Checks AnnotationObjects against an in-memory store: staging, reading and viewing objects,
 * buffering them in an opening batch, flushing, publishing a root and importing ready-made
 * objects. An object is named by its kind, length and digest, and must name children that are
 * already known, so the tests build from leaves up to a root. Outside an opening batch, staged
 * objects go to the store at once; inside one they wait in a buffer until a flush, a publish or a
 * full buffer writes them. The tests see this through the store's counters and logs (`reads`,
 * `batches`, `casCalls`, `size`), so an extra or reordered store call breaks them. Refusals are
 * compared by their exact message text.
 */
#include <cstring>

#include "StoreTestSupport.h"
#include "core/store/AnnotationObjects.h"

namespace tolvo_pdf::store_test {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Builds a minimal root payload of 8 + 8 + 4 = 20 bytes. The generation is part of the hashed
// content, so two roots with equal children still get different references, which the publish
// tests rely on to have two heads to swap.
AnnotationObjectRef stageRoot(AnnotationObjects& objects, std::vector<AnnotationObjectRef> children, int generation) {
  ByteWriter payload;
  payload.bytes("TLVODOC1");
  payload.u64(static_cast<std::uint64_t>(generation));
  payload.u8(1);
  payload.u8(0);
  payload.u8(0);
  payload.u8(0);
  return objects.stage(AnnotationObjectKind::documentRoot, payload.data(), children);
}

class AnnotationObjectsTest : public testing::Test {
 protected:
  // Declaration order matters: `store_` and `objects_` are both initialised from `ns_`, and
  // `objects_` from `store_`. Every test gets its own fixture, so counters start fresh.
  AnnotationNamespace ns_ = testNamespace();
  MemoryStore store_{ns_};
  AnnotationObjects objects_{store_, ns_};
};

TEST_F(AnnotationObjectsTest, DirectStagingChecksChildrenAndBounds) {
  // One byte less in `source` is enough for the constructor to refuse the namespace, before any
  // object is handled.
  AnnotationNamespace bad = ns_;
  bad.source.pop_back();
  EXPECT_EQ(errorOf([&] { AnnotationObjects(store_, bad); }), "Invalid annotation storage namespace");

  // 262145 is one byte more than 256 KiB. The caller has to split such content, as staging does
  // not do it.
  EXPECT_EQ(errorOf([&] { objects_.stage(AnnotationObjectKind::leaf, Bytes(262145), {}); }),
            "Split annotation content into bounded objects");
  // Encoding computes a well-formed reference but stores nothing, so the child is correct in form
  // and still unknown to the store.
  AnnotationObjectRef ghost = encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("ghost")}).ref;
  EXPECT_EQ(errorOf([&] { objects_.stage(AnnotationObjectKind::node, {}, std::vector{ghost}); }),
            "Unverified annotation dependency");
  // The refused calls above left nothing behind, not even a partial write.
  EXPECT_EQ(store_.size(), 0u);

  AnnotationObjectRef a = objects_.stage(AnnotationObjectKind::leaf, bytesOf("a"), {});
  // The reference follows from the content, so staging the same leaf twice gives the same
  // reference and is not an error.
  EXPECT_EQ(objects_.stage(AnnotationObjectKind::leaf, bytesOf("a"), {}), a);
  AnnotationObjectRef b = objects_.stage(AnnotationObjectKind::node, {}, std::vector{a});
  EXPECT_EQ(objects_.read(b).children, std::vector{a});
  // Outside a batch every read goes to the store again.
  std::size_t before = store_.reads;
  objects_.read(a);
  objects_.read(a);
  EXPECT_EQ(store_.reads, before + 2);
  AnnotationObjectView shown = objects_.view(b);
  EXPECT_EQ(store_.reads, before + 3) << "a view reads as `read` does";
  EXPECT_EQ(shown.kind, AnnotationObjectKind::node);
  EXPECT_EQ(std::vector(shown.children.begin(), shown.children.end()), std::vector{a});
  // Kind and digest are those of `a`; the length of 10 alone gets the reference refused.
  EXPECT_EQ(errorOf([&] {
              objects_.read({AnnotationObjectKind::leaf, 10, a.digest});
            }),
            "Invalid annotation object reference");
}

TEST_F(AnnotationObjectsTest, ChildrenWrittenOrReadBackHereAreNotReadAgain) {
  AnnotationObjectRef written = objects_.stage(AnnotationObjectKind::leaf, bytesOf("written"), {});
  // Encoded and planted straight into the store, past `objects_`, which therefore has no knowledge
  // of it yet.
  EncodedAnnotationObject planted = encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("planted")});
  store_.plant(planted.ref, planted.bytes);
  EncodedAnnotationObject other = encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("others")});
  // The bytes stored here belong to the other object, so reading them back cannot match the
  // reference they are filed under.
  store_.plant(other.ref, planted.bytes);

  std::size_t before = store_.reads;
  objects_.stage(AnnotationObjectKind::node, bytesOf("one"), std::vector{written});
  EXPECT_EQ(store_.reads, before) << "an object these objects wrote is known to be stored";
  objects_.stage(AnnotationObjectKind::node, bytesOf("two"), std::vector{planted.ref});
  EXPECT_EQ(store_.reads, before + 1) << "an object met for the first time is read";
  {
    AnnotationObjects::OpeningBatch batch(objects_);
    // `planted` was checked while staging "two", outside any batch. That knowledge belongs to
    // `objects_` and not to a batch, so neither this stage nor the flush reads it again.
    AnnotationObjectRef parent = objects_.stage(AnnotationObjectKind::node, bytesOf("three"), std::vector{planted.ref});
    objects_.flush(parent);
  }
  EXPECT_EQ(store_.reads, before + 1) << "nor again in a later batch";
  // A damaged child that was never read back still fails where it is first referred to.
  EXPECT_THROW(objects_.stage(AnnotationObjectKind::node, {}, std::vector{other.ref}), Error);
}

TEST_F(AnnotationObjectsTest, OpeningBatchWritesOnlyWhatThePublishedRootReachesChildrenFirst) {
  AnnotationObjectRef a, b, c, root;
  {
    AnnotationObjects::OpeningBatch batch(objects_);
    // The objects allow one open batch at a time; the failed second one leaves the first working,
    // as the staging below shows.
    EXPECT_EQ(errorOf([&] { AnnotationObjects::OpeningBatch second(objects_); }),
              "Annotation opening batch is already active");
    a = objects_.stage(AnnotationObjectKind::leaf, bytesOf("a"), {});
    b = objects_.stage(AnnotationObjectKind::node, bytesOf("b"), std::vector{a});
    // Nothing refers to `c`, so it is buffered like the others but lies outside what the root
    // reaches.
    c = objects_.stage(AnnotationObjectKind::leaf, bytesOf("c"), {});
    EXPECT_TRUE(objects_.buffered(c));
    EXPECT_EQ(store_.size(), 0u) << "nothing reaches the store before a flush or publish";
    root = stageRoot(objects_, {b}, 1);
    EXPECT_EQ(objects_.publish(std::nullopt, root), AnnotationPublishOutcome::published);
    ASSERT_EQ(store_.batches.size(), 1u);
    // Root refers to `b` and `b` to `a`, so the order is a, b, root: whoever reads the store part
    // way through never meets a parent whose child is absent.
    EXPECT_EQ(store_.batches[0], (std::vector{a, b, root}));
    EXPECT_EQ(errorOf([&] { objects_.importBatch(std::vector<AnnotationVerifiedWrite>{}); }),
              "Invalid annotation import batch");
    // A reference with the digest of `a` but another length is reported as an error, not answered
    // with a plain false.
    AnnotationObjectRef changed = a;
    changed.length += 1;
    EXPECT_EQ(errorOf([&] { objects_.buffered(changed); }), "Buffered annotation reference changed");
  }
  EXPECT_FALSE(store_.isVerified(c)) << "an unreached object is dropped with the batch";
  // `buffered` speaks of the open batch only. `a` is in the store by now, yet no longer in a
  // buffer.
  EXPECT_FALSE(objects_.buffered(a));
  AnnotationObjects::OpeningBatch again(objects_);
  // Reading twice in a batch asks the store once.
  std::size_t before = store_.reads;
  objects_.read(b);
  objects_.read(b);
  EXPECT_EQ(store_.reads, before + 1);
  // A view remembers what it fetched as a read does, and serves from what a read remembered.
  ByteSpan shown = objects_.view(b).payload;
  EXPECT_EQ(Bytes(shown.begin(), shown.end()), bytesOf("b"));
  EXPECT_EQ(objects_.view(a).children.size(), 0u);
  EXPECT_EQ(objects_.read(a).payload, bytesOf("a"));
  // One read for `b` and one for `a`; the repeated read and the views of `b`, and the read of `a`
  // after its view, cost nothing.
  EXPECT_EQ(store_.reads, before + 2);
  AnnotationObjectRef longer = b;
  longer.length += 1;
  EXPECT_EQ(errorOf([&] { objects_.view(longer); }), "Buffered annotation reference changed");
}

TEST_F(AnnotationObjectsTest, ObjectsViewedOnceAreReadAgainAsTheyWere) {
  const AnnotationObjectRef a = objects_.stage(AnnotationObjectKind::leaf, bytesOf("a"), {});
  const AnnotationObjectRef b = objects_.stage(AnnotationObjectKind::node, bytesOf("b"), std::vector{a});
  // Read before the batch opens, as the reference copy for what the later reads return.
  const AnnotationObject stored = objects_.read(b);
  AnnotationObjects::OpeningBatch batch(objects_);
  const std::size_t before = store_.reads;
  auto payloadOf = [](const AnnotationObjectView& view) { return Bytes(view.payload.begin(), view.payload.end()); };
  EXPECT_EQ(payloadOf(objects_.view(b, AnnotationViewUse::once)), bytesOf("b"));
  // A one-time view still makes the object an entry of the buffer, even though its content is kept
  // only until another view replaces it.
  EXPECT_TRUE(objects_.buffered(b));
  // Viewed again at once, as a blob's chunk is a piece at a time, it is shown from what was read.
  AnnotationObjectView again = objects_.view(b, AnnotationViewUse::once);
  EXPECT_EQ(payloadOf(again), bytesOf("b"));
  ASSERT_EQ(again.children.size(), 1u);
  EXPECT_EQ(again.children[0], a);
  EXPECT_EQ(store_.reads, before + 1);
  // After another view, the buffer does not hold it: it is read from the store and gives the same object.
  objects_.view(a, AnnotationViewUse::once);
  const AnnotationObject reread = objects_.read(b);
  EXPECT_EQ(reread.payload, stored.payload);
  EXPECT_EQ(reread.children, stored.children);
  AnnotationObjectView later = objects_.view(b);
  EXPECT_EQ(payloadOf(later), bytesOf("b"));
  EXPECT_EQ(std::vector(later.children.begin(), later.children.end()), stored.children);
  // The four reads are the first view of `b`, the view of `a`, the read of `b` and the last view
  // of `b`. A later read does not put the content of an object viewed once back into the buffer,
  // so each one goes to the store.
  EXPECT_EQ(store_.reads, before + 4);
  // It is a durable entry: a flush of a new parent writes only the parent.
  const AnnotationObjectRef parent = objects_.stage(AnnotationObjectKind::node, bytesOf("p"), std::vector{b});
  objects_.flush(parent);
  // `a` and `b` were staged before the batch opened and did not go through a batch write, so this
  // flush is the first one logged.
  ASSERT_EQ(store_.batches.size(), 1u);
  EXPECT_EQ(store_.batches[0], (std::vector{parent}));
  AnnotationObjectRef longer = b;
  longer.length += 1;
  EXPECT_EQ(errorOf([&] { objects_.view(longer, AnnotationViewUse::once); }), "Buffered annotation reference changed");
}

// An object viewed once counts towards the buffer's bounds as a whole one: the buffer is written out and emptied at
// the same object.
TEST_F(AnnotationObjectsTest, ObjectsViewedOnceCountTowardsTheBufferBounds) {
  struct Case {
    const char* name;
    std::size_t payload;
    std::size_t fit;  ///< leaves that fit beside the staged object, whose charge is 256 + its 6 bytes
  };
  // In the first case the entry count fills first: 65535 leaves and the staged object make 65536
  // entries, charged about 17 MB. In the second the charge does: (67108864 - 262) / 200256 gives
  // 335 leaves, which with the staged object come to 67086022, and one more leaf would exceed
  // 67108864.
  for (const Case& c : {Case{"entries", 8, 65535}, Case{"charge", 200000, (67108864 - 262) / (200000 + 256)}}) {
    SCOPED_TRACE(c.name);
    MemoryStore store(ns_);
    AnnotationObjects objects(store, ns_);
    std::vector<AnnotationObjectRef> leaves;
    // Stages one leaf more than fits; that last one is kept for tipping the buffer over.
    for (std::size_t i = 0; i <= c.fit; ++i) {
      Bytes payload(c.payload);
      // Writing the index into the payload makes each leaf distinct. Equal payloads would share
      // one reference and fill a single entry. The payload must hold at least `sizeof i` bytes,
      // which is why the small case uses 8.
      std::memcpy(payload.data(), &i, sizeof i);
      leaves.push_back(objects.stage(AnnotationObjectKind::leaf, payload, {}));
    }
    AnnotationObjects::OpeningBatch batch(objects);
    // The leaves went to the store before the batch opened, so this is the one object whose
    // presence there shows whether the buffer was written out.
    const AnnotationObjectRef staged = objects.stage(AnnotationObjectKind::leaf, bytesOf("staged"), {});
    for (std::size_t i = 0; i < c.fit; ++i) objects.view(leaves[i], AnnotationViewUse::once);
    EXPECT_TRUE(objects.buffered(staged));
    EXPECT_FALSE(store.isVerified(staged));
    objects.view(leaves[c.fit], AnnotationViewUse::once);
    EXPECT_FALSE(objects.buffered(staged));
    EXPECT_TRUE(store.isVerified(staged)) << "the full buffer was written out";
    // The leaf that did not fit is entered after the buffer was emptied, so it is held while the
    // older entries are gone.
    EXPECT_TRUE(objects.buffered(leaves[c.fit]));
  }
}

TEST_F(AnnotationObjectsTest, FlushSplitsBatchesAtCountAndBytes) {
  AnnotationObjects::OpeningBatch batch(objects_);
  std::vector<AnnotationObjectRef> leaves;
  for (int i = 0; i < 65; ++i) {
    leaves.push_back(objects_.stage(AnnotationObjectKind::leaf, bytesOf("leaf " + std::to_string(i)), {}));
  }
  AnnotationObjectRef parent = objects_.stage(AnnotationObjectKind::node, {}, leaves);
  objects_.flush(parent);
  // 65 leaves and their parent are 66 objects. A batch takes 64, so the last leaf and the parent
  // form the second one, children still first.
  ASSERT_EQ(store_.batches.size(), 2u);
  EXPECT_EQ(store_.batches[0].size(), 64u);
  EXPECT_EQ(store_.batches[1], (std::vector{leaves[64], parent}));

  // Two objects that do not fit 524288 bytes together go out in two batches; neither is split.
  AnnotationObjectRef big1 = objects_.stage(AnnotationObjectKind::leaf, Bytes(200000, 1), {});
  AnnotationObjectRef big2 = objects_.stage(AnnotationObjectKind::leaf, Bytes(200000, 2), {});
  AnnotationObjectRef big3 = objects_.stage(AnnotationObjectKind::leaf, Bytes(200000, 3), {});
  AnnotationObjectRef top = objects_.stage(AnnotationObjectKind::node, {}, std::vector{big1, big2, big3});
  store_.batches.clear();
  objects_.flush(top);
  // Two payloads make 400000 bytes and a third would make 600000, so `big3` opens the second
  // batch, where the small `top` still fits.
  ASSERT_EQ(store_.batches.size(), 2u);
  EXPECT_EQ(store_.batches[0], (std::vector{big1, big2}));
  EXPECT_EQ(store_.batches[1], (std::vector{big3, top}));
  store_.batches.clear();
  objects_.flush(top);
  EXPECT_TRUE(store_.batches.empty()) << "durable objects are not written again";
}

TEST_F(AnnotationObjectsTest, PublishOutcomes) {
  AnnotationObjectRef r1 = stageRoot(objects_, {}, 1);
  AnnotationObjectRef r2 = stageRoot(objects_, {}, 2);
  EXPECT_EQ(errorOf([&] { objects_.publish(std::nullopt, objects_.stage(AnnotationObjectKind::leaf, {}, {})); }),
            "Only valid annotation roots can be published");
  // The digest is that of `r1`, but an expected head must itself be a root reference, so the kind
  // `node` is refused before any comparison with the head.
  EXPECT_EQ(errorOf([&] {
              objects_.publish(AnnotationObjectRef{AnnotationObjectKind::node, 300, r1.digest}, r1);
            }),
            "Invalid expected annotation root");
  EXPECT_EQ(objects_.publish(std::nullopt, r1), AnnotationPublishOutcome::published);
  std::size_t cas = store_.casCalls;
  // The expected head is wrong here, as `r1` is already published. A root that is already the head
  // is recognised first, so repeating a publish is harmless and gives no conflict.
  EXPECT_EQ(objects_.publish(std::nullopt, r1), AnnotationPublishOutcome::alreadyCurrent);
  EXPECT_EQ(store_.casCalls, cas) << "no swap for the current head";
  // The caller expects no head while `r1` is there, so `r2` does not replace it.
  EXPECT_EQ(objects_.publish(std::nullopt, r2), AnnotationPublishOutcome::conflict);
  EXPECT_EQ(objects_.publish(r1, r2), AnnotationPublishOutcome::published);
  EXPECT_EQ(objects_.currentRoot(), r2);
}

TEST_F(AnnotationObjectsTest, ImportChecksOrderDuplicatesAndSize) {
  EncodedAnnotationObject child = encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("child")});
  EncodedAnnotationObject parent =
      encodeAnnotationObject({AnnotationObjectKind::node, ns_, {child.ref}, bytesOf("parent")});
  // Children must come earlier in the same list or be stored already. The whole list is refused,
  // so the valid child is not written either.
  std::vector<AnnotationVerifiedWrite> parentFirst = {{parent.ref, parent.bytes}, {child.ref, child.bytes}};
  EXPECT_EQ(errorOf([&] { objects_.importBatch(parentFirst); }), "Annotation import dependencies are incomplete");
  EXPECT_EQ(store_.size(), 0u);

  EncodedAnnotationObject other = encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("other")});
  // Both payloads have 5 bytes, so the second write differs from what its reference names in
  // content and not in size.
  std::vector<AnnotationVerifiedWrite> changed = {{other.ref, other.bytes}, {other.ref, child.bytes}};
  EXPECT_EQ(errorOf([&] { objects_.importBatch(changed); }), "Annotation object address mismatch");

  // The repeated child is accepted, since both writes carry the same bytes for the same reference.
  std::vector<AnnotationVerifiedWrite> ordered = {
      {child.ref, child.bytes}, {child.ref, child.bytes}, {parent.ref, parent.bytes}};
  objects_.importBatch(ordered);
  EXPECT_TRUE(store_.isVerified(parent.ref));
  // The limit counts the writes as given: 65 copies of one stored object are too many, although
  // they name a single object.
  EXPECT_EQ(errorOf([&] {
              objects_.importBatch(std::vector<AnnotationVerifiedWrite>(65, {child.ref, child.bytes}));
            }),
            "Invalid annotation import batch");

  // Reference and bytes agree with each other here; only the namespace written into the object
  // differs from that of `objects_`.
  EncodedAnnotationObject foreign =
      encodeAnnotationObject({AnnotationObjectKind::leaf, testNamespace('e'), {}, bytesOf("x")});
  EXPECT_EQ(errorOf([&] {
              objects_.importBatch(std::vector<AnnotationVerifiedWrite>{{foreign.ref, foreign.bytes}});
            }),
            "Annotation object namespace mismatch");
}

}  // namespace
}  // namespace tolvo_pdf::store_test
