/*
 * Exercises annotation transactions from begin through edits, savepoints and rollback to prepare
 * and commit, over the in-memory store. Each test gets a fresh store, object layer and document,
 * so it starts with no published root. Expected results come from a plain map, from exact error
 * messages, and from the store's size and read counter. Roots that the normal path would not write
 * are staged directly, to test how the document judges them.
 */
#include <map>
#include <random>

#include "StoreTestSupport.h"
#include "core/store/AnnotationDocument.h"

namespace tolvo_pdf::store_test {
namespace {

class AnnotationTransactionTest : public testing::Test {
 protected:
  // Stages a small leaf object whose payload is `n`, so different numbers give different
  // references to use as entry values.
  AnnotationObjectRef value(std::uint32_t n) {
    ByteWriter payload;
    payload.u32(n);
    return objects_.stage(AnnotationObjectKind::leaf, payload.data(), {});
  }
  // A root object staged directly, with the given payload bytes.
  AnnotationObjectRef forgeRoot(Bytes payload) {
    return objects_.stage(AnnotationObjectKind::documentRoot, payload, {});
  }
  // Builds a root payload field by field, with valid defaults apart from the arguments.
  // `forgeRoot` stages it without children, so such a root has no index.
  static Bytes rootPayload(std::uint64_t generation, std::uint8_t floor, std::uint8_t reserved = 0) {
    ByteWriter out;
    out.bytes("TLVODOC1");
    out.u64(generation);
    out.u8(floor);
    out.u8(reserved);
    out.u8(0);
    out.u8(0);
    return out.take();
  }

  // Declaration order matters: each member below is built from the ones above it and must be
  // destroyed before them.
  AnnotationNamespace ns_ = testNamespace();
  MemoryStore store_{ns_};
  AnnotationObjects objects_{store_, ns_};
  AnnotationDocument document_{objects_};
};

using Model = std::map<AnnotationKey, AnnotationObjectRef>;

// Random edits, savepoints and rollbacks in both modes, checked against a map that keeps a copy per savepoint.
TEST_F(AnnotationTransactionTest, SavepointsAgreeWithAModel) {
  std::vector<AnnotationObjectRef> values;
  for (std::uint32_t i = 0; i < 8; ++i) values.push_back(value(i));
  for (bool migration : {false, true}) {
    // A fixed seed per mode replays the same sequence on every run, so a failing step number can
    // be reproduced.
    std::mt19937 random(migration ? 11 : 5);
    AnnotationTransaction transaction = migration ? document_.beginInitialMigration() : document_.begin(std::nullopt);
    Model model;
    std::vector<std::pair<AnnotationTransaction::Savepoint, Model>> savepoints;
    for (int step = 0; step < 1500; ++step) {
      // Only 40 keys over 1500 steps, so puts often overwrite and erases often hit a present key.
      // The key is drawn even for steps that do not use it.
      AnnotationKey key = testKey(static_cast<std::uint8_t>(random() % 40));
      // Out of eight draws, three put, two erase, one takes a savepoint, one rolls back and one
      // (the default, 7) looks a key up.
      switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
          const AnnotationObjectRef& v = values[random() % values.size()];
          transaction.put({key, v});
          model[key] = v;
          break;
        }
        case 3:
        case 4:
          transaction.erase(key);
          model.erase(key);
          break;
        case 5: savepoints.emplace_back(transaction.savepoint(), model); break;
        case 6:
          if (!savepoints.empty()) {
            // Normal mode restores any savepoint; in migration mode the later ones are stale afterwards.
            std::size_t pick = random() % savepoints.size();
            transaction.rollback(savepoints[pick].first);
            model = savepoints[pick].second;
            // The picked savepoint itself stays valid and may be picked again: with five held and
            // pick 2, the first three remain.
            if (migration) savepoints.resize(pick + 1);
          }
          break;
        default: {
          auto found = transaction.find(key);
          auto expected = model.find(key);
          ASSERT_EQ(found.has_value(), expected != model.end()) << "step " << step;
          if (found) {
            ASSERT_EQ(*found, expected->second);
          }
        }
      }
    }
    // Prepared but never committed, so the document still has no head when the second mode begins.
    // The lookups below go through the document and the prepared checkpoint rather than the
    // transaction, and cover absent keys as well as present ones.
    AnnotationCheckpoint prepared = transaction.prepare();
    for (std::uint8_t n = 0; n < 40; ++n) {
      auto found = document_.find(prepared, testKey(n));
      auto expected = model.find(testKey(n));
      ASSERT_EQ(found.has_value(), expected != model.end());
      if (found) {
        EXPECT_EQ(*found, expected->second);
      }
    }
  }
}

