/*
 * Keeps the rules that tie sticky notes to the marks lying on them, and answers hit, lock and
 * selection questions from the same list of marks. Content points to its note by `stickyParent`,
 * and a note must stand earlier in the list than its content. New and restyled notes pass through
 * a Store rebuild before they are returned, so an invalid one throws instead of reaching the
 * caller.
 */
#include "core/drawing/StickyNote.h"

#include <cmath>
#include <map>
#include <set>

#include "core/base/Error.h"
#include "core/drawing/PageSpace.h"
#include "core/drawing/SelectionFrame.h"
#include "core/drawing/geometry/PaperTemplate.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::size_t kMaxStickyMarks = 10000;

// Top left, top right, bottom right, bottom left, as makeStickyNote writes them.
constexpr std::size_t kStickyCorners = 4;
// Any page below the Store's page limit may hold a sticky note while it is checked on its own.
constexpr std::size_t kValidationPageCount = Store::kMaxPages;

// Where a note stands, so that its content can be checked for the same page and a later position.
struct Holder {
  std::int32_t page;
  std::size_t position;
};

// `note` as the one mark of an empty Store: every record rule and sticky-note rule applies to it.
Mark validatedAlone(const Mark& note) {
  return std::move(Store::rebuilt({note}, kValidationPageCount, DrawingAdmission::standard).front());
}

}  // namespace

void validateStickyNotes(std::span<const Mark> marks, DrawingAdmission admission) {
  // The limit counts all marks, not only notes, and applies to standard admission alone.
  if (admission == DrawingAdmission::standard) require(marks.size() <= kMaxStickyMarks, "Too many sticky drawings");
  std::map<MarkId, Holder> notes;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const Mark& mark = marks[i];
    // Holds in both directions: no note without paper data, and no paper data on another tool.
    require((mark.tool == Tool::stickyNote) == mark.sticky.has_value(), "Sticky paper content/type mismatch");
    if (!mark.sticky) continue;
    // A zero id is what unattached content carries as its parent, so a note cannot use it. Notes
    // do not nest, and no two share an id.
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
  // Runs once `notes` is complete. A note at position 3 may own marks from position 4 on; anything
  // earlier is refused.
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const Mark& mark = marks[i];
    if (mark.stickyParent.isZero()) continue;
    auto parent = notes.find(mark.stickyParent);
    require(canAttachToSticky(mark) && parent != notes.end() && parent->second.page == mark.page &&
                parent->second.position < i,
            "Invalid sticky content ownership");
  }
}

std::optional<MarkId> stickyNoteAt(std::span<const Mark> marks, std::int32_t page, Point point) {
  require(finitePoint(point), "Invalid sticky hit point");
  // Walks from the end of the list, so of two overlapping notes the later one is hit. Marks that
  // are not notes do not block the hit.
  for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
    if (mark->page != page || !mark->sticky) continue;
    // Checked before the four corners are read by index.
    require(mark->points.size() == kStickyCorners, "Invalid sticky placement");
    SelectionFrame paper{{mark->points[0], mark->points[1], mark->points[2], mark->points[3]}};
    if (selectionFrameContains(paper, point)) return mark->id;
  }
  return std::nullopt;
}

bool stickyContentLocked(std::span<const Mark> marks, const Mark& mark) {
  // The mark's own lock decides first; then no parent is looked up, so a locked mark never fails
  // for a missing one.
  if (mark.locked) return true;
  if (mark.stickyParent.isZero()) return false;
  for (const Mark& candidate : marks) {
    if (candidate.id != mark.stickyParent) continue;
    require(candidate.sticky.has_value(), "Missing sticky parent");
    return candidate.locked;
  }
  // Content whose note is absent from `marks` throws instead of passing for unlocked, so callers
  // must hand over the note as well.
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
  // Everything selected must be the first note found or its content. A second note has another id
  // and is not content of the first, so two notes give nothing.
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
    // Selecting content counts as selecting its note. With note 1 owning 2 and 3, asking for 2
    // alone gives 1, 2 and 3.
    if (!found->second->stickyParent.isZero()) notes.insert(found->second->stickyParent);
  }
  if (!notes.empty())
    for (const Mark& mark : marks)
      if (notes.contains(mark.id) || notes.contains(mark.stickyParent)) result.insert(mark.id);
  // Without duplicates and in id order, not in list or request order.
  return {result.begin(), result.end()};
}

Mark makeStickyNote(std::int32_t page, const TextBox& box, const StickyNoteData& data) {
  Mark note;
  note.tool = Tool::stickyNote;
  note.page = page;
  note.style = {.red = 0, .green = 0, .blue = 0, .width = 1, .opacity = 1};
  note.points = {{box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
  note.bounds = box;
  note.smoothing = InkSmoothing::straight;
  // Must be set before validation, which refuses a note with a zero id.
  note.id = newMarkId();
  note.sticky = data;
  return validatedAlone(note);
}

Mark restyledStickyNote(const Mark& note, const PaperTemplate& paper) {
  require(note.sticky && note.tool == Tool::stickyNote && !note.locked,
          "Select an unlocked sticky note to change its paper");
  // The copy keeps id, place and size. Validation then tests the new paper against that size, as a
  // pattern that suits a small note may be too dense for a large one.
  Mark restyled = note;
  restyled.sticky->paper = paper;
  return validatedAlone(restyled);
}

}  // namespace tolvo_pdf::drawing
