#pragma once

// The working state of one merge proper, shared by its phases and discarded when it returns or throws.

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/sync/reconcile/Reconciler.h"

namespace tolvo_pdf::drawing::reconciliation {

/// Positions of a catalog's pages by identity (the first page of an identity).
using PageIndex = std::map<PageId, std::size_t>;

PageIndex indexPages(const PageCatalog& catalog);

/// A copy of `page` without its marks.
CatalogPage withoutMarks(const CatalogPage& page);

struct MergeState {
  MergeState(const AnnotationSnapshot* base, const AnnotationSnapshot& remote, const AnnotationSnapshot& local)
      : base(base),
        remote(remote),
        local(local),
        remoteIndex(indexPages(remote.catalog)),
        localIndex(indexPages(local.catalog)) {
    if (base) baseIndex = indexPages(base->catalog);
  }

  const AnnotationSnapshot* base;
  const AnnotationSnapshot& remote;
  const AnnotationSnapshot& local;
  PageIndex baseIndex, remoteIndex, localIndex;

  MemberFamilies baseFamilies, remoteFamilies, localFamilies;
  /// Digests of the member sets of the three families maps, which outlive every use.
  std::unordered_map<const MemberSet*, std::string> digests;

  std::map<PageId, CatalogPagePtr> basePages;
  /// Output pages, held without marks until the families are emitted.
  std::map<PageId, CatalogPage> outputPages;
  /// Output page identities in order of first insertion.
  std::vector<PageId> appearance;

  std::set<MarkId> protectedRoots;
  std::set<MarkId> takenIds;
  std::map<std::pair<std::string, MarkId>, MarkId> memberOutputs;
  std::map<MarkId, MarkId> resolvedOutputs;

  // Of the family being merged.
  std::set<MarkId> takenGroups;
  std::set<MarkId> chosenMarkIds;

  /// For each page, the remote then the local arrangement of its marks in output identities.
  std::map<PageId, std::vector<std::vector<MarkId>>> sideSequences;

  /// Brings back a base page, without marks and story, when the output lacks it.
  void ensureBasePage(PageId id);
};

}  // namespace tolvo_pdf::drawing::reconciliation
