/*
 * Keeps a map from keys to object references as a tree sorted by key, whose changed nodes live in
 * memory until they are staged. A lookup goes down from the root to one leaf, loading a stored
 * node when it is first reached and caching it in its parent's slot. An edit records that path,
 * changes a copy of the leaf and rebuilds the ancestors from the bottom up, so a saved state still
 * sees its old nodes. Staging runs children first, because a parent is built from its children's
 * references.
 */
#include "core/store/AnnotationWorkingTree.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tolvo_pdf::drawing {

// In an interior node the key is the greatest key below the child. An edit sets `node` and leaves
// `ref` empty, so readers must look at `node` first.
struct AnnotationWorkingTree::Slot {
  AnnotationKey key{};
  AnnotationObjectRef ref;  ///< a leaf's value, or a stored child node
  /// An interior child in memory: changed, or loaded from `ref` (a cache of an immutable node).
  mutable NodePtr node;
};

struct AnnotationWorkingTree::MemoryNode {
  std::uint32_t level = 0;
  // Sorted by key without duplicates. A node that a state reaches has at least one entry: `child`
  // and `descend` use the last one unchecked.
  std::vector<Slot> entries;
  /// The node's reference once it is stored: loaded from there, or materialized.
  mutable std::optional<AnnotationObjectRef> staged;
};

struct AnnotationWorkingTree::Step {
  NodePtr node;
  std::size_t index = 0;
  std::optional<AnnotationKey> lower;
};

namespace {

constexpr std::size_t kMaxTreeEntries = 64;

// Compares bytes as unsigned values, first byte first, so 0x80 sorts after 0x7f.
bool keyLess(const AnnotationKey& a, const AnnotationKey& b) { return std::memcmp(a.data(), b.data(), a.size()) < 0; }

// Gives the first index whose key is not below `key`, or the size when all are below. With keys
// 10, 20, 30, looking up 20 gives 1, 25 gives 2 and 35 gives 3.
template <typename Entries>
std::size_t position(const Entries& entries, const AnnotationKey& key) {
  auto found = std::lower_bound(entries.begin(), entries.end(), key,
                                [](const auto& e, const AnnotationKey& k) { return keyLess(e.key, k); });
  return static_cast<std::size_t>(found - entries.begin());
}

}  // namespace

AnnotationWorkingTree::AnnotationWorkingTree(AnnotationObjects& objects, std::optional<AnnotationObjectRef> root)
    : objects_(objects), tree_(objects), state_{std::move(root), nullptr} {}

AnnotationWorkingTree::NodePtr AnnotationWorkingTree::load(const AnnotationObjectRef& ref,
                                                           std::optional<std::uint32_t> level) {
  AnnotationTree::CheckedNode stored = tree_.checkNode(ref, level);
  auto node = std::make_shared<MemoryNode>();
  node->level = stored.level;
  node->entries.resize(stored.children.size());
  for (std::size_t i = 0; i < stored.children.size(); ++i) {
    node->entries[i].key = stored.key(i);
    node->entries[i].ref = stored.children[i];
  }
  // Lets `stage` return this reference at once instead of staging an unchanged node again.
  node->staged = ref;
  return node;
}

// The parent must be above level 0, or the level expected of the child would wrap around. `lower`
// bounds the parent itself, and serves the child only when it is the first.
AnnotationWorkingTree::NodePtr AnnotationWorkingTree::child(const MemoryNode& parent, std::size_t index,
                                                            const std::optional<AnnotationKey>& lower) {
  const Slot& slot = parent.entries[index];
  if (slot.node) return slot.node;
  NodePtr loaded = load(slot.ref, parent.level - 1);
  // The edge check of a stored child; bounds only widen as the tree is edited, so it holds while cached.
  std::optional<AnnotationKey> bound = index > 0 ? std::optional(parent.entries[index - 1].key) : lower;
  // With sibling keys 20 and 40, the second child must start above 20 and end at exactly 40.
  require(loaded->entries.back().key == slot.key && (!bound || keyLess(*bound, loaded->entries.front().key)),
          "Invalid annotation tree branch range");
  // Fills the cache through a const node, so even a lookup writes to nodes that several states
  // share.
  slot.node = loaded;
  return loaded;
}

// The caller must have ruled out the empty state, since the stored reference is used unchecked.
AnnotationWorkingTree::NodePtr AnnotationWorkingTree::rootNode() {
  if (!state_.node) state_.node = load(*state_.stored, std::nullopt);
  return state_.node;
}

