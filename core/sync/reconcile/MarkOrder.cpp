// The stacking order of the merged marks: each side's arrangement in output identities, then one deterministic
// topological order on each page that keeps neighbours together, puts sticky notes before what they hold and breaks
// contradictions between the sides at the earliest mark.

#include <limits>

#include "core/base/Error.h"
#include "core/sync/reconcile/MergeState.h"

namespace tolvo_pdf::drawing::reconciliation {

namespace {

// Compares identities position by position and ignores content: the same marks in another order
// are unequal, while an edited mark in its old place is equal.
bool sameIdentities(const CatalogPage& a, const CatalogPage& b) {
  if (a.marks.size() != b.marks.size()) return false;
  for (std::size_t i = 0; i < a.marks.size(); ++i)
    if (a.marks[i].id != b.marks[i].id) return false;
  return true;
}

}  // namespace

// Reads `memberOutputs` and `resolvedOutputs`, so `mergeFamilies` must have run. The sequences it
// leaves for each page are what `orderPageMarks` follows.
void Reconciler::recordSideSequences(MergeState& state) {
  struct Side {
    const AnnotationSnapshot& snapshot;
    const MemberFamilies& families;
    const AnnotationSnapshot& other;
    const PageIndex& otherIndex;
  };
  for (const Side& side : {Side{state.remote, state.remoteFamilies, state.local, state.localIndex},
                           Side{state.local, state.localFamilies, state.remote, state.remoteIndex}}) {
    // What stands for each of the side's marks in the output: its own output, or that of the version that won.
    std::map<MarkId, MarkId> outputs;
    for (const auto& [root, variants] : side.families) {
      for (const auto& [key, members] : variants) {
        // Outputs are keyed by the set's digest and the member's identity, not by the raw mark. A
        // side whose set has the digest of the emitted one therefore finds its outputs even if its
        // raw mark identities differ.
        const std::string& d = setDigest(state, members);
        for (const auto& [memberId, member] : members) {
          if (auto own = state.memberOutputs.find({d, memberId}); own != state.memberOutputs.end())
            outputs[member.mark->id] = own->second;
          else if (auto won = state.resolvedOutputs.find(member.id); won != state.resolvedOutputs.end())
            outputs[member.mark->id] = won->second;
        }
      }
    }
    for (const CatalogPagePtr& page : side.snapshot.catalog.pages()) {
      // A side that left the base's order while the other side changed it yields.
      if (state.base) {
        // With base A B, this side A B and the other side B A, this side records nothing for the
        // page and B A decides. If both sides changed the order, both sequences are recorded.
        auto inBase = state.baseIndex.find(page->id);
        auto inOther = side.otherIndex.find(page->id);
        if (inBase != state.baseIndex.end() && inOther != side.otherIndex.end() &&
            sameIdentities(*page, state.base->catalog.page(inBase->second)) &&
            !sameIdentities(*page, side.other.catalog.page(inOther->second)))
          continue;
      }
      std::vector<MarkId> sequence;
      // Marks with no output drop out and their neighbours close up: A X B without X becomes A B,
      // so A is still held before B.
      for (const Mark& mark : page->marks)
        if (auto out = outputs.find(mark.id); out != outputs.end()) sequence.push_back(out->second);
      state.sideSequences[page->id].push_back(std::move(sequence));
    }
  }
}

namespace {

// Sorts a mark that no sequence mentions behind those with a position. Slots of equal position
// fall back to the mark's identity, which keeps the order deterministic.
constexpr std::uint64_t kUnplaced = std::numeric_limits<std::uint64_t>::max();

using Slot = std::pair<std::uint64_t, MarkId>;

/// Orders the marks of one page.
class PageOrdering {
 public:
  // Moves the marks out and leaves the caller's vector empty until the result of `place` is
  // assigned back. The identity is copied first because the mark is moved from.
  explicit PageOrdering(std::vector<Mark>& marks) {
    for (Mark& mark : marks) {
      MarkId id = mark.id;
      predecessors_[id] = 0;
      position_[id] = kUnplaced;
      pending_.insert_or_assign(id, std::move(mark));
    }
    marks.clear();
  }

