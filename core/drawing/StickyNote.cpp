#include "core/drawing/StickyNote.h"

#include <cmath>
#include <map>
#include <set>

#include "core/base/Error.h"
#include "core/drawing/geometry/PaperTemplate.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::size_t kMaxStickyMarks = 10000;

struct Holder {
  std::int32_t page;
  std::size_t position;
};

}  // namespace

void validateStickyNotes(std::span<const Mark> marks, DrawingAdmission admission) {
  if (admission == DrawingAdmission::standard) require(marks.size() <= kMaxStickyMarks, "Too many sticky drawings");
  std::map<MarkId, Holder> notes;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const Mark& mark = marks[i];
    require((mark.tool == Tool::stickyNote) == mark.sticky.has_value(), "Sticky paper content/type mismatch");
    if (!mark.sticky) continue;
    require(!mark.id.isZero() && mark.stickyParent.isZero() && !notes.contains(mark.id),
            "Invalid sticky paper identity");
    notes.emplace(mark.id, Holder{mark.page, i});
    const StickyNoteData& paper = *mark.sticky;
    require(paper.width >= kMinStickySide && paper.width <= kMaxStickySide && paper.height >= kMinStickySide &&
                paper.height <= kMaxStickySide,
            "Invalid sticky paper size");
    validatePaperTemplate(paper.paper, paper.width, paper.height);
    require(paperPatternWork(paper.paper, paper.width, paper.height) <= kMaxStickyPatternWork,
            "Sticky paper pattern is too dense");
  }
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const Mark& mark = marks[i];
    if (mark.stickyParent.isZero()) continue;
    auto parent = notes.find(mark.stickyParent);
    require(canAttachToSticky(mark) && parent != notes.end() && parent->second.page == mark.page &&
                parent->second.position < i,
            "Invalid sticky content ownership");
  }
}

bool stickyContentLocked(std::span<const Mark> marks, const Mark& mark) {
  if (mark.locked) return true;
  if (mark.stickyParent.isZero()) return false;
  for (const Mark& candidate : marks) {
    if (candidate.id != mark.stickyParent) continue;
    require(candidate.sticky.has_value(), "Missing sticky parent");
    return candidate.locked;
  }
  fail("Missing sticky parent");
}

std::optional<MarkId> selectedStickyNote(std::span<const Mark> selected) {
  const Mark* note = nullptr;
  for (const Mark& mark : selected)
    if (mark.sticky) {
      note = &mark;
      break;
    }
  if (!note) return std::nullopt;
  for (const Mark& mark : selected)
    if (mark.id != note->id && mark.stickyParent != note->id) return std::nullopt;
  return note->id;
}

std::vector<MarkId> stickySelection(std::span<const Mark> marks, std::span<const MarkId> ids) {
  std::map<MarkId, const Mark*> byId;
  for (const Mark& mark : marks) byId.emplace(mark.id, &mark);
  std::set<MarkId> result;
  std::set<MarkId> notes;
  for (MarkId id : ids) {
    auto found = byId.find(id);
    require(found != byId.end(), "Missing sticky selection identity");
    result.insert(id);
    if (found->second->sticky) notes.insert(id);
    if (!found->second->stickyParent.isZero()) notes.insert(found->second->stickyParent);
  }
  if (!notes.empty())
    for (const Mark& mark : marks)
      if (notes.contains(mark.id) || notes.contains(mark.stickyParent)) result.insert(mark.id);
  return {result.begin(), result.end()};
}

}  // namespace tolvo_pdf::drawing
