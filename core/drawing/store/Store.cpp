// The command list, budgets and undo of the Store.

#include "core/drawing/store/Store.h"

#include <algorithm>
#include <unordered_set>

#include "core/base/Error.h"
#include "core/drawing/store/Charges.h"

namespace tolvo_pdf::drawing {

using detail::changeMarkBytes;
using detail::richTextCharge;

namespace {

// Bounds the retries of `freshIdentity`, which throws after sixteen draws that were all taken
// instead of looping on.
constexpr int kIdentityDraws = 16;
const char* const kBudgetExceeded = "Session drawing budget exceeded";
const char* const kUndoLimit = "Undo history limit reached — save and reopen the session";
const char* const kImageBudget = "Image history budget exceeded — save and reopen the document";
const char* const kRichTextBudget = "Document rich text budget exceeded";

// Decides whether the rich text and image walks are needed. Only `after` counts: a removal, or an
// edit to a mark with neither image nor rich text, brings nothing new to charge.
bool bringsContent(std::span<const Store::Change> changes) {
  for (const auto& change : changes)
    if (change.after && (change.after->image || change.after->richText)) return true;
  return false;
}

// Counts each shared image asset once, by identity, and refuses as soon as a budget is passed.
class ImageCounter {
 public:
  // `seen` belongs to the caller, so one set can span several walks and an asset that is in the
  // list and in a command is charged once. Identity is the asset's address: two equal images held
  // as separate assets count twice.
  template <typename Seen>
  void take(const Mark& mark, Seen& seen) {
    if (!mark.image || !seen.insert(mark.image.get()).second) return;
    ++count_;
    encoded_ += mark.image->encoded.size();
    // Four bytes per pixel, widened to 64 bits before multiplying so that large dimensions do not
    // overflow. A 4096 by 8192 image gives 134217728, exactly the decoded limit, and is still
    // accepted.
    decoded_ += std::uint64_t{mark.image->width} * mark.image->height * 4;
    require(count_ <= Store::kMaxImages && encoded_ <= Store::kMaxEncodedImageBytes &&
                decoded_ <= Store::kMaxDecodedImageBytes,
            kImageBudget);
  }
  // Seeds the totals from a tally, so that `take` has to see only the assets that the tally does
  // not hold.
  void start(std::size_t count, std::uint64_t encoded, std::uint64_t decoded) {
    count_ = count;
    encoded_ = encoded;
    decoded_ = decoded;
  }

