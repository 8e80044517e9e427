// Families of marks: the union-find over all three snapshots, members with their identities, and member sets'
// digests.

#include <algorithm>

#include "core/base/Error.h"
#include "core/store/AnnotationMarkDigest.h"
#include "core/sync/reconcile/Reconciler.h"

namespace tolvo_pdf::drawing::reconciliation {

// Looking up an unknown identity also registers it, as a set of its own.
MarkId Disjoint::root(MarkId id) {
  auto [at, added] = parent.try_emplace(id, id);
  if (added) return id;
  MarkId top = id;
  // Two passes: find the top, then repoint the chain. For a chain a to b to c, the first stops at
  // c and the second points both a and b at c.
  for (auto step = at; step->second != top; step = parent.find(top)) top = step->second;
  // Full path compression: every identity on the chain now points at the root.
  for (MarkId walk = id; walk != top;) {
    auto entry = parent.find(walk);
    walk = entry->second;
    entry->second = top;
  }
  return top;
}

void Disjoint::join(MarkId a, MarkId b) {
  MarkId ra = root(a);
  MarkId rb = root(b);
  if (ra == rb) return;
  // The smaller root always wins, so a set's root is its smallest identity, whatever the order of
  // the joins.
  if (ra < rb)
    parent[rb] = ra;
  else
    parent[ra] = rb;
}

// Adds one snapshot to the shared `disjoint_` and `groups_`. Since both persist between calls, a
// mark in one snapshot can join families that are separate in another. All snapshots must be
// gathered before `families` asks for roots.
void Reconciler::gather(const AnnotationSnapshot& snapshot) {
  for (const CatalogPagePtr& page : snapshot.catalog.pages()) {
    for (const Mark& mark : page->marks) {
      MarkId id = resolve(AliasKind::mark, mark.id);
      disjoint_.root(id);
      if (!mark.stickyParent.isZero()) disjoint_.join(id, resolve(AliasKind::mark, mark.stickyParent));
      if (!mark.groupId.isZero()) {
        // The first mark seen of a group stands for it, and later ones join that mark, from other
        // pages and snapshots too.
        auto [first, added] = groups_.try_emplace(resolve(AliasKind::group, mark.groupId), id);
        if (!added) disjoint_.join(id, first->second);
      }
    }
  }
}

namespace {

using Names = std::map<MarkId, std::set<std::string>>;

const std::set<std::string>* namesOf(const Names& names, MarkId root) {
  auto found = names.find(root);
  return found == names.end() || found->second.empty() ? nullptr : &found->second;
}

// No names give an empty key and a single name is its own key. Several are hashed together in set
// order, so the order of the marks on the page does not matter.
std::string variantKey(const std::set<std::string>* names) {
  if (!names) return {};
  if (names->size() == 1) return *names->begin();
  std::string joined;
  for (const std::string& name : *names) joined += name;
  return dataSHA256(asBytes(joined));
}

}  // namespace

MemberFamilies Reconciler::families(const AnnotationSnapshot& snapshot) {
  MemberFamilies out;
  for (const CatalogPagePtr& page : snapshot.catalog.pages()) {
    // Marks of dropped pages never become members, so the deletions must be settled before the
    // families are built.
    if (page->marks.empty() || droppedPages_.contains(page->id)) continue;
    appendFamilyMembers(*page, out);
  }
  return out;
}

// Uses two partitions: the page-local one over raw identities decides which marks share a variant
// key, and `disjoint_` over resolved identities decides which family they belong to. One root can
// thus have several variants on a page.
void Reconciler::appendFamilyMembers(const CatalogPage& page, MemberFamilies& out) {
  // Page-local families over the raw identities.
  Disjoint local;
  std::map<MarkId, MarkId> localGroups;
  for (const Mark& mark : page.marks) {
    local.root(mark.id);
    if (!mark.stickyParent.isZero()) local.join(mark.id, mark.stickyParent);
    if (!mark.groupId.isZero()) {
      auto [first, added] = localGroups.try_emplace(mark.groupId, mark.id);
      if (!added) local.join(mark.id, first->second);
    }
  }

  // Names that earlier reconciliations left on the page-local families.
  Names groupNames, stickyNames, markNames;
  for (const Mark& mark : page.marks) {
    // Runs as a separate loop after all joins, since a later join could still change a root and
    // strand names under the old one.
    MarkId r = local.root(mark.id);
    if (const Alias* group = alias(AliasKind::group, mark.groupId)) groupNames[r].insert(group->tag);
    if (const Alias* own = alias(AliasKind::mark, mark.id)) {
      markNames[r].insert(own->tag);
      if (mark.sticky) stickyNames[r].insert(own->tag);
    }
  }

  std::map<std::pair<MarkId, std::string>, std::vector<Member>> buckets;
  const std::string pageHex = hex(page.id);
  for (const Mark& mark : page.marks) {
    MarkId r = local.root(mark.id);
    // Group names come first, then those of sticky notes, then those of any mark. The whole
    // page-local family shares the outcome, so its marks stay in one variant.
    const std::set<std::string>* names = namesOf(groupNames, r);
    if (!names) names = namesOf(stickyNames, r);
    if (!names) names = namesOf(markNames, r);
    Member member{.mark = &mark, .page = page.id, .size = page.size, .id = resolve(AliasKind::mark, mark.id)};
    AnnotationMarkIdentity resolved{member.id, resolve(AliasKind::group, mark.groupId),
                                    resolve(AliasKind::mark, mark.stickyParent)};
    // Digesting with resolved identities lets renamed copies of a mark match. The page is part of
    // the signature, so the same mark moved to another page does not.
    member.signature = pageHex + annotationMarkDigest(mark, page.size, &resolved);
    buckets[{disjoint_.root(member.id), variantKey(names)}].push_back(std::move(member));
  }

  for (auto& [bucket, members] : buckets) {
    // Members with equal signatures are ordered by raw identity, so the numbers given out below do
    // not depend on page order.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
      if (a.signature != b.signature) return a.signature < b.signature;
      return a.mark->id < b.mark->id;
    });
    std::map<std::string, std::uint64_t> occurrences;
    MemberSet& set = out[bucket.first][bucket.second];
    for (Member& member : members) {
      // Two members with the same resolved identity and signature are numbered 0 and 1 and so get
      // different member identities; without the number the second would fail the check below.
      std::uint64_t n = occurrences[member.signature]++;
      std::string name = "reconciliation-member:" + hex(member.id) + member.signature + ":" + decimal(n);
      bool added = set.try_emplace(identity(dataSHA256(asBytes(name))), std::move(member)).second;
      require(added, "Reconciliation member collision");
    }
  }
}

// Covers member identities and signatures but not raw mark identities. Sets that differ only in
// the latter share a digest, and `representation` chooses between them.
std::string Reconciler::digest(const MemberSet& members) const {
  std::string text;
  text.reserve(members.size() * 128);
  for (const auto& [id, member] : members) text.append(hex(id)).append(member.signature);
  return dataSHA256(asBytes(text));
}

Representation Reconciler::representation(const MemberSet& members) const {
  Representation out;
  for (const auto& [id, member] : members) {
    if (alias(AliasKind::mark, member.mark->id)) ++out.aliased;
    out.text += hex(member.mark->id);
  }
  return out;
}

}  // namespace tolvo_pdf::drawing::reconciliation
