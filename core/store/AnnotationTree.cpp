/*
 * Searches, changes and scans trees whose nodes are stored objects: a node's payload holds its
 * level and sorted keys, and its child references, one per key, name values at level 0 and lower
 * nodes above it. An interior key equals the greatest key under its child, which each step down
 * checks. Lookups walk borrowed nodes from `checkNode`; changes copy a path with `descend`, edit
 * its leaf and stage nodes from there up to a new root. Scans use the same path as a stack to move
 * between leaves. A borrowed node ends with the next read, so what is needed later is copied
 * first.
 */
#include "core/store/AnnotationTree.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tolvo_pdf::drawing {
namespace {

constexpr std::string_view kTreeMagic = "TLVOTREE";
// The magic's 8 bytes and the level's 4; the keys follow directly.
constexpr std::size_t kTreeHeaderBytes = 12;
constexpr std::size_t kMaxTreeEntries = 64;
constexpr std::uint32_t kMaxTreeLevel = 256;

bool keyLess(const AnnotationKey& a, const AnnotationKey& b) { return std::memcmp(a.data(), b.data(), a.size()) < 0; }

// The first entry whose key is not less than `key`.
std::size_t position(const std::vector<AnnotationTreeEntry>& entries, const AnnotationKey& key) {
  auto found = std::lower_bound(entries.begin(), entries.end(), key,
                                [](const AnnotationTreeEntry& e, const AnnotationKey& k) { return keyLess(e.key, k); });
  return static_cast<std::size_t>(found - entries.begin());
}

// The child an interior node follows for `key`: a key above the node's maximum takes the rightmost spine.
std::size_t childIndex(const std::vector<AnnotationTreeEntry>& entries, const AnnotationKey& key) {
  // Needs at least one entry, since `size() - 1` would wrap on none; `checkNode` refuses empty
  // nodes.
  return std::min(position(entries, key), entries.size() - 1);
}

// The edge from parent entry `index` to `child` must span exactly the keys that the parent assigns to it.
template <typename Entries>
void validateEdge(const Entries& parent, std::size_t index, const Entries& child,
                  const std::optional<AnnotationKey>& inheritedLower) {
  // With parent keys 10, 20 and 30 and `index` 1, the child must end at exactly 20 and start above
  // 10. The first child has no left sibling, so its bound comes from the ancestors, and on the
  // tree's leftmost spine there is none.
  std::optional<AnnotationKey> bound = index > 0 ? std::optional(parent[index - 1].key) : inheritedLower;
  require(child.back().key == parent[index].key && (!bound || keyLess(*bound, child.front().key)),
          "Invalid annotation tree branch range");
}

}  // namespace

AnnotationKey AnnotationTree::CheckedNode::key(std::size_t i) const {
  AnnotationKey out;
  std::memcpy(out.data(), keys + 32 * i, out.size());
  return out;
}