TEST_F(AnnotationTransactionTest, StaleMigrationSavepointsAreRefused) {
  // `s1` is taken after one put. Rolling back to it must undo both the overwrite and the erase,
  // bringing `a` back.
  AnnotationObjectRef a = value(1), b = value(2), c = value(3);
  AnnotationTransaction t = document_.beginInitialMigration();
  auto s0 = t.savepoint();
  t.put({testKey(1), a});
  auto s1 = t.savepoint();
  t.put({testKey(1), b});
  t.erase(testKey(1));
  t.rollback(s1);
  EXPECT_EQ(t.find(testKey(1)), a);
  // Going back to `s0` removes the put that `s1` was taken after, which makes `s1` stale.
  t.rollback(s0);
  EXPECT_EQ(errorOf([&] { t.rollback(s1); }), "Invalid migration command savepoint");
  // One change is recorded again, as many as when `s1` was taken, but it is a different change.
  // The refusal must therefore not rest on the number of changes alone.
  t.put({testKey(2), c});
  EXPECT_EQ(errorOf([&] { t.rollback(s1); }), "Invalid migration command savepoint");
  std::size_t before = store_.size();
  t.erase(testKey(9));
  auto s2 = t.savepoint();
  EXPECT_EQ(s2.migration->changes, 1u) << "erasing an absent key records nothing";
  EXPECT_EQ(store_.size(), before) << "migration stages nothing before prepare";
  // Commit works without a separate call to prepare. Once it has published, the document has a
  // head, so a second migration is refused.
  AnnotationCommit commit = t.commit();
  EXPECT_EQ(commit.outcome, AnnotationPublishOutcome::published);
  EXPECT_EQ(commit.checkpoint.generation, 1u);
  EXPECT_EQ(document_.find(document_.checkpoint(), testKey(2)), c);
  EXPECT_EQ(errorOf([&] { document_.beginInitialMigration(); }), "Annotation migration requires an empty document");
}