 private:
  std::size_t count_ = 0;
  std::uint64_t encoded_ = 0;
  std::uint64_t decoded_ = 0;
};

std::uint64_t pointCount(const Mark& mark) { return mark.points.size(); }

}  // namespace

Store::Store(DrawingAdmission admission) : admission_(admission) {}
// The moves and the destructor are defaulted here because the header only declares `BudgetTally`,
// and the `unique_ptr` to it needs the complete type to destroy it.
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

std::vector<Mark> Store::marks() && {
  std::vector<Mark> marks = std::move(history_);
  // Brings the counters, commands and identities back in line with the list that was just moved
  // out.
  clear();
  return marks;
}

std::optional<std::uint64_t> Store::indexOf(MarkId id) const {
  if (id.isZero()) return std::nullopt;
  for (std::size_t i = 0; i < history_.size(); ++i)
    if (history_[i].id == id) return i;
  return std::nullopt;
}

// Only draws; the identity is not reserved. The caller adds it to the set once its change can no
// longer be refused.
MarkId Store::freshIdentity(const std::set<MarkId>& taken) const {
  for (int draw = 0; draw < kIdentityDraws; ++draw) {
    MarkId id = newMarkId();
    if (!taken.contains(id)) return id;
  }
  fail("Cannot allocate a unique drawing identity");
}

// Bytes of the commands that survive the next recording. Those from `cursor_` on are the redo
// tail, which a new command drops, so they must not count against it.
std::uint64_t Store::keptHistoryBytes() const {
  std::uint64_t kept = historyBytes_;
  for (std::size_t i = cursor_; i < commands_.size(); ++i) kept -= commands_[i].bytes;
  return kept;
}

void Store::requireUndoRoom(std::uint64_t bytes) const {
  if (isComplete()) return;
  std::uint64_t kept = keptHistoryBytes();
  // `kept` is tested first because the subtraction after it is unsigned and would wrap. The count
  // uses `cursor_`, not the size of the list, since redo commands make room.
  require(cursor_ < kMaxCommands && kept <= kMaxHistoryBytes && bytes <= kMaxHistoryBytes - kept, kUndoLimit);
}

void Store::requireListRoom(std::uint64_t index, const std::optional<Mark>& after) const {
  if (isComplete()) return;
  std::uint64_t points = appliedPoints_;
  std::uint64_t text = appliedTextBytes_;
  // A replacement or removal first gives back what the old mark used. With 499990 points in the
  // list, replacing a mark of 100 points by one of 105 gives 499995 and passes. For an append,
  // `index` equals the size and nothing is given back.
  if (index < history_.size()) {
    points -= pointCount(history_[index]);
    text -= drawingTextStorageCharge(history_[index]);
  }
  if (after) {
    points += pointCount(*after);
    text += drawingTextStorageCharge(*after);
  }
  require(points <= kMaxPoints && text <= kMaxTextBytes, kBudgetExceeded);
}

void Store::record(std::uint64_t index, std::optional<Mark>&& after) {
  std::uint64_t n = history_.size();
  // Callers name an existing position, or the end for an append; anything else is refused before any change.
  require(after ? index <= n : index < n, "Drawing index out of range");
  bool append = after && index == n;
  MarkId id;
  if (append) {
    // Identities are handed out here, so an append must arrive with the zero identity. One that
    // already had an identity would have it overwritten.
    require(after->id.isZero(), "New drawing already has an identity");
    id = restoredIdentity_ ? *restoredIdentity_ : freshIdentity(allocatedIds_);
  }
  // An identity kept from a listed record is in `allocatedIds_` already.
  bool newIdentity = append && !restoredIdentity_;
  requireListRoom(index, after);
  // While restoring, a mark joins the list without a command: no undo bytes are charged and no
  // image budget is checked, only the list room above.
  if (restoring_) {
    require(append, "Invalid restored drawing position");
    if (newIdentity) allocatedIds_.insert(id);
    after->id = id;
    apply(index, std::move(after));
    return;
  }

  Change change{index, std::nullopt, std::nullopt};
  if (index < n) change.before = history_[index];
  // A kept command holds a copy of `after`. A command that is only charged borrows it for the checks and hands
  // it back, also when they refuse.
  if (keepsCommands_) {
    change.after = after;
    // The command's copy gets the identity too, so that a redo after an undo brings the mark back
    // under the same one.
    if (append) change.after->id = id;
  } else {
    change.after.swap(after);
  }
  std::uint64_t bytes = sizeof(Command) + sizeof(Change);
  if (change.before) bytes += changeMarkBytes(*change.before);
  if (change.after) bytes += changeMarkBytes(*change.after);

  // Taken before the list of commands changes. Computed after the push, with `cursor_` not yet
  // advanced, it would subtract the new command's bytes although `historyBytes_` never included
  // them.
  std::uint64_t kept = keptHistoryBytes();
  try {
    validateImageBudget(std::span<const Change>(&change, 1));
    requireUndoRoom(bytes);
  } catch (...) {
    // `commit` passes the mark being drawn, so handing it back is what keeps the gesture alive
    // after a refusal.
    if (!keepsCommands_) after.swap(change.after);
    throw;
  }

  if (keepsCommands_) {
    Command command;
    command.bytes = bytes;
    command.changes.push_back(std::move(change));
    // With a redo tail, the identities used only there become free, so the set is rebuilt, the new
    // command included. Without one, adding the new identity is enough.
    if (cursor_ < commands_.size()) {
      pruneIdentities(command);
    } else if (newIdentity) {
      allocatedIds_.insert(id);
    }
    // Drops the redo tail: once something new is recorded, the undone steps can no longer be
    // redone.
    commands_.resize(cursor_);
    commands_.push_back(std::move(command));
  } else {
    after.swap(change.after);
    if (newIdentity) allocatedIds_.insert(id);
  }
  if (append) after->id = id;
  if (tally_) tally_->add(*after);
  historyBytes_ = kept + bytes;
  ++cursor_;
  apply(index, std::move(after));
  trimUndo();
}

// Replaces, erases or, at the end of the list, appends, and keeps the point and text counters in
// step. It checks no budget. `mark` is taken by value, so undo and redo leave the command's own
// copy intact.
void Store::apply(std::uint64_t index, std::optional<Mark> mark) {
  if (index < history_.size()) {
    appliedPoints_ -= pointCount(history_[index]);
    appliedTextBytes_ -= drawingTextStorageCharge(history_[index]);
  }
  if (!mark) {
    history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(index));
    return;
  }
  appliedPoints_ += pointCount(*mark);
  appliedTextBytes_ += drawingTextStorageCharge(*mark);
  if (index < history_.size()) {
    history_[index] = std::move(*mark);
  } else {
    history_.push_back(std::move(*mark));
  }
}

