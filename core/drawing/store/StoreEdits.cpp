// Edits of existing marks, grouping and stacking.

#include <algorithm>

#include "core/base/Error.h"
#include "core/drawing/Selection.h"
#include "core/drawing/SelectionStyle.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {
namespace {

// Turns edits of recorded marks into undoable history commands. Updates and erasures of plain
// marks are recorded directly, while those touching sticky notes, and group changes, are collected
// as edits that applyEdits converts to splices, so related marks change in one transaction.
// Reordering bypasses both routes: it builds a permutation of history positions and commits it as
// a command of its own.
constexpr std::size_t kMaxEditsInTransaction = 10000;
constexpr int kIdentityDraws = 16;
const char* const kOutOfRange = "Drawing index out of range";
const char* const kNotPresent = "Drawing identity is not present";

std::vector<Mark> selectedMarks(const std::vector<Mark>& marks, std::span<const MarkId> ids, Selection& selection) {
  selection.set(marks, ids);
  return selection.resolve(marks);
}

}  // namespace

// Tool, page, identity and group must match the stored mark. A zero id is accepted as unspecified,
// and the stored id is filled in below.
void Store::update(std::uint64_t index, const Mark& mark) {
  require(index < history_.size(), kOutOfRange);
  const Mark& old = history_[index];
  require(mark.tool == old.tool && mark.page == old.page, "Edit cannot change drawing type or page");
  require(mark.id.isZero() || mark.id == old.id, "Edit cannot change drawing identity");
  require(mark.groupId == old.groupId, "Use a group transaction to change membership");
  Mark copy = mark;
  copy.id = old.id;
  // The single-mark path validates its one mark as if it were a whole list, where a note's related
  // marks would be absent, so sticky marks go through the transaction instead.
  if (!copy.stickyParent.isZero() || copy.sticky) {
    applyEdits({Edit{old.id, std::move(copy)}});
    return;
  }
  // The rebuild happens in a separate store, so a rejected mark throws before this history is
  // touched.
  Mark validated = std::move(rebuilt({copy}, kMaxPages, admission_).front());
  record(index, std::move(validated));
  discardGesture();
}

void Store::updateById(MarkId id, const Mark& mark) {
  std::optional<std::uint64_t> index = indexOf(id);
  require(index.has_value(), kNotPresent);
  update(*index, mark);
}

void Store::erase(std::uint64_t index) {
  require(index < history_.size(), kOutOfRange);
  const Mark& mark = history_[index];
  if (mark.sticky) {
    MarkId note = mark.id;
    std::vector<Edit> edits;
    // A note is removed together with the marks that name it as parent, so none is left pointing
    // at a missing note.
    for (const Mark& candidate : history_)
      if (candidate.id == note || candidate.stickyParent == note) edits.push_back({candidate.id, std::nullopt});
    applyEdits(edits);
    return;
  }
  record(index, std::nullopt);
  discardGesture();
}

void Store::eraseById(MarkId id) {
  std::optional<std::uint64_t> index = indexOf(id);
  require(index.has_value(), kNotPresent);
  erase(*index);
}

bool Store::applyEdits(const std::vector<Edit>& edits) {
  if (!isComplete()) require(edits.size() <= kMaxEditsInTransaction, "Too many edits in one transaction");
  std::vector<Splice> splices;
  splices.reserve(edits.size());
  // Each edit becomes a splice holding one mark to replace its target, or none to delete it.
  for (const Edit& edit : edits) {
    Splice splice{edit.target, {}};
    if (edit.replacement) splice.replacement.push_back(*edit.replacement);
    splices.push_back(std::move(splice));
  }
  return applySplices(splices);
}

// A group identity that neither the marks nor any command of the history uses.
MarkId Store::freshGroupIdentity() const {
  std::set<MarkId> inUse;
  for (const Mark& mark : history_)
    if (!mark.groupId.isZero()) inUse.insert(mark.groupId);
  // Undo and redo can bring back marks that are no longer in the list, so their group identities
  // count as used too; reusing one could merge unrelated groups.
  for (const Command& command : commands_)
    for (const Change& change : command.changes) {
      if (change.before && !change.before->groupId.isZero()) inUse.insert(change.before->groupId);
      if (change.after && !change.after->groupId.isZero()) inUse.insert(change.after->groupId);
    }
  std::optional<MarkId> groupId;
  for (int draw = 0; draw < kIdentityDraws && !groupId; ++draw) {
    MarkId candidate = newMarkId();
    if (!inUse.contains(candidate)) groupId = candidate;
  }
  require(groupId.has_value(), "Cannot allocate a drawing group identity");
  return *groupId;
}

bool Store::group(std::span<const MarkId> ids) {
  Selection selection;
  std::vector<Mark> selected = selectedMarks(history_, ids, selection);
  if (!selectionStyleSummary(selected).canGroup) return false;

  const MarkId groupId = freshGroupIdentity();
  std::vector<Edit> edits;
  edits.reserve(selected.size());
  // These are copies, so history_ keeps its old group identities until the edits are applied.
  for (Mark& mark : selected) {
    MarkId target = mark.id;
    mark.groupId = groupId;
    edits.push_back({target, std::move(mark)});
  }
  return applyEdits(edits);
}

