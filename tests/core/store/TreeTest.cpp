/*
 * Checks the persistent key tree, where an edit takes a root reference and returns the root of the
 * result, leaving the old root readable. Random edits are compared with a map, and the in-memory
 * working tree is compared with the tree that stages every edit. Other tests pin the exact node
 * shapes, page limits and error messages. Nodes start with an 8-byte marker and a 4-byte level,
 * followed by 32-byte keys, which is where the byte offsets used here come from.
 */
#include <map>
#include <random>

#include "StoreTestSupport.h"
#include "core/store/AnnotationObjects.h"
#include "core/store/AnnotationTree.h"
#include "core/store/AnnotationWorkingTree.h"

namespace tolvo_pdf::store_test {
namespace {

// The number is written high byte first so that keys sort as their numbers do: 255 ends in 0, 255
// and 256 in 1, 0, so 256 comes later.
AnnotationKey keyOf(std::uint32_t n) {
  AnnotationKey key{};
  key[0] = 1;
  key[1] = static_cast<std::uint8_t>(n >> 24);
  key[2] = static_cast<std::uint8_t>(n >> 16);
  key[3] = static_cast<std::uint8_t>(n >> 8);
  key[4] = static_cast<std::uint8_t>(n);
  key[31] = 0xFF;  // the last byte must not decide order
  return key;
}

using Model = std::map<AnnotationKey, AnnotationObjectRef>;

// The length is tested first, so a short payload gives false instead of being read past its end.
// Key `i` of a node starts at 12 + 32 * `i`.
bool holdsKey(const Bytes& payload, std::size_t offset, const AnnotationKey& key) {
  return payload.size() >= offset + key.size() && std::equal(key.begin(), key.end(), payload.begin() + offset);
}

class AnnotationTreeTest : public testing::Test {
 protected:
  // Stages a leaf object holding `n` low byte first: 258 becomes 2, 1, 0, 0.
  AnnotationObjectRef value(std::uint32_t n) {
    Bytes payload(4);
    for (int i = 0; i < 4; ++i) payload[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    return objects_.stage(AnnotationObjectKind::leaf, payload, {});
  }
  std::uint32_t levelOf(const AnnotationObjectRef& root) {
    return objects_.read(root).payload.at(8);  // the low byte of the level
  }
  // Everything a root holds, read by paged scans.
  Model contents(const std::optional<AnnotationObjectRef>& root) {
    Model out;
    AnnotationKey from{};
    bool after = false;
    for (;;) {
      auto page = tree_.scan(root, from, after);
      for (auto& entry : page) out.emplace(entry.key, entry.ref);
      if (page.size() < 64) return out;
      from = page.back().key;
      after = true;
    }
  }

  AnnotationNamespace ns_ = testNamespace();
  MemoryStore store_{ns_};
  AnnotationObjects objects_{store_, ns_};
  AnnotationTree tree_{objects_};
};

TEST_F(AnnotationTreeTest, AgreesWithAMapThreeLevelsDeepAndKeepsOldRoots) {
  // A batch keeps the thousands of superseded nodes in memory; the tree works the same over the store.
  AnnotationObjects::OpeningBatch batch(objects_);
  std::mt19937 random(7);
  std::vector<AnnotationObjectRef> values;
  for (std::uint32_t i = 0; i < 64; ++i) values.push_back(value(i));
  Model model;
  std::optional<AnnotationObjectRef> root;
  std::vector<std::pair<std::optional<AnnotationObjectRef>, Model>> history;
  std::uint32_t deepest = 0;
  for (int step = 0; step < 9000; ++step) {
    // Draws from 6000 keys with one erase in four, so erases of absent keys occur too and must
    // leave the contents unchanged.
    std::uint32_t n = random() % 6000;
    AnnotationKey key = keyOf(n);
    if (random() % 4 == 0) {
      root = tree_.erase(root, key);
      model.erase(key);
    } else {
      const AnnotationObjectRef& v = values[random() % values.size()];
      root = tree_.put(root, {key, v});
      model[key] = v;
    }
    if (root) deepest = std::max(deepest, levelOf(*root));
    // Keeps six roots, from steps 0 to 7500, each with a copy of the map. They are read back after
    // all later edits to show that none of those edits altered them.
    if (step % 1500 == 0) history.emplace_back(root, model);
    if (step % 97 == 0) {
      AnnotationKey probe = keyOf(random() % 6000);
      auto found = tree_.find(root, probe);
      auto expected = model.find(probe);
      ASSERT_EQ(found.has_value(), expected != model.end());
      if (found) {
        EXPECT_EQ(*found, expected->second);
      }
    }
  }
  // Levels count up from 0 at the leaves, so a root at level 2 stands on three levels.
  EXPECT_EQ(deepest, 2u) << "the tree reached three levels";
  EXPECT_EQ(contents(root), model);
  for (const auto& [oldRoot, oldModel] : history) EXPECT_EQ(contents(oldRoot), oldModel);

  // Erasing everything gives the empty tree.
  for (const auto& [key, ref] : model) root = tree_.erase(root, key);
  // The empty tree is the absence of a root, not a node without entries.
  EXPECT_FALSE(root.has_value());
}

// Edits kept in memory must give the very roots that staging each edit gives, from an empty or a stored start.
TEST_F(AnnotationTreeTest, WorkingTreeGivesTheSameRootsAsEagerEdits) {
  AnnotationObjects::OpeningBatch batch(objects_);
  std::mt19937 random(3);
  std::vector<AnnotationObjectRef> values;
  for (std::uint32_t i = 0; i < 16; ++i) values.push_back(value(i));
  // Both trees receive the same edits in the same order; `eager` stages nodes on each one, while
  // `working` does so when materialized.
  std::optional<AnnotationObjectRef> eager;
  AnnotationWorkingTree working(objects_, std::nullopt);
  for (int step = 0; step < 6000; ++step) {
    // Mostly inserts at first, mostly erases at the end, so that splits and collapses both happen.
    std::uint32_t n = random() % 3000;
    // Two erases in ten before step 4000, eight in ten from then on.
    bool erase = random() % 10 < (step < 4000 ? 2u : 8u);
    if (erase) {
      eager = tree_.erase(eager, keyOf(n));
      working.erase(keyOf(n));
    } else {
      AnnotationTreeEntry entry{keyOf(n), values[random() % values.size()]};
      eager = tree_.put(eager, entry);
      working.put(entry);
    }
    if (step % 500 == 0) {
      // Equal references mean equal node contents all the way down, a stronger check than
      // comparing entries. The restore then drops the nodes held in memory, so the following edits
      // must load what they touch from the stored root.
      ASSERT_EQ(working.materialize(), eager) << "step " << step;
      // Continue from the stored root, as a new transaction would.
      working.restore({eager, nullptr});
    }
    if (step % 37 == 0) {
      // Looks up the key just edited, so both fresh puts and fresh erases are probed before they
      // are materialized.
      EXPECT_EQ(working.find(keyOf(n)), tree_.find(eager, keyOf(n)));
    }
  }
  EXPECT_EQ(working.materialize(), eager);
  EXPECT_EQ(errorOf([&] {
              // This reference was never staged, so the working tree must refuse an entry that
              // points to it.
              working.put({keyOf(1), AnnotationObjectRef{AnnotationObjectKind::leaf, 300, std::string(64, 'e')}});
            }),
            "Unverified annotation dependency");
}

TEST_F(AnnotationTreeTest, SplitsAt65Into32And33AndCollapsesAfterErase) {
  AnnotationObjectRef v = value(1);
  std::optional<AnnotationObjectRef> root;
  // Fills one leaf to its limit of 64; the root is still that leaf, and its children are the
  // values.
  for (std::uint32_t i = 0; i < 64; ++i) root = tree_.put(root, {keyOf(i), v});
  EXPECT_EQ(objects_.read(*root).children.size(), 64u);
  std::size_t stored = store_.size();
  // Putting the value a key already has must give back the same root.
  EXPECT_EQ(tree_.put(root, {keyOf(5), v}), *root);
  EXPECT_EQ(store_.size(), stored) << "an unchanged put stages nothing";

  // The 65th entry splits the leaf into keys 0 to 31 and 32 to 64. The new root at level 1 lists
  // each child under its largest key: 31 at offset 12 and 64 at offset 44.
  AnnotationObjectRef split = tree_.put(root, {keyOf(64), v});
  AnnotationObject top = objects_.read(split);
  ASSERT_EQ(top.children.size(), 2u);
  EXPECT_EQ(top.payload[8], 1);
  EXPECT_EQ(objects_.read(top.children[0]).children.size(), 32u);
  EXPECT_EQ(objects_.read(top.children[1]).children.size(), 33u);
  EXPECT_TRUE(holdsKey(top.payload, 12, keyOf(31)));
  EXPECT_TRUE(holdsKey(top.payload, 44, keyOf(64)));

  // Erasing a leaf's largest key lowers its parent entry; erasing a whole leaf collapses the root into the other.
  std::optional<AnnotationObjectRef> lowered = tree_.erase(split, keyOf(31));
  AnnotationObject afterLower = objects_.read(*lowered);
  EXPECT_TRUE(holdsKey(afterLower.payload, 12, keyOf(30)));
  // Starts again from `split`, which the erase above left intact. Once keys 0 to 31 are gone the
  // root would have a single child, so that child becomes the root, with its reference unchanged.
  std::optional<AnnotationObjectRef> collapsing = split;
  for (std::uint32_t i = 0; i < 32; ++i) collapsing = tree_.erase(collapsing, keyOf(i));
  EXPECT_EQ(*collapsing, top.children[1]);
  // Erasing an absent key returns the same root.
  EXPECT_EQ(tree_.erase(collapsing, keyOf(1000)), collapsing);

  std::vector<AnnotationTreeEntry> entries;
  // A bulk build fills each leaf before starting the next, giving 64 and 1 where single puts gave
  // 32 and 33. The same entries can therefore have different roots, depending on how the tree was
  // made.
  for (std::uint32_t i = 0; i < 65; ++i) entries.push_back({keyOf(i), v});
  AnnotationObject built = objects_.read(*tree_.build(entries));
  EXPECT_EQ(objects_.read(built.children[0]).children.size(), 64u);
  EXPECT_EQ(objects_.read(built.children[1]).children.size(), 1u);
  // A repeated key is refused as well as a descending one: keys must strictly increase.
  entries[3].key = entries[2].key;
  EXPECT_EQ(errorOf([&] { tree_.build(entries); }), "Invalid annotation tree build order");
  EXPECT_FALSE(tree_.build({}).has_value());
}

TEST_F(AnnotationTreeTest, ScanPagesAndBounds) {
  AnnotationObjectRef v = value(1);
  std::optional<AnnotationObjectRef> root;
  // Even keys from 0 to 198, so the odd numbers serve as absent starting points.
  for (std::uint32_t i = 0; i < 100; ++i) root = tree_.put(root, {keyOf(i * 2), v});
  auto first = tree_.scan(root, keyOf(0), false);
  ASSERT_EQ(first.size(), 64u);
  // The first page ends at key 126 (the 64th entry), and `true` excludes that key, so the next
  // page starts at 128 and holds the other 36.
  auto second = tree_.scan(root, first.back().key, true);
  ASSERT_EQ(second.size(), 36u);
  EXPECT_EQ(second.front().key, keyOf(128));
  EXPECT_EQ(tree_.scan(root, keyOf(10), true).front().key, keyOf(12));
  // Key 11 is absent, so even an inclusive scan starts at the next key present.
  EXPECT_EQ(tree_.scan(root, keyOf(11), false).front().key, keyOf(12));
  EXPECT_TRUE(tree_.scan(root, keyOf(1000), false).empty());
}

// A node object staged directly, as a forger with the store's namespace could.
AnnotationObjectRef forgeNode(AnnotationObjects& objects, std::uint32_t level, const std::vector<AnnotationKey>& keys,
                              const std::vector<AnnotationObjectRef>& children, std::size_t extraBytes = 0) {
  // Writes the node layout without checking order, counts or levels, so a caller can break one
  // rule at a time. `extraBytes` appends zeros to make the length wrong.
  ByteWriter payload;
  payload.bytes("TLVOTREE");
  payload.u32(level);
  for (const AnnotationKey& key : keys) payload.bytes(key);
  payload.bytes(Bytes(extraBytes, 0));
  return objects.stage(AnnotationObjectKind::node, payload.data(), children);
}

TEST_F(AnnotationTreeTest, ForgedNodesAreRefused) {
  AnnotationObjectRef v = value(1);
  // A valid leaf whose largest key is 2. The branch cases below depend on that: a parent must list
  // this leaf under 2, so 3 is refused.
  AnnotationObjectRef goodLeaf = forgeNode(objects_, 0, {keyOf(1), keyOf(2)}, {v, v});
  // The 65 keys are in order, so the number of children is the only rule this node breaks.
  std::vector<AnnotationKey> many(65, keyOf(0));
  for (std::uint32_t i = 0; i < 65; ++i) many[i] = keyOf(i);
  struct Case {
    const char* what;
    AnnotationObjectRef root;
    const char* message;
  } cases[] = {
      {"kind 1 root", v, "Invalid annotation tree reference"},
      {"unsorted keys", forgeNode(objects_, 0, {keyOf(2), keyOf(1)}, {v, v}), "Invalid annotation tree order"},
      {"65 children", forgeNode(objects_, 0, many, std::vector<AnnotationObjectRef>(65, v)),
       "Invalid annotation tree node"},
      {"level 257", forgeNode(objects_, 257, {keyOf(1)}, {v}), "Invalid annotation tree node"},
      {"4 bytes too long", forgeNode(objects_, 0, {keyOf(1)}, {v}, 4), "Invalid annotation tree node"},
      {"interior over a leaf value", forgeNode(objects_, 1, {keyOf(2)}, {v}), "Invalid annotation tree order"},
      {"branch key is not the child's largest", forgeNode(objects_, 1, {keyOf(3)}, {goodLeaf}),
       "Invalid annotation tree branch range"},
      {"child level skips", forgeNode(objects_, 2, {keyOf(2)}, {goodLeaf}), "Invalid annotation tree node"},
      {"overlapping siblings", forgeNode(objects_, 1, {keyOf(2), keyOf(3)}, {goodLeaf, goodLeaf}),
       "Invalid annotation tree branch range"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] {
                // The lookup follows a single path, while the scan from the lowest key can reach
                // siblings off that path, such as the second of the overlapping ones. Whichever
                // throws first supplies the message.
                tree_.find(c.root, keyOf(1));
                tree_.scan(c.root, keyOf(0), false);
              }),
              c.message)
        << c.what;
  }
}

}  // namespace
}  // namespace tolvo_pdf::store_test
