#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/store/AnnotationObjects.h"

namespace tolvo_pdf::drawing {

/// A 32-byte index key, ordered bytewise as unsigned values.
using AnnotationKey = std::array<std::uint8_t, 32>;

struct AnnotationTreeEntry {
  AnnotationKey key{};
  AnnotationObjectRef ref;
};

/// A persistent copy-on-write B+-tree from 32-byte keys to object references, stored as kind-2 "TLVOTREE" node
/// objects of at most 64 entries. A tree is named by its root node's reference (none when empty); every change
/// stages new nodes along one path and returns a new root, and every earlier root stays readable. Nodes split
/// 32/33 and are never merged or rebalanced, so a given history of changes always gives the same references.
///
/// Every node read is validated through `AnnotationObjects` and checked against its parent on the way down; a
/// damaged or forged tree is refused, never misread. Holds no state but its `AnnotationObjects`, which must outlive
/// it; used by that object's thread.
class AnnotationTree {
 public:
  /// `use`: how the nodes read are viewed (`AnnotationObjects::view`), for a reader that reads a tree once over.
  explicit AnnotationTree(AnnotationObjects& objects, AnnotationViewUse use = AnnotationViewUse::again)
      : objects_(objects), use_(use) {}

  std::optional<AnnotationObjectRef> find(const std::optional<AnnotationObjectRef>& root, const AnnotationKey& key);
  /// Inserts the entry or replaces its key's value; returns the root unchanged when the value is already there.
  AnnotationObjectRef put(const std::optional<AnnotationObjectRef>& root, AnnotationTreeEntry entry);
  /// Removes the key; none when the tree becomes empty.
  std::optional<AnnotationObjectRef> erase(const std::optional<AnnotationObjectRef>& root, const AnnotationKey& key);
  /// Builds a tree bottom up from entries in strictly increasing key order; none for no entries.
  std::optional<AnnotationObjectRef> build(std::span<const AnnotationTreeEntry> entries);
  /// At most 64 entries with key >= `start` (> `start` when `after` is set), in key order. Calling again with the
  /// last key received and `after` set continues where this call stopped.
  std::vector<AnnotationTreeEntry> scan(const std::optional<AnnotationObjectRef>& root, const AnnotationKey& start,
                                        bool after);
  /// The value of `key` when it is the tree's greatest key; none when the tree does not hold it or holds a greater
  /// one. Reads and checks what `scan(root, key, false)` reads and checks, and fails as it would.
  std::optional<AnnotationObjectRef> last(const std::optional<AnnotationObjectRef>& root, const AnnotationKey& key);

 private:
  friend class AnnotationWorkingTree;

  struct Node {
    std::uint32_t level = 0;
    std::vector<AnnotationTreeEntry> entries;
  };
  struct Path {
    Node node;
    std::uint64_t index = 0;
    std::optional<AnnotationKey> lower;
  };
  /// A node read and checked whole, still borrowed from the objects: valid until their next call.
  struct CheckedNode {
    std::uint32_t level = 0;
    std::span<const AnnotationObjectRef> children;
    const std::uint8_t* keys = nullptr;  ///< `children.size()` keys of 32 bytes

    AnnotationKey key(std::size_t i) const;
    /// The first entry whose key is not less than `key`.
    std::size_t position(const AnnotationKey& key) const;
  };

  CheckedNode checkNode(const AnnotationObjectRef& ref, std::optional<std::uint32_t> expectedLevel);
  Node readNode(const AnnotationObjectRef& ref, std::optional<std::uint32_t> expectedLevel);
  /// The entries of a checked node, copied out of the objects.
  static Node copied(const CheckedNode& checked);
  /// `scan` from its root node, read and checked.
  std::vector<AnnotationTreeEntry> scanFrom(Node top, const AnnotationKey& start, bool after);
  Node descend(Node node, const AnnotationKey& key, std::vector<Path>* path);
  AnnotationObjectRef stageNode(const Node& node);
  std::vector<AnnotationTreeEntry> stageSplit(const Node& node);

  AnnotationObjects& objects_;
  AnnotationViewUse use_;
};

}  // namespace tolvo_pdf::drawing