  // A mark's position is its lowest index in any sequence, and only direct neighbours are tied.
  // Following A B C and then C A gives positions A 0, B 1, C 0 and the ties A-B, B-C, C-A, which
  // form a cycle. `place` then starts with A or C, whichever identity is smaller; from A it goes
  // on to B and C.
  void follow(const std::vector<MarkId>& sequence) {
    for (std::size_t i = 0; i < sequence.size(); ++i) {
      if (auto at = position_.find(sequence[i]); at != position_.end() && pending_.contains(sequence[i]))
        at->second = std::min<std::uint64_t>(at->second, i);
      if (i > 0) orderAfter(sequence[i - 1], sequence[i]);
    }
  }

  std::vector<Mark> place() {
    for (const auto& [id, mark] : pending_)
      if (!mark.stickyParent.isZero()) orderAfter(mark.stickyParent, id);
    // A mark with a sticky parent is held back until that parent is placed. Breaking a cycle picks
    // among candidates only, so it can never put the child first.
    for (const auto& [id, mark] : pending_) {
      if (!mark.stickyParent.isZero())
        owned_[mark.stickyParent].push_back(id);
      else
        offer(id);
    }
    std::vector<Mark> out;
    out.reserve(pending_.size());
    while (!pending_.empty()) {
      // Marks left without a candidate all wait for a parent that will not come out, as when two
      // sticky notes own each other or a parent is not on this page.
      require(!candidates_.empty(), "Reconciliation sticky ownership cycle");
      // Without a ready mark the earliest candidate goes first: that breaks a cycle between the sides' orders.
      Slot next = ready_.empty() ? *candidates_.begin() : *ready_.begin();
      candidates_.erase(next);
      ready_.erase(next);
      auto node = pending_.extract(next.second);
      out.push_back(std::move(node.mapped()));
      if (auto owns = owned_.find(next.second); owns != owned_.end())
        for (MarkId child : owns->second)
          if (pending_.contains(child)) offer(child);
      if (auto after = successors_.find(next.second); after != successors_.end()) {
        for (MarkId s : after->second) {
          if (!pending_.contains(s)) continue;
          std::uint64_t& count = predecessors_.at(s);
          // A mark may be placed out of turn to break a cycle; the count is unsigned and must not
          // fall below zero.
          if (count == 0) continue;
          // A mark whose parent is still pending is no candidate yet, so only its count drops.
          // `offer` makes it ready later if the count is zero by then.
          if (--count == 0 && candidates_.contains({position_.at(s), s})) ready_.insert({position_.at(s), s});
        }
      }
    }
    return out;
  }

 private:
  void orderAfter(MarkId a, MarkId b) {
    if (a == b || !pending_.contains(a) || !pending_.contains(b)) return;
    // Both sides often give the same tie. It is counted once because placing the first mark lowers
    // the count once for each distinct successor.
    if (successors_[a].insert(b).second) ++predecessors_.at(b);
  }

  // The slot is a key that is computed again when the mark becomes ready, so positions must be
  // final by now: every `follow` comes before `place`.
  void offer(MarkId id) {
    Slot slot{position_.at(id), id};
    candidates_.insert(slot);
    if (predecessors_.at(id) == 0) ready_.insert(slot);
  }

  std::map<MarkId, Mark> pending_;
  std::map<MarkId, std::uint64_t> position_;
  std::map<MarkId, std::uint64_t> predecessors_;
  std::map<MarkId, std::set<MarkId>> successors_;
  std::map<MarkId, std::vector<MarkId>> owned_;
  std::set<Slot> candidates_;
  // The candidates with no unplaced predecessor, a subset of `candidates_`; a placed mark is
  // erased from both.
  std::set<Slot> ready_;
};

}  // namespace

// A page without recorded sequences comes out in the order of mark identities, except that sticky
// children still follow their parents.
void Reconciler::orderPageMarks(MergeState& state) {
  for (auto& [id, page] : state.outputPages) {
    PageOrdering ordering(page.marks);
    if (auto sequences = state.sideSequences.find(id); sequences != state.sideSequences.end())
      for (const std::vector<MarkId>& sequence : sequences->second) ordering.follow(sequence);
    page.marks = ordering.place();
  }
}

}  // namespace tolvo_pdf::drawing::reconciliation