AnnotationWorkingTree::NodePtr AnnotationWorkingTree::descend(NodePtr node, const AnnotationKey& key,
                                                              std::vector<Step>* path) {
  std::optional<AnnotationKey> lower;
  while (node->level != 0) {
    // A key above all others goes to the last child: with keys 20 and 40, looking up 50 gives 2,
    // cut to 1. `put` then appends it there.
    std::size_t index = std::min(position(node->entries, key), node->entries.size() - 1);
    NodePtr next = child(*node, index, lower);
    std::optional<AnnotationKey> nextLower = index > 0 ? std::optional(node->entries[index - 1].key) : lower;
    if (path) path->push_back({node, index, lower});
    lower = nextLower;
    node = std::move(next);
  }
  return node;
}

std::optional<AnnotationObjectRef> AnnotationWorkingTree::find(const AnnotationKey& key) {
  if (!state_.stored && !state_.node) return std::nullopt;
  NodePtr leaf = descend(rootNode(), key, nullptr);
  std::size_t at = position(leaf->entries, key);
  if (at < leaf->entries.size() && leaf->entries[at].key == key) return leaf->entries[at].ref;
  return std::nullopt;
}

std::vector<AnnotationTreeEntry> AnnotationWorkingTree::scan(const AnnotationKey& start, bool after) {
  std::vector<AnnotationTreeEntry> out;
  if (!state_.stored && !state_.node) return out;
  collect(rootNode(), std::nullopt, start, after, out);
  return out;
}

// `out` is shared by the whole recursion, so reaching the limit in one leaf ends the loops above
// it too. In later siblings all keys exceed `start`, so `position` gives 0.
void AnnotationWorkingTree::collect(const NodePtr& node, const std::optional<AnnotationKey>& lower,
                                    const AnnotationKey& start, bool after, std::vector<AnnotationTreeEntry>& out) {
  // A child holds keys up to its slot's key, so the walk begins at the first child that can reach `start`.
  for (std::size_t i = position(node->entries, start); i < node->entries.size() && out.size() < kMaxTreeEntries; ++i) {
    const Slot& slot = node->entries[i];
    if (node->level == 0) {
      if (after && slot.key == start) continue;
      out.push_back({slot.key, slot.ref});
      continue;
    }
    std::optional<AnnotationKey> childLower = i > 0 ? std::optional(node->entries[i - 1].key) : lower;
    collect(child(*node, i, lower), childLower, start, after, out);
  }
}

namespace {

// A node as `AnnotationTree::stageSplit` would cut it: whole, or halves of 32 and 33.
template <typename Slot, typename Make>
std::vector<Slot> split(std::uint32_t level, std::vector<Slot> entries, Make make) {
  std::vector<std::vector<Slot>> parts;
  if (entries.size() <= kMaxTreeEntries) {
    parts.push_back(std::move(entries));
  } else {
    // An insertion adds one entry to at most 64, so the cut is at 65 / 2 = 32 and the right half
    // gets the extra entry.
    auto half = static_cast<std::ptrdiff_t>(entries.size() / 2);
    parts.emplace_back(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.begin() + half));
    parts.emplace_back(std::make_move_iterator(entries.begin() + half), std::make_move_iterator(entries.end()));
  }
  std::vector<Slot> up(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The key must be read before the next line moves the part away.
    up[i].key = parts[i].back().key;
    up[i].node = make(level, std::move(parts[i]));
  }
  return up;
}

}  // namespace

