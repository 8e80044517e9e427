#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

namespace tolvo_pdf::macos {

/// An undo history of closures in named groups. Undoing a group runs its closures in reverse order; what they
/// register meanwhile becomes the redo group of the same name, and redoing works the same way back. A
/// registration outside an explicit group opens an implicit one, which `endEvent` (called after each input
/// event), an explicit group, an undo or a redo closes. At most `levels` groups are kept (0: no limit).
/// Main thread only.
class UndoManager {
 public:
  using Action = std::function<void()>;
  enum class Event : std::uint8_t { didUndo, didRedo };
  using Observer = std::function<void(Event)>;

  explicit UndoManager(std::size_t levels = 0) : levels_(levels) {}

  void beginUndoGrouping();
  void endUndoGrouping();
  /// Closes the implicit group, so that the next registration starts a new step.
  void endEvent();

  void registerUndo(Action action);
  /// Names the open group (the one most recently opened when none is open).
  void setActionName(const QString& name);

  bool canUndo() const;
  bool canRedo() const { return !redo_.empty(); }
  QString undoActionName() const;
  QString redoActionName() const;
  void undo();
  void redo();
  bool isUndoing() const { return undoing_; }
  bool isRedoing() const { return redoing_; }

  void removeAllActions();
  std::size_t levels() const { return levels_; }
  std::size_t undoCount() const { return undo_.size(); }

  /// Told after each completed undo or redo.
  void setObserver(Observer observer) { observer_ = std::move(observer); }

 private:
  struct Group {
    QString name;
    std::vector<Action> actions;
  };
  std::vector<Group>& target() { return undoing_ ? redo_ : undo_; }
  void openGroup();
  void closeGroup();
  void replay(std::vector<Group>& from, bool undoing);

  std::size_t levels_;
  std::vector<Group> undo_;
  std::vector<Group> redo_;
  int depth_ = 0;
  bool implicitOpen_ = false;
  bool undoing_ = false;
  bool redoing_ = false;
  Observer observer_;
};

}  // namespace tolvo_pdf::macos