// Binary search over the packed keys: those before `low` are less than `key`, those from `high` on
// are not. For keys 10, 20, 30 and `key` 25, `low` goes to 2, then `high` to 2, and 2 is returned.
// A key above all of them gives `children.size()`, which callers must check before indexing.
std::size_t AnnotationTree::CheckedNode::position(const AnnotationKey& key) const {
  std::size_t low = 0, high = children.size();
  while (low < high) {
    std::size_t middle = low + (high - low) / 2;
    if (std::memcmp(keys + 32 * middle, key.data(), key.size()) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// The size, magic and level are checked on each call, because the expected level depends on the
// parent that led here. The root is read with no expected level.
AnnotationTree::CheckedNode AnnotationTree::checkNode(const AnnotationObjectRef& ref,
                                                      std::optional<std::uint32_t> expectedLevel) {
  require(ref.kind == AnnotationObjectKind::node, "Invalid annotation tree reference");
  AnnotationObjectView object = objects_.view(ref, use_);
  ByteSpan payload = object.payload;
  require(payload.size() >= kTreeHeaderBytes && std::memcmp(payload.data(), kTreeMagic.data(), kTreeMagic.size()) == 0,
          "Invalid annotation tree format");
  ByteReader reader(payload, "Invalid annotation tree node");
  reader.skip(kTreeMagic.size());
  CheckedNode node;
  node.level = reader.u32();
  // The payload carries no count of its own: the number of child references fixes its exact size,
  // so three children need 12 + 96 = 108 bytes.
  std::size_t count = object.children.size();
  require(count >= 1 && count <= kMaxTreeEntries && node.level <= kMaxTreeLevel &&
              payload.size() == kTreeHeaderBytes + 32 * count && (!expectedLevel || *expectedLevel == node.level),
          "Invalid annotation tree node");
  node.children = object.children;
  node.keys = payload.data() + kTreeHeaderBytes;
  // Entry by entry, so that the first fault of the node is the one reported. The entries are the node's content
  // alone: once they passed in this opening, they pass again.
  if (object.passed && (*object.passed & kAnnotationTreeNodeChecked)) return node;
  for (std::size_t i = 0; i < count; ++i) {
    // Leaf entries may refer to any kind of object; only interior entries must name nodes.
    if (node.level > 0) require(node.children[i].kind == AnnotationObjectKind::node, "Invalid annotation tree order");
    if (i > 0)
      require(std::memcmp(node.keys + 32 * (i - 1), node.keys + 32 * i, 32) < 0, "Invalid annotation tree order");
  }
  // Set only after the whole loop passed, so a node that failed is checked in full again.
  if (object.passed) *object.passed |= kAnnotationTreeNodeChecked;
  return node;
}

AnnotationTree::Node AnnotationTree::readNode(const AnnotationObjectRef& ref,
                                              std::optional<std::uint32_t> expectedLevel) {
  return copied(checkNode(ref, expectedLevel));
}

AnnotationTree::Node AnnotationTree::copied(const CheckedNode& checked) {
  Node node;
  node.level = checked.level;
  node.entries.reserve(checked.children.size());
  for (std::size_t i = 0; i < checked.children.size(); ++i)
    node.entries.push_back({checked.key(i), checked.children[i]});
  return node;
}

AnnotationTree::Node AnnotationTree::descend(Node node, const AnnotationKey& key, std::vector<Path>* path) {
  std::optional<AnnotationKey> lower;
  // Each child must be exactly one level lower than its parent, so the walk ends at level 0 even
  // in a damaged tree.
  while (node.level != 0) {
    std::size_t index = childIndex(node.entries, key);
    Node child = readNode(node.entries[index].ref, node.level - 1);
    validateEdge(node.entries, index, child.entries, lower);
    // Taken before `node` is moved into the path. The path entry keeps the bound that `node`
    // itself inherited, while `nextLower` is the one its child inherits.
    std::optional<AnnotationKey> nextLower = index > 0 ? std::optional(node.entries[index - 1].key) : lower;
    if (path) path->push_back({std::move(node), index, lower});
    lower = nextLower;
    node = std::move(child);
  }
  return node;
}

std::optional<AnnotationObjectRef> AnnotationTree::find(const std::optional<AnnotationObjectRef>& root,
                                                        const AnnotationKey& key) {
  if (!root) return std::nullopt;
  // The path that `descend` takes, with the same checks, through borrowed nodes: a node is valid only until the
  // next read, so each step keeps the child's reference and the keys that bound it, and copies no entries.
  CheckedNode node = checkNode(*root, std::nullopt);
  std::optional<AnnotationKey> lower;
  while (node.level != 0) {
    std::size_t index = std::min(node.position(key), node.children.size() - 1);
    // The upper key, the bound and the reference are copies, because reading the child ends the
    // validity of `node`.
    AnnotationKey upper = node.key(index);
    std::optional<AnnotationKey> bound = index > 0 ? std::optional(node.key(index - 1)) : lower;
    AnnotationObjectRef childRef = node.children[index];
    CheckedNode child = checkNode(childRef, node.level - 1);
    require(child.key(child.children.size() - 1) == upper && (!bound || keyLess(*bound, child.key(0))),
            "Invalid annotation tree branch range");
    lower = bound;
    node = child;
  }
  std::size_t at = node.position(key);
  if (at < node.children.size() && node.key(at) == key) return node.children[at];
  return std::nullopt;
}

// Writes the layout that `checkNode` reads, with keys and child references in the same order. The
// order of the keys is not checked here: callers pass entries already sorted.
AnnotationObjectRef AnnotationTree::stageNode(const Node& node) {
  require(!node.entries.empty() && node.entries.size() <= kMaxTreeEntries && node.level <= kMaxTreeLevel,
          "Invalid annotation tree write");
  ByteWriter payload(kTreeHeaderBytes + 32 * node.entries.size());
  payload.bytes(kTreeMagic);
  payload.u32(node.level);
  std::vector<AnnotationObjectRef> children;
  children.reserve(node.entries.size());
  for (const AnnotationTreeEntry& entry : node.entries) {
    payload.bytes(entry.key);
    children.push_back(entry.ref);
  }
  return objects_.stage(AnnotationObjectKind::node, payload.data(), children);
}

std::vector<AnnotationTreeEntry> AnnotationTree::stageSplit(const Node& node) {
  // Returns what the parent is to hold in place of the old entry: one entry, or two after a split,
  // each keyed by its node's greatest key. A node read has at most 64 entries and a change adds
  // one, so 65 become 32 and 33 and neither half needs another split.
  if (node.entries.size() <= kMaxTreeEntries) return {{node.entries.back().key, stageNode(node)}};
  std::size_t half = node.entries.size() / 2;
  Node left{node.level, {node.entries.begin(), node.entries.begin() + static_cast<std::ptrdiff_t>(half)}};
  Node right{node.level, {node.entries.begin() + static_cast<std::ptrdiff_t>(half), node.entries.end()}};
  AnnotationObjectRef leftRef = stageNode(left);
  AnnotationObjectRef rightRef = stageNode(right);
  return {{left.entries.back().key, std::move(leftRef)}, {right.entries.back().key, std::move(rightRef)}};
}

AnnotationObjectRef AnnotationTree::put(const std::optional<AnnotationObjectRef>& root, AnnotationTreeEntry entry) {
  if (!root) return stageNode(Node{0, {std::move(entry)}});
  Node top = readNode(*root, std::nullopt);
  std::uint32_t rootLevel = top.level;
  std::vector<Path> path;
  Node leaf = descend(std::move(top), entry.key, &path);
  std::size_t at = position(leaf.entries, entry.key);
  if (at < leaf.entries.size() && leaf.entries[at].key == entry.key) {
    // Nothing has been staged yet, so an unchanged value costs no new nodes.
    if (leaf.entries[at].ref == entry.ref) return *root;
    leaf.entries[at].ref = std::move(entry.ref);
  } else {
    leaf.entries.insert(leaf.entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  }
  std::vector<AnnotationTreeEntry> up = stageSplit(leaf);
  for (auto step = path.rbegin(); step != path.rend(); ++step) {
    auto& entries = step->node.entries;
    auto index = static_cast<std::ptrdiff_t>(step->index);
    // The key is replaced along with the reference: putting 40 into a tree whose greatest key was
    // 30 raises the last key of every ancestor to 40, without which the next read would refuse the
    // edge.
    entries[index] = std::move(up[0]);
    if (up.size() == 2) entries.insert(entries.begin() + index + 1, std::move(up[1]));
    up = stageSplit(step->node);
  }
  if (up.size() == 1) return up[0].ref;
  require(rootLevel != std::numeric_limits<std::uint32_t>::max(), "Annotation index level overflow");
  // The old root was split, so a new root one level higher holds the two halves.
  return stageNode(Node{rootLevel + 1, std::move(up)});
}

std::optional<AnnotationObjectRef> AnnotationTree::erase(const std::optional<AnnotationObjectRef>& root,
                                                         const AnnotationKey& key) {
  if (!root) return std::nullopt;
  std::vector<Path> path;
  Node node = descend(readNode(*root, std::nullopt), key, &path);
  std::size_t at = position(node.entries, key);
  // An absent key returns the same root, before anything is staged.
  if (at >= node.entries.size() || node.entries[at].key != key) return root;
  node.entries.erase(node.entries.begin() + static_cast<std::ptrdiff_t>(at));
  for (auto step = path.rbegin(); step != path.rend(); ++step) {
    auto& entries = step->node.entries;
    auto index = static_cast<std::ptrdiff_t>(step->index);
    if (node.entries.empty()) {
      // An emptied child loses its entry in the parent, as a node without entries cannot be
      // staged. This may empty the parent too, and so on up to the root.
      entries.erase(entries.begin() + index);
    } else {
      entries[index] = {node.entries.back().key, stageNode(node)};
    }
    // The parent, now edited, is staged by the next round. The root leaves the loop unstaged,
    // since it may still be dropped or replaced below.
    node = std::move(step->node);
  }
  if (node.entries.empty()) return std::nullopt;
  // A root with a single child adds nothing to the search, so the child takes its place,
  // repeatedly if need be: a level 2 root over one level 1 node with three entries gives a level 1
  // root.
  while (node.level != 0 && node.entries.size() == 1) {
    Node child = readNode(node.entries[0].ref, node.level - 1);
    require(child.entries.back().key == node.entries[0].key, "Invalid annotation tree branch range");
    node = std::move(child);
  }
  return stageNode(node);
}

std::optional<AnnotationObjectRef> AnnotationTree::build(std::span<const AnnotationTreeEntry> entries) {
  if (entries.empty()) return std::nullopt;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    // Strict order also refuses duplicate keys.
    require(keyLess(entries[i - 1].key, entries[i].key), "Invalid annotation tree build order");
  }
  std::vector<AnnotationTreeEntry> current(entries.begin(), entries.end());
  for (std::uint32_t level = 0; level <= kMaxTreeLevel; ++level) {
    std::vector<AnnotationTreeEntry> next;
    next.reserve(current.size() / kMaxTreeEntries + 1);
    // Each pass packs one level from left to right, and its nodes become the entries of the next.
    // 130 entries give leaves of 64, 64 and 2, then one root of three entries at level 1.
    for (std::size_t start = 0; start < current.size(); start += kMaxTreeEntries) {
      std::size_t end = std::min(current.size(), start + kMaxTreeEntries);
      Node run{
          level,
          {current.begin() + static_cast<std::ptrdiff_t>(start), current.begin() + static_cast<std::ptrdiff_t>(end)}};
      next.push_back({run.entries.back().key, stageNode(run)});
    }
    if (next.size() == 1) return next[0].ref;
    current = std::move(next);
  }
  fail("Annotation index level overflow");
}

std::optional<AnnotationObjectRef> AnnotationTree::last(const std::optional<AnnotationObjectRef>& root,
                                                        const AnnotationKey& key) {
  if (!root) return std::nullopt;
  // A tree of one node is scanned within it: the node is read and checked as a scan reads it, and its entries are
  // looked at where they lie instead of being copied out. A deeper tree is scanned.
  CheckedNode node = checkNode(*root, std::nullopt);
  if (node.level == 0) {
    std::size_t at = node.position(key);
    // Position `at` must be the last entry: an earlier one means a greater key exists, and one
    // past the end means that all keys are less.
    if (at + 1 != node.children.size() || node.key(at) != key) return std::nullopt;
    return node.children[at];
  }
  std::vector<AnnotationTreeEntry> tail = scanFrom(copied(node), key, false);
  // The scan starts at `key`, so a second entry would be a greater key.
  if (tail.size() != 1 || tail[0].key != key) return std::nullopt;
  return std::move(tail[0].ref);
}

std::vector<AnnotationTreeEntry> AnnotationTree::scan(const std::optional<AnnotationObjectRef>& root,
                                                      const AnnotationKey& start, bool after) {
  if (!root) return {};
  return scanFrom(readNode(*root, std::nullopt), start, after);
}

std::vector<AnnotationTreeEntry> AnnotationTree::scanFrom(Node top, const AnnotationKey& start, bool after) {
  std::vector<AnnotationTreeEntry> out;
  std::vector<Path> path;
  Node leaf = descend(std::move(top), start, &path);
  for (;;) {
    for (AnnotationTreeEntry& entry : leaf.entries) {
      // Only the first leaf can hold unwanted entries. With `after` set and `start` equal to that
      // leaf's greatest key, it yields nothing and the scan goes on to the next leaf.
      bool wanted = after ? keyLess(start, entry.key) : !keyLess(entry.key, start);
      if (!wanted) continue;
      out.push_back(std::move(entry));
      if (out.size() == kMaxTreeEntries) return out;
    }
    while (!path.empty() && path.back().index + 1 == path.back().node.entries.size()) path.pop_back();
    // Every ancestor was at its last child, so no leaf lies to the right.
    if (path.empty()) return out;
    Path& step = path.back();
    ++step.index;
    const auto& entries = step.node.entries;
    // The key just left of the new subtree bounds all of it from below, so the same bound serves
    // each first child on the way down to the leaf.
    std::optional<AnnotationKey> lower = entries[step.index - 1].key;
    Node node = readNode(entries[step.index].ref, step.node.level - 1);
    validateEdge(entries, step.index, node.entries, step.lower);
    while (node.level != 0) {
      Node child = readNode(node.entries[0].ref, node.level - 1);
      require(child.entries.back().key == node.entries[0].key && keyLess(*lower, child.entries.front().key),
              "Invalid annotation tree branch range");
      // Later rounds climb through these nodes too. Growing the path may move its elements, so
      // `step` and `entries` must not be used after this.
      path.push_back({std::move(node), 0, lower});
      node = std::move(child);
    }
    leaf = std::move(node);
  }
}

}  // namespace tolvo_pdf::drawing
