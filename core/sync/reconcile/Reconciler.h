#pragma once

// The state of one reconciliation and its phases. Internal to the merge: nothing here is installed or called from
// outside core/sync.
//
// Every container is ordered, every identity orders by its unsigned bytes, first byte first, and every string
// bytewise with a proper prefix first, so that the merge visits everything in the same order on every replica.

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"
#include "core/drawing/Identity.h"
#include "core/drawing/Mark.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "core/store/snapshot/TextDraft.h"

namespace tolvo_pdf::drawing::reconciliation {

/// History limits of every catalog the merge builds.
inline constexpr CatalogHistoryLimits kMergeHistoryLimits{128, 67108864};

/// 32 lowercase hexadecimal characters of the 16 bytes, high nibble first.
template <typename Tag>
std::string hex(const Identity<Tag>& id);

/// The identity held by the first 32 characters of a lowercase hexadecimal text.
/// Throws "Invalid reconciliation digest", "Invalid reconciliation identity" or "Empty reconciliation identity".
MarkId identity(std::string_view text);

inline MarkId asMark(PageId id) { return MarkId{id.bytes}; }
inline PageId asPage(MarkId id) { return PageId{id.bytes}; }

/// Decimal digits of `n`, without sign or leading zeros.
std::string decimal(std::uint64_t n);

/// Same story identity, equal rich text and equal regions in order (page identities and exact rectangles);
/// two absent stories are the same.
bool sameStory(const std::shared_ptr<const PageTextStory>& a, const std::shared_ptr<const PageTextStory>& b);

/// All four fields equal, the tag bytewise.
bool sameReceipt(const AppliedAnnotationReceipt& a, const AppliedAnnotationReceipt& b);

/// Same size (exact) and same backing.
bool sameGeometry(const CatalogPage& a, const CatalogPage& b);

/// Text byte count of a page's story, or 0 without one.
std::uint64_t storyTextBytes(const CatalogPage& page);

/// Hashes an identity by its first eight bytes, which are as random as the identity.
struct IdentityHash {
  std::size_t operator()(const MarkId& id) const {
    std::uint64_t value;
    std::memcpy(&value, id.bytes.data(), sizeof value);
    return static_cast<std::size_t>(value);
  }
};

/// Union-find over identities whose representative is always the bytewise smallest member of its family. Only
/// looked up, never walked, so its order does not matter.
struct Disjoint {
  std::unordered_map<MarkId, MarkId, IdentityHash> parent;

  /// The representative of `id`'s family; an identity seen for the first time becomes a family of its own.
  MarkId root(MarkId id);
  void join(MarkId a, MarkId b);
};

/// One mark of one snapshot as the merge weighs it. Points into the snapshot, which outlives the merge.
struct Member {
  const Mark* mark = nullptr;
  PageId page;
  PageSize size;
  /// The identity the mark was derived from by an earlier reconciliation, else its own.
  MarkId id;
  /// `hex(page)` and the mark's content digest under its resolved identities: 96 characters.
  std::string signature;
};

/// Members by member identity.
using MemberSet = std::map<MarkId, Member>;
/// Family root -> variant key -> members.
using MemberFamilies = std::map<MarkId, std::map<std::string, MemberSet>>;

/// Variants of one family in one snapshot by content digest; points into a `MemberFamilies`.
using VariantIndex = std::map<std::string, const MemberSet*>;

/// Chooses between member sets of equal digest: more marks known as earlier outputs wins, then the greater text.
struct Representation {
  std::uint64_t aliased = 0;
  std::string text;

  friend bool operator<(const Representation& a, const Representation& b) {
    if (a.aliased != b.aliased) return a.aliased < b.aliased;
    return a.text < b.text;
  }
};

/// Kinds of alias the receipts of earlier reconciliations leave.
enum class AliasKind : std::uint8_t { group, mark, page, story };

/// Where an output of an earlier reconciliation came from.
struct Alias {
  MarkId source;
  /// The remaining 32 characters of the receipt's source tag.
  std::string tag;
};

using PageMap = std::map<PageId, PageId>;

struct MergeState;

/// The state of one merge, carried through its phases in the order of `reconcileAnnotations`. Lives for one call;
/// one thread.
class Reconciler {
 public:
  explicit Reconciler(std::string key) : key_(std::move(key)) {}