void AnnotationWorkingTree::put(AnnotationTreeEntry entry) {
  auto make = [](std::uint32_t level, std::vector<Slot> entries) {
    auto node = std::make_shared<MemoryNode>();
    node->level = level;
    node->entries = std::move(entries);
    return NodePtr(std::move(node));
  };
  if (!state_.stored && !state_.node) {
    // Checked before the state is touched, so a refused value leaves the tree empty.
    objects_.verifyChild(entry.ref);
    std::vector<Slot> only(1);
    only[0].key = entry.key;
    only[0].ref = std::move(entry.ref);
    state_ = {std::nullopt, make(0, std::move(only))};
    return;
  }
  NodePtr root = rootNode();
  std::uint32_t rootLevel = root->level;
  std::vector<Step> path;
  NodePtr leaf = descend(root, entry.key, &path);
  std::size_t at = position(leaf->entries, entry.key);
  bool present = at < leaf->entries.size() && leaf->entries[at].key == entry.key;
  // Putting the same value again keeps the state as it is, including its stored root reference.
  if (present && leaf->entries[at].ref == entry.ref) return;
  objects_.verifyChild(entry.ref);
  std::vector<Slot> entries = leaf->entries;
  if (present) {
    entries[at].ref = std::move(entry.ref);
  } else {
    Slot added;
    added.key = entry.key;
    added.ref = std::move(entry.ref);
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(added));
  }
  std::vector<Slot> up = split(0, std::move(entries), make);
  // The path runs from the root down, so it is walked backwards, from the leaf's parent up.
  for (auto step = path.rbegin(); step != path.rend(); ++step) {
    std::vector<Slot> parent = step->node->entries;
    auto index = static_cast<std::ptrdiff_t>(step->index);
    // The new slot also brings the child's new greatest key: after 50 is put in the child that
    // ended at 40, the parent's key becomes 50.
    parent[static_cast<std::size_t>(index)] = std::move(up[0]);
    if (up.size() == 2) parent.insert(parent.begin() + index + 1, std::move(up[1]));
    up = split(step->node->level, std::move(parent), make);
  }
  // The root itself was split, so a new root takes both halves. Only here does an existing tree
  // grow a level.
  if (up.size() == 2) {
    require(rootLevel != std::numeric_limits<std::uint32_t>::max(), "Annotation index level overflow");
    Slot top;
    // Read before `up` is moved into the new root; the right half holds the greatest key.
    top.key = up[1].key;
    top.node = make(rootLevel + 1, std::move(up));
    up.assign(1, std::move(top));
  }
  // Assigned last, so a failure above leaves the previous tree in place. The old stored root no
  // longer describes the tree and is dropped.
  state_ = {std::nullopt, std::move(up[0].node)};
}

void AnnotationWorkingTree::erase(const AnnotationKey& key) {
  if (!state_.stored && !state_.node) return;
  std::vector<Step> path;
  NodePtr leaf = descend(rootNode(), key, &path);
  std::size_t at = position(leaf->entries, key);
  if (at >= leaf->entries.size() || leaf->entries[at].key != key) return;
  auto node = std::make_shared<MemoryNode>();
  node->entries = leaf->entries;
  node->entries.erase(node->entries.begin() + static_cast<std::ptrdiff_t>(at));
  NodePtr current = node;
  for (auto step = path.rbegin(); step != path.rend(); ++step) {
    auto parent = std::make_shared<MemoryNode>();
    parent->level = step->node->level;
    parent->entries = step->node->entries;
    auto index = parent->entries.begin() + static_cast<std::ptrdiff_t>(step->index);
    if (current->entries.empty()) {
      // A child left empty loses its slot, which may empty the parent in turn and carry on up to
      // the root. Small nodes are not merged with siblings.
      parent->entries.erase(index);
    } else {
      Slot changed;
      // Removing 40 from a leaf of 30 and 40 lowers the parent's key to 30, which the range check
      // in `child` relies on.
      changed.key = current->entries.back().key;
      changed.node = current;
      *index = std::move(changed);
    }
    current = parent;
  }
  if (current->entries.empty()) {
    state_ = {};
    return;
  }
  // A root with a single child is replaced by that child, repeatedly, so the height shrinks again.
  while (current->level != 0 && current->entries.size() == 1) {
    const Slot& only = current->entries[0];
    NodePtr next = only.node ? only.node : load(only.ref, current->level - 1);
    require(next->entries.back().key == only.key, "Invalid annotation tree branch range");
    current = std::move(next);
  }
  // If the new root is an unchanged stored node, its reference is kept; otherwise `staged` is
  // empty and the root awaits `materialize`.
  state_ = {current->staged, current};
}

AnnotationObjectRef AnnotationWorkingTree::stage(const NodePtr& node) {
  // A node shared by several states is staged once; later calls reuse the reference.
  if (node->staged) return *node->staged;
  AnnotationTree::Node out;
  out.level = node->level;
  out.entries.reserve(node->entries.size());
  for (const Slot& slot : node->entries) out.entries.push_back({slot.key, slot.node ? stage(slot.node) : slot.ref});
  node->staged = tree_.stageNode(out);
  return *node->staged;
}

std::optional<AnnotationObjectRef> AnnotationWorkingTree::materialize() {
  // The node stays beside the reference, so later reads need not load the root again. An empty
  // tree returns nothing.
  if (state_.node) state_.stored = stage(state_.node);
  return state_.stored;
}

}  // namespace tolvo_pdf::drawing
