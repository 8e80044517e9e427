/*
 * Renames the marks of a copied list in two phases: checks and draws first fill lookup tables from
 * old to new names, and only then are the marks rewritten, so a failed draw changes nothing.
 */
#include "core/drawing/IdentityRemap.h"

#include <map>
#include <set>

#include "core/base/Error.h"
#include "core/drawing/StickyNote.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr int kDrawAttempts = 16;

MarkId drawUnused(std::set<MarkId>& used, const std::function<MarkId()>& draw) {
  // The insertion tells whether the identity was new; a repeated one is drawn again, and sixteen
  // collisions in a row fail.
  for (int attempt = 0; attempt < kDrawAttempts; ++attempt)
    if (MarkId id = draw(); used.insert(id).second) return id;
  fail("Cannot allocate copied drawing identity");
}

}  // namespace

void remapDrawingIdentities(std::vector<Mark>& marks, DrawingAdmission admission) {
  detail::remapDrawingIdentities(marks, admission, newMarkId);
}

void detail::remapDrawingIdentities(std::vector<Mark>& marks, DrawingAdmission admission,
                                    const std::function<MarkId()>& draw) {
  validateStickyNotes(marks, admission);
  std::set<MarkId> used;
  std::map<MarkId, MarkId> groups;
  for (const Mark& m : marks) {
    require(!m.id.isZero() && used.insert(m.id).second, "Invalid copied drawing identity");
    if (!m.groupId.isZero()) groups.try_emplace(m.groupId);
  }
  // Old group names join only after the mark loop, so that one equal to a mark's identity is not
  // refused there as a duplicate.
  for (const auto& [old, fresh] : groups) used.insert(old);

  std::map<MarkId, MarkId> ids;
  for (const Mark& m : marks) ids[m.id] = drawUnused(used, draw);
  for (auto& [old, fresh] : groups) fresh = drawUnused(used, draw);

  for (Mark& m : marks) {
    m.id = ids.at(m.id);
    if (!m.groupId.isZero()) m.groupId = groups.at(m.groupId);
    if (!m.stickyParent.isZero()) m.stickyParent = ids.at(m.stickyParent);
  }
}

}  // namespace tolvo_pdf::drawing