// Undo of a removal and redo of an insertion need this: `apply` at an existing index would
// overwrite the mark there instead of shifting it up.
void Store::insertAt(std::uint64_t index, Mark mark) {
  appliedPoints_ += pointCount(mark);
  appliedTextBytes_ += drawingTextStorageCharge(mark);
  history_.insert(history_.begin() + static_cast<std::ptrdiff_t>(index), std::move(mark));
}

void Store::validateImageBudget(std::span<const Change> changes) const {
  if (isComplete() || !bringsContent(changes)) return;

  std::uint64_t rich = 0;
  // The tally already holds the list's rich text total, which saves the walk.
  if (tally_) {
    rich = tally_->richText;
  } else {
    for (const Mark& mark : history_) rich += richTextCharge(mark);
  }
  for (const auto& change : changes) {
    if (change.before) rich -= richTextCharge(*change.before);
    if (change.after) rich += richTextCharge(*change.after);
  }
  require(rich <= kMaxRichTextCharge, kRichTextBudget);

  ImageCounter counter;
  if (tally_) {
    // While a list is rebuilt every kept command is the append of a listed mark: the tally is the whole walk.
    counter.start(tally_->images.size(), tally_->encoded, tally_->decoded);
    // Catches an asset that appears twice among the changes themselves; the tally's set only knows
    // those recorded before.
    std::unordered_set<const ImageAsset*> seen;
    auto fresh = [&](const Mark& mark) {
      if (mark.image && !tally_->images.contains(mark.image.get())) counter.take(mark, seen);
    };
    for (const auto& change : changes) {
      if (change.before) fresh(*change.before);
      if (change.after) fresh(*change.after);
    }
    return;
  }
  std::unordered_set<const ImageAsset*> seen;
  for (const Mark& mark : history_) counter.take(mark, seen);
  auto walk = [&](std::span<const Change> walked) {
    for (const auto& change : walked) {
      if (change.before) counter.take(*change.before, seen);
      if (change.after) counter.take(*change.after, seen);
    }
  };
  // Images held only by undoable commands still count, so erasing a picture does not free its
  // budget while undo can restore it. The redo tail is left out because recording drops it.
  for (std::size_t i = 0; i < cursor_; ++i) walk(commands_[i].changes);
  walk(changes);
}

// Rebuilds the set from everything that can still reach the list: current marks, the commands
// before `cursor_` and the one about to be recorded, which is not in `commands_` yet.
void Store::pruneIdentities(const Command& command) {
  std::set<MarkId> ids;
  for (const Mark& mark : history_) ids.insert(mark.id);
  auto walk = [&](const Command& c) {
    for (const auto& change : c.changes) {
      if (change.before) ids.insert(change.before->id);
      if (change.after) ids.insert(change.after->id);
    }
  };
  for (std::size_t i = 0; i < cursor_; ++i) walk(commands_[i]);
  walk(command);
  allocatedIds_ = std::move(ids);
}

void Store::trimUndo() {
  if (!isComplete()) return;
  // The newest command stays even when it alone exceeds the byte limit, so the last step can be
  // undone. Each dropped command moves `cursor_` down by one, since it is an index into the
  // shortened list.
  while (commands_.size() > 1 && (commands_.size() > kMaxCommands || historyBytes_ > kMaxHistoryBytes)) {
    historyBytes_ -= commands_.front().bytes;
    commands_.pop_front();
    --cursor_;
  }
}

std::vector<Mark> Store::changedSnapshot(const Command& command, bool undo) const {
  if (!command.order.empty()) {
    std::vector<Mark> out(history_.size());
    for (std::size_t i = 0; i < command.order.size(); ++i) {
      // With order 2, 0, 1 the list A B C becomes C A B. Undo reads the same order backwards: C at
      // position 0 returns to 2, A to 0 and B to 1.
      if (undo) {
        out[command.order[i]] = history_[i];
      } else {
        out[i] = history_[command.order[i]];
      }
    }
    return out;
  }
  std::vector<Mark> out = history_;
  auto at = [&out](std::uint64_t index) { return out.begin() + static_cast<std::ptrdiff_t>(index); };
  if (undo) {
    // Each index is a position at the moment its change was made, so undo runs last to first.
    // Marks appended at 5 and 6 must go 6 first; erasing 5 first would leave no position 6.
    for (auto change = command.changes.rbegin(); change != command.changes.rend(); ++change) {
      if (change->before && change->after) {
        out[change->index] = *change->before;
      } else if (change->before) {
        out.insert(at(change->index), *change->before);
      } else {
        out.erase(at(change->index));
      }
    }
  } else {
    for (const auto& change : command.changes) {
      if (change.before && change.after) {
        out[change.index] = *change.after;
      } else if (change.after) {
        out.insert(at(change.index), *change.after);
      } else {
        out.erase(at(change.index));
      }
    }
  }
  return out;
}

