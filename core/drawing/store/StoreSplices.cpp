// Splices and insertion: many marks changed in one undoable step.

#include <map>

#include "core/base/Error.h"
#include "core/drawing/StickyNote.h"
#include "core/drawing/store/Charges.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {

void validateGroups(std::span<const Mark> marks);

namespace {

const char* const kTooMany = "Too many edits in one transaction";
const char* const kBadTarget = "Missing or duplicate transaction target";
const char* const kMarkLimit = "Session drawing limit reached";
const char* const kBudgetExceeded = "Session drawing budget exceeded";
const char* const kChangesIdentity = "Transaction cannot change drawing type, page or identity";

// Running totals of points and text charge, checked mark by mark under the standard admission.
struct Budget {
  std::uint64_t points;
  std::uint64_t text;
  // When false, the totals are still summed but held to no limit.
  bool limited;

  // Compares with the room left instead of adding first, so a huge charge cannot wrap around and
  // pass: with 90 of 100 points used, a mark of 11 fails because 11 > 10. This relies on the
  // totals never starting above their limits. Nothing is added when a check throws.
  void add(const Mark& mark) {
    std::uint64_t charge = drawingTextStorageCharge(mark);
    if (limited) {
      require(mark.points.size() <= Store::kMaxPoints - points && charge <= Store::kMaxTextBytes - text,
              kBudgetExceeded);
    }
    points += mark.points.size();
    text += charge;
  }
};

// An empty `before` records an insertion, an empty `after` a deletion, and both together a
// replacement. The sizes must be charged before the last line moves the marks away.
void addChange(Store::Command& command, std::uint64_t index, std::optional<Mark> before, std::optional<Mark> after) {
  command.bytes += sizeof(Store::Change);
  if (before) command.bytes += detail::changeMarkBytes(*before);
  if (after) command.bytes += detail::changeMarkBytes(*after);
  command.changes.push_back({index, std::move(before), std::move(after)});
}

}  // namespace

// Resolves every target against the history as it stood before the call, and builds the result in
// copies that are handed over only at the final commit.
bool Store::applySplices(const std::vector<Splice>& splices) {
  if (splices.empty()) return false;
  // Targets must be distinct, so more splices than marks can never succeed; this refuses them
  // before the maps are built.
  require(splices.size() <= history_.size(), kTooMany);

  std::map<MarkId, std::uint64_t> positions;
  for (std::uint64_t i = 0; i < history_.size(); ++i) positions.emplace(history_[i].id, i);
  // Keyed by position, which sorts the splices for the reverse walk below and makes `emplace` fail
  // when two splices name the same mark.
  std::map<std::uint64_t, const Splice*> targets;
  std::uint64_t projected = history_.size();
  for (const Splice& splice : splices) {
    auto found = positions.find(splice.target);
    require(found != positions.end() && targets.emplace(found->second, &splice).second, kBadTarget);
    projected = projected - 1 + splice.replacement.size();
    if (!isComplete()) require(projected <= kMaxMarks, kMarkLimit);
  }

  Budget budget{appliedPoints_, appliedTextBytes_, !isComplete()};
  // All replaced marks are released before any new one is added, so a store close to its limits
  // can still swap marks for others of equal size.
  for (const auto& [position, splice] : targets) {
    budget.points -= history_[position].points.size();
    budget.text -= drawingTextStorageCharge(history_[position]);
  }
  for (const Splice& splice : splices)
    for (const Mark& mark : splice.replacement) budget.add(mark);

  std::set<MarkId> identities = allocatedIds_;
  Command command;
  command.bytes = sizeof(Command);
  // Runs from the highest position down, so a splice that grows or shrinks the list at 5 does not
  // shift the position recorded for one at 2.
  for (auto target = targets.rbegin(); target != targets.rend(); ++target) {
    std::uint64_t i = target->first;
    const Mark& old = history_[i];
    const std::vector<Mark>& replacement = target->second->replacement;
    if (replacement.empty()) {
      addChange(command, i, old, std::nullopt);
      continue;
    }
    for (std::size_t k = 0; k < replacement.size(); ++k) {
      const Mark& mark = replacement[k];
      require(mark.tool == old.tool && mark.page == old.page, kChangesIdentity);
      MarkId id;
      // The first replacement takes over the target's identity; the others must arrive without one
      // and get a new one. Replacing the mark at 4 by three marks gives a replacement at 4 and
      // insertions at 5 and 6.
      if (k == 0) {
        require(mark.id.isZero() || mark.id == old.id, kChangesIdentity);
        id = old.id;
      } else {
        require(mark.id.isZero(), kChangesIdentity);
        id = freshIdentity(identities);
        identities.insert(id);
      }
      // Checked alone: a sticky note keeps the identity its own rules need, and content leaves out its holder,
      // whose ownership the whole spliced list is checked for below.
      Mark candidate = mark;
      candidate.id = candidate.sticky ? id : MarkId{};
      candidate.stickyParent = MarkId{};
      Mark validated = std::move(rebuiltStore({candidate}, kMaxPages, false).history_.front());
      // Restores the identity and holder that were blanked for the check.
      validated.id = id;
      validated.stickyParent = mark.stickyParent;
      addChange(command, i + k, k == 0 ? std::optional<Mark>(old) : std::nullopt, std::move(validated));
    }
  }

  validateImageBudget(command.changes);
  requireUndoRoom(command.bytes);
  // Group and sticky note rules span several marks, so they are checked on the finished list.
  std::vector<Mark> spliced = changedSnapshot(command, false);
  validateGroups(spliced);
  validateStickyNotes(spliced, admission_);
  commitCommand(std::move(command), std::move(spliced), std::move(identities));
  return true;
}

std::vector<MarkId> Store::insert(const std::vector<Mark>& marks, std::size_t pageCount) {
  if (marks.empty()) return {};
  if (!isComplete()) require(marks.size() <= kMaxMarks - history_.size(), kMarkLimit);
  Budget budget{appliedPoints_, appliedTextBytes_, !isComplete()};
  for (const Mark& mark : marks) budget.add(mark);

  std::set<MarkId> identities = allocatedIds_;
  // Reserves all given identities before any is generated, which also catches a duplicate within
  // `marks`.
  for (const Mark& mark : marks)
    if (!mark.id.isZero()) require(identities.insert(mark.id).second, "Inserted drawing identity is already in use");

  Store scratch = rebuiltStore(marks, pageCount, false);

  Command command;
  command.bytes = sizeof(Command);
  std::vector<Mark> grown = history_;
  grown.reserve(history_.size() + marks.size());
  std::vector<MarkId> result;
  result.reserve(marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    Mark mark = std::move(scratch.history_[i]);
    if (marks[i].id.isZero()) {
      mark.id = freshIdentity(identities);
      identities.insert(mark.id);
    }
    result.push_back(mark.id);
    // Must come before `push_back`: the current size is the new mark's index, and `mark` is moved
    // from afterwards.
    addChange(command, grown.size(), std::nullopt, mark);
    grown.push_back(std::move(mark));
  }
  validateGroups(grown);
  validateStickyNotes(grown, admission_);
  validateImageBudget(command.changes);
  requireUndoRoom(command.bytes);
  commitCommand(std::move(command), std::move(grown), std::move(identities));
  return result;
}

}  // namespace tolvo_pdf::drawing
