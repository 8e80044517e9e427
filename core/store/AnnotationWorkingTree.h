#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/store/AnnotationTree.h"

namespace tolvo_pdf::drawing {

/// A tree being edited in memory. The nodes that edits change stay here, shared between states, until
/// `materialize` stages them; nodes that a later edit supersedes are never staged. Every root that `materialize`
/// returns, and every message, is the one that `AnnotationTree`'s operations applied one by one would give, since
/// the same splits and removals are made in the same order; only the staging is deferred. A new value is checked
/// when it is put, as staging its leaf would check it.
///
/// A state is a value: copying it (a savepoint) costs one shared pointer. Refers to its `AnnotationObjects`,
/// which must outlive it; one thread at a time.
class AnnotationWorkingTree {
 public:
  struct MemoryNode;
  /// A tree: a stored root, or a root node in memory, or neither (empty).
  struct State {
    std::optional<AnnotationObjectRef> stored;
    std::shared_ptr<const MemoryNode> node;
  };

  AnnotationWorkingTree(AnnotationObjects& objects, std::optional<AnnotationObjectRef> root);

  std::optional<AnnotationObjectRef> find(const AnnotationKey& key);
  void put(AnnotationTreeEntry entry);
  void erase(const AnnotationKey& key);
  /// At most 64 entries with key >= `start` (> `start` when `after` is set), in key order, as
  /// `AnnotationTree::scan` of the materialized tree would list them.
  std::vector<AnnotationTreeEntry> scan(const AnnotationKey& start, bool after);
  /// Stages every node in memory, children first, and returns the root; the state then names it.
  std::optional<AnnotationObjectRef> materialize();

  const State& state() const { return state_; }
  void restore(State state) { state_ = std::move(state); }

 private:
  struct Slot;
  struct Step;
  using NodePtr = std::shared_ptr<const MemoryNode>;

  NodePtr load(const AnnotationObjectRef& ref, std::optional<std::uint32_t> level);
  NodePtr child(const MemoryNode& parent, std::size_t index, const std::optional<AnnotationKey>& lower);
  NodePtr rootNode();
  NodePtr descend(NodePtr node, const AnnotationKey& key, std::vector<Step>* path);
  void collect(const NodePtr& node, const std::optional<AnnotationKey>& lower, const AnnotationKey& start, bool after,
               std::vector<AnnotationTreeEntry>& out);
  AnnotationObjectRef stage(const NodePtr& node);

  AnnotationObjects& objects_;
  AnnotationTree tree_;
  State state_;
};

}  // namespace tolvo_pdf::drawing