void Store::installSnapshot(std::vector<Mark> marks) {
  std::uint64_t points = 0;
  std::uint64_t text = 0;
  for (const Mark& mark : marks) {
    points += pointCount(mark);
    text += drawingTextStorageCharge(mark);
  }
  // Checked before anything is assigned, so a refusal leaves the list and, in `undo` and `redo`,
  // the cursor where they were.
  require(isComplete() || (marks.size() <= kMaxMarks && points <= kMaxPoints && text <= kMaxTextBytes),
          kBudgetExceeded);
  history_ = std::move(marks);
  appliedPoints_ = points;
  appliedTextBytes_ = text;
}

// Installs a finished command together with the list it leads to. It checks no budget itself:
// `commitRecords`, for one, calls `requireUndoRoom` first. `identities` is used only without a
// redo tail; otherwise the pruned set already covers the command.
void Store::commitCommand(Command command, std::vector<Mark> marks, std::optional<std::set<MarkId>> identities) {
  std::uint64_t kept = keptHistoryBytes();
  if (cursor_ < commands_.size()) {
    pruneIdentities(command);
  } else if (identities) {
    allocatedIds_ = std::move(*identities);
  }
  commands_.resize(cursor_);
  historyBytes_ = kept + command.bytes;
  commands_.push_back(std::move(command));
  ++cursor_;
  std::uint64_t points = 0;
  std::uint64_t text = 0;
  for (const Mark& mark : marks) {
    points += pointCount(mark);
    text += drawingTextStorageCharge(mark);
  }
  history_ = std::move(marks);
  appliedPoints_ = points;
  appliedTextBytes_ = text;
  trimUndo();
  discardGesture();
}

bool Store::undo() {
  bool undone = false;
  if (cursor_ > 0) {
    const Command& command = commands_[cursor_ - 1];
    // A single change is applied in place; a stacking step or several changes go through a whole
    // new list, which is installed at once or not at all.
    if (!command.order.empty() || command.changes.size() >= 2) {
      installSnapshot(changedSnapshot(command, true));
    } else {
      const Change& change = command.changes.front();
      if (!change.before) {
        apply(change.index, std::nullopt);
      } else if (!change.after) {
        insertAt(change.index, *change.before);
      } else {
        apply(change.index, *change.before);
      }
    }
    --cursor_;
    undone = true;
  }
  // The mark being drawn is discarded even when there was nothing to undo.
  discardGesture();
  return undone;
}

bool Store::redo() {
  bool redone = false;
  if (cursor_ < commands_.size()) {
    const Command& command = commands_[cursor_];
    if (!command.order.empty() || command.changes.size() >= 2) {
      installSnapshot(changedSnapshot(command, false));
    } else {
      const Change& change = command.changes.front();
      if (change.after && !change.before) {
        insertAt(change.index, *change.after);
      } else {
        // Covers both remaining cases: a replacement, and a removal, whose absent `after` makes
        // `apply` erase.
        apply(change.index, change.after);
      }
    }
    ++cursor_;
    redone = true;
  }
  discardGesture();
  return redone;
}

void Store::clear() {
  history_.clear();
  commands_.clear();
  allocatedIds_.clear();
  discardGesture();
  cursor_ = 0;
  appliedPoints_ = 0;
  appliedTextBytes_ = 0;
  historyBytes_ = 0;
}

void Store::resetUndoHistory() {
  require(!active_, "Finish the active drawing before resetting history");
  // Without commands the identities often are the marks' already (after a replacement, or a reset): a set that
  // holds every mark's identity and no more is kept instead of being built again.
  const bool exact =
      allocatedIds_.size() == history_.size() &&
      std::all_of(history_.begin(), history_.end(), [&](const Mark& mark) { return allocatedIds_.contains(mark.id); });
  // After this, identities of erased marks may be drawn again, as no command can bring those marks
  // back.
  if (!exact) {
    allocatedIds_.clear();
    for (const Mark& mark : history_) allocatedIds_.insert(mark.id);
  }
  commands_.clear();
  historyBytes_ = 0;
  cursor_ = 0;
}

void Store::cancel() { discardGesture(); }

// The template goes with the mark, because `extend` resizes it in place of a preset polygon
// whenever it is set.
void Store::discardGesture() {
  active_.reset();
  polygonTemplate_.reset();
}

}  // namespace tolvo_pdf::drawing
