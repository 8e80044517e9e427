// The three-way merge of mark families: which member sets survive, the output identities of their members, and
// their marks on the output pages.

#include "core/base/Error.h"
#include "core/sync/reconcile/MergeState.h"

namespace tolvo_pdf::drawing::reconciliation {

// The cache key is the set's address, so the family maps must stay in place and unchanged once a
// digest has been taken.
const std::string& Reconciler::setDigest(MergeState& state, const MemberSet& members) const {
  auto [at, added] = state.digests.try_emplace(&members);
  if (added) at->second = digest(members);
  return at->second;
}

void Reconciler::mergeFamilies(MergeState& state) {
  for (MarkId moved : movedMarks_) state.protectedRoots.insert(disjoint_.root(moved));
  // Roots come from all three snapshots, the base included, so that a family gone from both sides
  // is still decided on.
  std::set<MarkId> roots;
  for (const MemberFamilies* families : {&state.baseFamilies, &state.remoteFamilies, &state.localFamilies})
    for (const auto& [root, variants] : *families) roots.insert(root);
  for (MarkId root : roots) chooseMemberSets(state, root);
}

void Reconciler::chooseMemberSets(MergeState& state, MarkId root) {
  // One variant a digest; of two variants with one digest the greater representation stays, else the first.
  auto indexByDigest = [&](const MemberFamilies& families) {
    VariantIndex index;
    auto family = families.find(root);
    if (family == families.end()) return index;
    for (const auto& [key, members] : family->second) {
      auto [at, added] = index.try_emplace(setDigest(state, members), &members);
      if (!added && representation(*at->second) < representation(members)) at->second = &members;
    }
    return index;
  };
  VariantIndex base = indexByDigest(state.baseFamilies);
  VariantIndex remote = indexByDigest(state.remoteFamilies);
  VariantIndex local = indexByDigest(state.localFamilies);
  // A family that contains a moved mark is never dropped, even when deletions are honoured.
  const bool dropAllowed = guarded_ && !state.protectedRoots.contains(root);

  std::map<std::string, const MemberSet*> chosen;
  for (const VariantIndex* side : {&remote, &local}) {
    for (const auto& [d, members] : *side) {
      // The unchanged base version yields to the side that changed or deleted it.
      if (dropAllowed && base.contains(d) && (!remote.contains(d) || !local.contains(d))) continue;
      auto [at, added] = chosen.try_emplace(d, members);
      if (!added && representation(*at->second) < representation(*members)) at->second = members;
    }
  }
  // Where dropping is not allowed, a family that neither side holds comes back from the base.
  if (chosen.empty() && !dropAllowed) chosen = std::map<std::string, const MemberSet*>(base.begin(), base.end());
  if (chosen.empty()) return;

  // `emitChosenSet` requires each member's page in the output, yet a chosen set may lie on a page
  // that is not there; such pages are brought back from the base first.
  for (const auto& [d, members] : chosen)
    for (const auto& [id, member] : *members) state.ensureBasePage(member.page);
  state.chosenMarkIds.clear();
  state.takenGroups.clear();
  // All raw identities are collected before the first set is emitted, so that a derived identity
  // cannot take one that a later set means to keep.
  for (const auto& [d, members] : chosen)
    for (const auto& [id, member] : *members) state.chosenMarkIds.insert(member.mark->id);
  // Sets are emitted in digest order: of two that share raw identities, the one with the smaller
  // digest keeps them and the other gets derived ones.
  for (const auto& [d, members] : chosen) emitChosenSet(state, d, *members);
}

namespace {

// Fails when a sticky parent is not a member of the set being emitted, rather than leaving the
// mark tied to an identity outside it.
MarkId lookUp(const std::map<MarkId, MarkId>& map, MarkId id) {
  auto found = map.find(id);
  require(found != map.end(), "Reconciliation emission lost an identity");
  return found->second;
}

}  // namespace

void Reconciler::emitChosenSet(MergeState& state, const std::string& d, const MemberSet& members) {
  bool collision = false;
  for (const auto& [id, member] : members) {
    const Mark& mark = *member.mark;
    // Marks are checked against everything placed so far, groups only against the sets of this
    // root.
    collision = collision || state.takenIds.contains(mark.id) ||
                (!mark.groupId.isZero() && state.takenGroups.contains(mark.groupId));
  }

  // Output identities: a set that would reuse a placed identity gets derived ones throughout.
  std::map<MarkId, MarkId> outputIds, outputGroups;
  for (const auto& [memberId, member] : members) {
    const Mark& mark = *member.mark;
    MarkId out = mark.id;
    if (collision) {
      const std::string prefix = d + hex(memberId) + ":";
      // Tries 0, 1, 2 and so on until the identity is neither placed nor wanted by a chosen set.
      for (std::uint64_t n = 0;; ++n) {
        out = variant("mark", member.id, dataSHA256(asBytes(prefix + decimal(n))), member.page);
        if (!state.takenIds.contains(out) && !state.chosenMarkIds.contains(out)) break;
      }
    }
    require(state.takenIds.insert(out).second, "Reconciliation output identity collision");
    outputIds[mark.id] = out;
    state.memberOutputs[{d, memberId}] = out;
    // The first set emitted keeps the entry. `recordSideSequences` falls back on it for members
    // whose own version was not emitted.
    state.resolvedOutputs.try_emplace(member.id, out);
    // The group's identity is derived once, at its first member, so all its members in this set
    // get the same one.
    if (!mark.groupId.isZero() && !outputGroups.contains(mark.groupId))
      outputGroups[mark.groupId] =
          collision ? variant("group", resolve(AliasKind::group, mark.groupId), d, member.page) : mark.groupId;
  }
  for (const auto& [raw, out] : outputGroups) state.takenGroups.insert(out);

  // A second pass is needed because a sticky child can come before its parent in the set; by now
  // every member has its output identity.
  for (const auto& [memberId, member] : members) {
    Mark copy = *member.mark;
    copy.id = lookUp(outputIds, copy.id);
    if (!copy.groupId.isZero()) copy.groupId = lookUp(outputGroups, copy.groupId);
    if (!copy.stickyParent.isZero()) copy.stickyParent = lookUp(outputIds, copy.stickyParent);
    auto page = state.outputPages.find(member.page);
    require(page != state.outputPages.end(), "Reconciliation emission lost a page");
    page->second.marks.push_back(std::move(copy));
  }
}

}  // namespace tolvo_pdf::drawing::reconciliation
