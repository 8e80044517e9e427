#pragma once

#include <cstdint>

#include "core/drawing/SelectionStyle.h"
#include "core/drawing/store/Store.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/gestures/CanvasSelection.h"
#include "platform/canvas/state/DrawingState.h"
#include "platform/canvas/state/GestureState.h"

namespace tolvo_pdf::macos {

/// How `applySelectedDrawingGroup` changes the selection's group.
enum class GroupingAction : std::int32_t { group = 0, ungroup = 1 };

/// The commands that change the selected drawings at once: rotate, resize a shape, restack, group, restyle and
/// delete. Each is one store command (one undo step) and is published. All but `deleteSelectedDrawing` answer
/// whether they ran; a failure is never thrown: its message becomes the drawing error and the store is unchanged.
/// An oriented frame that the selection keeps survives restacking, grouping and restyling. Main thread only.
class SelectionCommands {
 public:
  SelectionCommands(DrawingState& drawing, SelectionState& selection, CanvasSelection& geometry,
                    CanvasServices& canvas);

  bool rotateSelectedDrawings(double radians);
  /// `size` in PDF points along the shape's own edges.
  bool resizeSelectedShape(PageSize size);
  bool reorderSelectedDrawings(drawing::StackingAction action);
  bool bringSelectedDrawingsToFront() { return reorderSelectedDrawings(drawing::StackingAction::bringToFront); }
  bool sendSelectedDrawingsToBack() { return reorderSelectedDrawings(drawing::StackingAction::sendToBack); }
  /// 0 groups, 1 ungroups; anything else fails with "Invalid grouping action".
  bool applySelectedDrawingGroup(std::int32_t action);
  bool groupSelectedDrawings() { return applySelectedDrawingGroup(static_cast<std::int32_t>(GroupingAction::group)); }
  bool ungroupSelectedDrawings() {
    return applySelectedDrawingGroup(static_cast<std::int32_t>(GroupingAction::ungroup));
  }
  bool applySelectedDrawingStyle(const drawing::SelectionStyleChange& change);
  /// Removes the selected drawings unless one is locked or a review Tape preview is shown (then nothing happens,
  /// silently); the selection is cleared also when the store refuses.
  void deleteSelectedDrawing();

 private:
  template <typename Change>
  bool run(const char* busyMessage, Change&& change);
  void rotate(double radians);
  void resize(PageSize size);
  /// After a change that keeps the drawings where they are, the frame they had still holds.
  void confirmFrame(bool hadFrame, bool changed);

  DrawingState& drawing_;
  SelectionState& selection_;
  CanvasSelection& geometry_;
  CanvasServices& canvas_;
};

}  // namespace tolvo_pdf::macos
