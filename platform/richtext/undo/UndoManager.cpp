/*
 * Keeps an undo and a redo stack of groups. Registrations and names go to the top group of the
 * stack that target() selects, which is the redo stack only during an undo. Replaying takes the
 * top group off one stack, runs it and collects what its closures register in a new group on the
 * other.
 */
#include "platform/richtext/undo/UndoManager.h"

#include <algorithm>

#include "core/base/Error.h"

namespace tolvo_pdf::macos {

void UndoManager::openGroup() {
  target().push_back(Group());
  if (!undoing_ && !redoing_) redo_.clear();  // a new change ends what could be redone
}

void UndoManager::closeGroup() {
  // A group that stayed empty leaves no step behind. Otherwise the oldest groups beyond the limit
  // go: with a limit of 3 and 4 groups, one is erased from the front.
  auto& stack = target();
  if (!stack.empty() && stack.back().actions.empty()) {
    stack.pop_back();
  } else if (!undoing_ && levels_ > 0 && undo_.size() > levels_) {
    undo_.erase(undo_.begin(), undo_.begin() + static_cast<std::ptrdiff_t>(undo_.size() - levels_));
  }
}

void UndoManager::beginUndoGrouping() {
  if (depth_ == 0) {
    endEvent();
    openGroup();
  }
  ++depth_;
}

void UndoManager::endUndoGrouping() {
  require(depth_ > 0, "Undo group ended without beginning");
  if (--depth_ == 0) closeGroup();
}

// Has no effect inside an explicit group, because beginUndoGrouping has already closed the
// implicit one.
void UndoManager::endEvent() {
  if (!implicitOpen_) return;
  implicitOpen_ = false;
  closeGroup();
}

void UndoManager::registerUndo(Action action) {
  if (depth_ == 0 && !implicitOpen_) {
    openGroup();
    implicitOpen_ = true;
  }
  target().back().actions.push_back(std::move(action));
}

void UndoManager::setActionName(const QString& name) {
  auto& stack = target();
  if (!stack.empty()) stack.back().name = name;
}

bool UndoManager::canUndo() const {
  return std::any_of(undo_.begin(), undo_.end(), [](const Group& group) { return !group.actions.empty(); });
}

QString UndoManager::undoActionName() const { return undo_.empty() ? QString() : undo_.back().name; }
QString UndoManager::redoActionName() const { return redo_.empty() ? QString() : redo_.back().name; }

void UndoManager::replay(std::vector<Group>& from, bool undoing) {
  endEvent();
  require(depth_ == 0, "Cannot undo inside an undo group");
  while (!from.empty() && from.back().actions.empty()) from.pop_back();
  if (from.empty()) return;
  Group group = std::move(from.back());
  from.pop_back();
  (undoing ? undoing_ : redoing_) = true;
  // Has to be the stack that target() returns under the flag just set, since registerUndo adds to
  // that one.
  auto& inverse = undoing ? redo_ : undo_;
  inverse.push_back(Group{group.name, {}});
  std::size_t slot = inverse.size() - 1;
  // A balanced begin and end inside a closure only moves the depth to 2 and back, so it neither
  // opens nor closes a group.
  depth_ = 1;  // what the closures register joins the inverse group
  // Also runs when a closure throws; a flag left set would keep the manager in replay mode.
  auto finish = [&] {
    depth_ = 0;
    (undoing ? undoing_ : redoing_) = false;
  };
  try {
    for (auto action = group.actions.rbegin(); action != group.actions.rend(); ++action) (*action)();
  } catch (...) {
    finish();
    throw;
  }
  finish();
  // Registrations while replaying went to the inverse stack's top group.
  if (inverse.size() > slot && inverse[slot].actions.empty()) inverse.erase(inverse.begin() + slot);
  if (observer_) observer_(undoing ? Event::didUndo : Event::didRedo);
}

void UndoManager::undo() { replay(undo_, true); }
void UndoManager::redo() { replay(redo_, false); }

void UndoManager::removeAllActions() {
  undo_.clear();
  redo_.clear();
  implicitOpen_ = false;
  depth_ = 0;
}

}  // namespace tolvo_pdf::macos