bool Store::ungroup(std::span<const MarkId> ids) {
  Selection selection;
  std::vector<Mark> selected = selectedMarks(history_, ids, selection);
  std::vector<Edit> edits;
  for (Mark& mark : selected) {
    // Marks without a group need no edit.
    if (mark.groupId.isZero()) continue;
    MarkId target = mark.id;
    mark.groupId = MarkId{};
    edits.push_back({target, std::move(mark)});
  }
  return applyEdits(edits);
}

bool Store::reorder(std::span<const MarkId> ids, StackingAction action) {
  // The unsigned cast turns negative values into large ones, so one comparison covers both ends.
  // The switch below has no default, and an unknown action would leave the sequence empty while it
  // is later indexed.
  require(static_cast<std::uint32_t>(action) <= static_cast<std::uint32_t>(StackingAction::moveBackward),
          "Invalid stacking action");
  require(!active_, "Finish or cancel the current stroke before reordering");
  Selection selection;
  selection.set(history_, ids);
  if (selection.ids().empty()) return false;

  std::int32_t page = 0;
  for (const Mark& mark : history_)
    if (selection.contains(mark.id)) {
      page = mark.page;
      break;
    }
  // All three lists hold ascending history indexes of one page; the binary searches below depend
  // on that order.
  std::vector<std::uint64_t> positions, selected, unselected;
  for (std::uint64_t i = 0; i < history_.size(); ++i) {
    if (history_[i].page != page) continue;
    positions.push_back(i);
    (selection.contains(history_[i].id) ? selected : unselected).push_back(i);
  }

  std::vector<std::uint64_t> sequence;
  sequence.reserve(positions.size());
  auto append = [&sequence](auto first, auto last) { sequence.insert(sequence.end(), first, last); };
  switch (action) {
    case StackingAction::bringToFront:
      append(unselected.begin(), unselected.end());
      append(selected.begin(), selected.end());
      break;
    case StackingAction::sendToBack:
      append(selected.begin(), selected.end());
      append(unselected.begin(), unselected.end());
      break;
    case StackingAction::moveForward: {
      // Finds the nearest unselected mark above the topmost selected one. With 1 and 3 selected
      // out of 0 to 4, that is 4, and the result is 0, 2, 4, 1, 3.
      auto n = std::upper_bound(unselected.begin(), unselected.end(), selected.back());
      if (n == unselected.end()) return false;
      MarkId groupId = history_[*n].groupId;
      // A grouped neighbour is passed as a whole, so the move goes beyond its highest member.
      if (!groupId.isZero())
        for (auto it = unselected.begin(); it != unselected.end(); ++it)
          if (history_[*it].groupId == groupId) n = std::max(n, it);
      append(unselected.begin(), n + 1);
      append(selected.begin(), selected.end());
      append(n + 1, unselected.end());
      break;
    }
    case StackingAction::moveBackward: {
      // Mirrors the forward case from the lowest selected mark: with 1 and 3 selected out of 0 to
      // 4, the result is 1, 3, 0, 2, 4.
      auto below = std::lower_bound(unselected.begin(), unselected.end(), selected.front());
      if (below == unselected.begin()) return false;
      auto n = below - 1;
      MarkId groupId = history_[*n].groupId;
      if (!groupId.isZero())
        for (auto it = unselected.begin(); it != unselected.end(); ++it)
          if (history_[*it].groupId == groupId) {
            n = std::min(n, it);
            break;
          }
      append(unselected.begin(), n);
      append(selected.begin(), selected.end());
      append(n, unselected.end());
      break;
    }
  }
  // An unchanged order adds no command to the history.
  if (sequence == positions) return false;

  Command command;
  command.order.resize(history_.size());
  for (std::uint64_t i = 0; i < history_.size(); ++i) command.order[i] = i;
  // Only this page's slots are permuted. With five marks, the page at 1, 3 and 4, and 1 brought to
  // front, the order becomes 0, 3, 2, 4, 1.
  for (std::size_t k = 0; k < positions.size(); ++k) command.order[positions[k]] = sequence[k];
  command.bytes = sizeof(Command) + 8 * history_.size();

  // The budget checks and the new snapshot come before the commit, so a failure there leaves the
  // list as it was.
  validateImageBudget(command.changes);
  requireUndoRoom(command.bytes);
  std::vector<Mark> reordered = changedSnapshot(command, false);
  // Held aside during the commit and put back afterwards.
  std::optional<Mark> polygonTemplate = std::move(polygonTemplate_);
  commitCommand(std::move(command), std::move(reordered), std::nullopt);
  // Stacking leaves the polygon template alone; there is no mark in progress here.
  polygonTemplate_ = std::move(polygonTemplate);
  return true;
}

}  // namespace tolvo_pdf::drawing