  // Identities and receipts.
  MarkId derived(std::string_view kind, std::string_view a, std::string_view b) const;
  /// The derived output identity of `id` for `kind` and `tag`, recorded as a receipt (once).
  MarkId variant(std::string_view kind, MarkId id, std::string_view tag, PageId page);
  void registerReceipt(const AppliedAnnotationReceipt& receipt);
  void appendReceipt(const AppliedAnnotationReceipt& receipt);
  /// The source an alias of `kind` names for `id`, else `id`; one lookup, never followed further.
  MarkId resolve(AliasKind kind, MarkId id) const;
  PageId resolvePage(PageId id) const { return asPage(resolve(AliasKind::page, asMark(id))); }
  const std::vector<AppliedAnnotationReceipt>& receipts() const { return receipts_; }
  /// Starts the result's receipts with the remote ones, already consistent among themselves.
  void adoptReceipts(const std::vector<AppliedAnnotationReceipt>& remote);

  // Preparation.
  AnnotationSnapshot materialize(const AnnotationSnapshot& snapshot) const;
  static std::uint64_t contentCount(const AnnotationSnapshot& snapshot);
  void noteKnownPages(const AnnotationSnapshot& remote, const AnnotationSnapshot& local);
  void computeGuard(const AnnotationSnapshot* base, const AnnotationSnapshot& remote, const AnnotationSnapshot& local);
  bool guarded() const { return guarded_; }

  // Pages.
  /// 64 hex characters equal for two pages exactly when size, backing and resolved story match.
  std::string metadata(const CatalogPage& page) const;
  void remapPages(AnnotationSnapshot& snapshot, const PageMap& map);
  void recoverBlockedAncestorStories(const AnnotationSnapshot* base, const AnnotationSnapshot& remote,
                                     AnnotationSnapshot& local);
  void preservePageFamilies(const AnnotationSnapshot* base, AnnotationSnapshot& remote, AnnotationSnapshot& local);

  // Families.
  void gather(const AnnotationSnapshot& snapshot);
  MemberFamilies families(const AnnotationSnapshot& snapshot);
  std::string digest(const MemberSet& members) const;
  Representation representation(const MemberSet& members) const;

  // The merge proper.
  AnnotationSnapshot mergePrepared(const AnnotationSnapshot* base, const AnnotationSnapshot& remote,
                                   const AnnotationSnapshot& local);

  // Read by tests of the phases.
  const std::set<PageId>& droppedPages() const { return droppedPages_; }
  const std::set<PageId>& remappedPages() const { return remappedPages_; }
  const std::set<PageId>& freshPages() const { return freshPages_; }
  const std::set<MarkId>& movedMarks() const { return movedMarks_; }

 private:
  const Alias* alias(AliasKind kind, MarkId id) const;
  void appendFamilyMembers(const CatalogPage& page, MemberFamilies& out);

  // Phases of the merge proper, over its working state.
  void honourOneSidedDeletions(MergeState& state);
  void gatherFamilies(MergeState& state);
  void unitePages(MergeState& state);
  void restoreAncestorText(MergeState& state);
  void mergeFamilies(MergeState& state);
  void chooseMemberSets(MergeState& state, MarkId root);
  void emitChosenSet(MergeState& state, const std::string& digest, const MemberSet& members);
  void recordSideSequences(MergeState& state);
  void orderPageMarks(MergeState& state);
  AnnotationSnapshot buildOutput(MergeState& state);
  const std::string& setDigest(MergeState& state, const MemberSet& members) const;

  std::string key_;
  std::vector<AppliedAnnotationReceipt> receipts_;
  std::map<MarkId, AppliedAnnotationReceipt> applications_;
  std::map<MarkId, AppliedAnnotationReceipt> outputs_;
  std::map<std::pair<AliasKind, MarkId>, Alias> aliases_;
  Disjoint disjoint_;
  std::map<MarkId, MarkId> groups_;
  std::set<MarkId> movedMarks_;
  std::set<PageId> remappedPages_;
  std::set<PageId> droppedPages_;
  std::set<PageId> knownPages_;
  std::set<PageId> freshPages_;
  bool guarded_ = false;
};

/// The mass-deletion guard over the content counts of base, remote and local.
bool massDeletionGuard(const std::uint64_t* base, std::uint64_t remote, std::uint64_t local);

}  // namespace tolvo_pdf::drawing::reconciliation