TEST_F(AnnotationTransactionTest, CheckpointsGenerationsAndReaderFloor) {
  // With no head, the checkpoint is still usable: generation 0, no roots and the lowest reader
  // floor.
  AnnotationCheckpoint empty = document_.checkpoint();
  EXPECT_EQ(empty.generation, 0u);
  EXPECT_FALSE(empty.root || empty.indexRoot);
  EXPECT_EQ(empty.readerFloor, 1u);

  AnnotationTransaction unchanged = document_.begin(std::nullopt);
  std::size_t before = store_.size();
  AnnotationCommit nothing = unchanged.commit();
  EXPECT_EQ(nothing.outcome, AnnotationPublishOutcome::alreadyCurrent);
  EXPECT_EQ(store_.size(), before) << "an unchanged transaction stages no root";

  // Asking for the floor already reached is allowed, but from 2 neither a step down to 1 nor a
  // step up to 3 is.
  AnnotationTransaction floor = document_.begin(std::nullopt);
  auto beforeRaise = floor.savepoint();
  floor.requireReaderFloor(2);
  floor.requireReaderFloor(2);
  EXPECT_EQ(errorOf([&] { floor.requireReaderFloor(1); }), "Invalid annotation reader floor transition");
  EXPECT_EQ(errorOf([&] { floor.requireReaderFloor(3); }), "Invalid annotation reader floor transition");
  // Rolling back past the raise and raising again must still publish floor 2. No entry was put, so
  // the published root has no index root.
  floor.rollback(beforeRaise);
  floor.requireReaderFloor(2);
  AnnotationCommit raised = floor.commit();
  EXPECT_EQ(raised.outcome, AnnotationPublishOutcome::published);
  EXPECT_EQ(raised.checkpoint.generation, 1u);
  EXPECT_EQ(raised.checkpoint.readerFloor, 2u);
  EXPECT_FALSE(raised.checkpoint.indexRoot);
  // The transaction's own root is now the head, so committing again changes nothing, while further
  // edits are refused.
  EXPECT_EQ(floor.commit().outcome, AnnotationPublishOutcome::alreadyCurrent);
  EXPECT_EQ(errorOf([&] { floor.put({testKey(1), value(1)}); }), "Annotation command is already prepared or moved");

  // `begin` takes the root the caller believes is current; "no root" stopped being true with the
  // commit above.
  EXPECT_EQ(errorOf([&] { document_.begin(std::nullopt); }), "Annotation document changed before command began");
  // A savepoint taken before the move must work on the object moved to. The object moved from
  // refuses both reads and edits, each with its own message.
  AnnotationTransaction moved = document_.begin(raised.checkpoint.root);
  auto early = moved.savepoint();
  AnnotationTransaction target = std::move(moved);
  EXPECT_EQ(errorOf([&] { moved.find(testKey(1)); }), "Annotation command was moved");
  EXPECT_EQ(errorOf([&] { moved.put({testKey(1), value(1)}); }), "Annotation command is already prepared or moved");
  target.put({testKey(1), value(1)});
  target.rollback(early);
  EXPECT_FALSE(target.find(testKey(1)));

  // This store has the same namespace as the first, so the refusal depends on the store and not on
  // the namespace.
  MemoryStore otherStore(ns_);
  AnnotationObjects otherObjects(otherStore, ns_);
  AnnotationTransaction foreign = AnnotationDocument(otherObjects).begin(std::nullopt);
  EXPECT_EQ(errorOf([&] { target = std::move(foreign); }), "Cannot move commands between annotation stores");
}

TEST_F(AnnotationTransactionTest, OfTwoWritersOneGetsTheConflict) {
  AnnotationObjectRef a = value(1), b = value(2);
  // Both begin while there is no head, so each expects none; the first commit sets one and the
  // second then finds its expectation broken.
  AnnotationTransaction first = document_.begin(std::nullopt);
  AnnotationTransaction second = document_.begin(std::nullopt);
  first.put({testKey(1), a});
  second.put({testKey(1), b});
  AnnotationCommit won = first.commit();
  AnnotationCommit lost = second.commit();
  EXPECT_EQ(won.outcome, AnnotationPublishOutcome::published);
  EXPECT_EQ(lost.outcome, AnnotationPublishOutcome::conflict);
  EXPECT_TRUE(second.prepared()) << "the loser stays prepared for its caller";
  EXPECT_EQ(document_.checkpoint().root, won.checkpoint.root);
  EXPECT_EQ(document_.find(document_.checkpoint(), testKey(1)), a);

  // Both start from the same head. The empty commit below leaves that head in place, so only
  // `mover` makes them out of date.
  AnnotationTransaction stale = document_.begin(won.checkpoint.root);
  AnnotationTransaction idle = document_.begin(won.checkpoint.root);
  stale.put({testKey(2), b});
  document_.begin(won.checkpoint.root).commit();  // unchanged: no move
  AnnotationTransaction mover = document_.begin(won.checkpoint.root);
  mover.put({testKey(3), b});
  ASSERT_EQ(mover.commit().outcome, AnnotationPublishOutcome::published);
  EXPECT_EQ(stale.commit().outcome, AnnotationPublishOutcome::conflict);
  // Even with nothing to write, commit compares its base with the head: `alreadyCurrent` would
  // wrongly tell the caller that the base still stands.
  EXPECT_EQ(idle.commit().outcome, AnnotationPublishOutcome::conflict) << "an empty commit on a moved head";
}

TEST_F(AnnotationTransactionTest, RootFormatAndCandidates) {
  // Each payload breaks one rule of the root format: a trailing byte, floor 3, a nonzero reserved
  // byte, generation 0. The wrong length is reported differently from an unacceptable field.
  struct Case {
    Bytes payload;
    const char* message;
  } cases[] = {
      {[] {
         Bytes p = rootPayload(1, 1);
         p.push_back(0);
         return p;
       }(),
       "Unsupported annotation document root"},
      {rootPayload(1, 3), "Unsupported annotation document version"},
      {rootPayload(1, 1, 1), "Unsupported annotation document version"},
      {rootPayload(0, 1), "Unsupported annotation document version"},
  };
  // The forged roots are properly staged objects, so the refusal must come from their content.
  for (const Case& c : cases) EXPECT_EQ(errorOf([&] { document_.inspect(forgeRoot(c.payload)); }), c.message);

  AnnotationTransaction high = document_.begin(std::nullopt);
  high.put({testKey(1), value(1)});
  high.requireReaderFloor(2);
  AnnotationCommit head = high.commit();
  // Generation 5 is well ahead of the head's 1, yet the candidate is refused because its floor of
  // 1 is below the head's 2.
  AnnotationObjectRef floorOne = forgeRoot(rootPayload(5, 1));
  EXPECT_EQ(errorOf([&] { document_.beginCandidate(head.checkpoint.root, floorOne); }),
            "Cannot downgrade a prepared annotation candidate");

  AnnotationTransaction raise = document_.begin(head.checkpoint.root);
  raise.put({testKey(3), value(3)});
  raise.requireReaderFloor(2);
  // Prepare builds the root without moving the head. A second transaction can then adopt that root
  // by reference and publish it, keeping its index root and taking the generation after the
  // head's.
  AnnotationCheckpoint candidate = raise.prepare();
  AnnotationTransaction adopted = document_.beginCandidate(head.checkpoint.root, *candidate.root);
  AnnotationCommit result = adopted.commit();
  EXPECT_EQ(result.outcome, AnnotationPublishOutcome::published);
  EXPECT_EQ(result.checkpoint.generation, head.checkpoint.generation + 1);
  EXPECT_EQ(result.checkpoint.indexRoot, candidate.indexRoot);
}

// A save asks for its head's root several times over (the head, the capture's base, the transaction's base): the
// store is not asked again for a root that the commit read back. A root that was only staged, in an opening batch
// that ended unpublished, is never served.
TEST_F(AnnotationTransactionTest, HeadRootIsReadOnceAndAnUnstoredRootIsNotServed) {
  AnnotationTransaction first = document_.begin(std::nullopt);
  first.put({testKey(1), value(1)});
  const AnnotationCheckpoint head = first.commit().checkpoint;
  // Taken after the commit, so reads made while publishing are not counted.
  const std::size_t before = store_.reads;
  for (int save = 0; save < 3; ++save) {
    EXPECT_EQ(document_.checkpoint().root, head.root);
    EXPECT_EQ(document_.inspect(*head.root).indexRoot, head.indexRoot);
    EXPECT_EQ(document_.begin(head.root).commit().outcome, AnnotationPublishOutcome::alreadyCurrent);
  }
  EXPECT_EQ(store_.reads - before, 0u);

  AnnotationObjectRef dropped;
  {
    // Inside the batch the staged root can be inspected. Leaving the scope drops it, and the later
    // message is the store's own, which shows that the lookup went through to the store instead of
    // being answered from memory.
    AnnotationObjects::OpeningBatch batch(objects_);
    dropped = forgeRoot(rootPayload(9, 1));
    EXPECT_EQ(document_.inspect(dropped).generation, 9u);
  }
  EXPECT_EQ(errorOf([&] { document_.inspect(dropped); }), "Annotation object is missing");
  EXPECT_EQ(document_.checkpoint().root, head.root);
}

}  // namespace
}  // namespace tolvo_pdf::store_test
