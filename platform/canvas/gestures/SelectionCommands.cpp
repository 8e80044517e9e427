/*
 * Carries out the commands on the current selection that need no pointer: rotating, resizing a
 * shape, reordering, grouping, restyling and deleting. Apart from deletion, they pass through one
 * wrapper that refuses to work during an active drawing gesture and turns exceptions into the
 * drawing error. A command reads the selection from the geometry helper, changes the store, and
 * advances the drawing revision if something was stored. The selection frame is tied to a
 * revision, so commands that keep it must renew it after that advance.
 */
#include "platform/canvas/gestures/SelectionCommands.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/base/Error.h"
#include "core/drawing/SelectionTransform.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::Mark;

constexpr double kRotationMoveTolerance = 1e-12;  ///< page units
constexpr double kShapeSizeTolerance = 1e-8;      ///< points

// Keeps a turn that moves no point by more than the tolerance from becoming an edit, and so from
// advancing the revision.
bool rotatedDiffers(const Mark& before, const Mark& after) {
  if (before.points.size() != after.points.size() || before.smoothing != after.smoothing) return true;
  for (std::size_t i = 0; i < before.points.size(); ++i) {
    if (std::abs(before.points[i].x - after.points[i].x) > kRotationMoveTolerance ||
        std::abs(before.points[i].y - after.points[i].y) > kRotationMoveTolerance) {
      return true;
    }
  }
  return false;
}

}  // namespace

SelectionCommands::SelectionCommands(DrawingState& drawing, SelectionState& selection, CanvasSelection& geometry,
                                     CanvasServices& canvas)
    : drawing_(drawing), selection_(selection), geometry_(geometry), canvas_(canvas) {}

// Returns true when the change ran without throwing, even if it stored nothing. A refusal because
// of an active gesture takes the same way out as a failure: the message becomes the drawing error
// and the result is false. State is published in either case, but the canvas is redrawn only after
// success.
template <typename Change>
bool SelectionCommands::run(const char* busyMessage, Change&& change) {
  try {
    require(!canvas_.hasActiveDrawing(), busyMessage);
    change();
    drawing_.setError(std::nullopt);
    canvas_.setNeedsDisplay();
    canvas_.publishDrawing();
    return true;
  } catch (const std::exception& error) {
    drawing_.setError(std::string(error.what()));
    canvas_.publishDrawing();
    return false;
  }
}

// For changes that leave the frame where it is. Going from revision 7 to 8 would leave the frame
// marked with 7, so it is marked anew with 8; whether there was a frame has to be known from
// before the change.
void SelectionCommands::confirmFrame(bool hadFrame, bool changed) {
  if (!changed) return;
  drawing_.advanceRevision();
  if (hadFrame && selection_.frame) selection_.frameRevision = drawing_.revision();
}

bool SelectionCommands::rotateSelectedDrawings(double radians) {
  return run("Finish or cancel the current gesture before rotating", [&] { rotate(radians); });
}

void SelectionCommands::rotate(double radians) {
  const std::vector<Mark> marks = geometry_.selectedDrawingSnapshot();
  require(!marks.empty(), "No drawings selected");
  const std::int32_t page = marks.front().page;
  const PageSize size = geometry_.pageSize(page);
  const std::optional<drawing::SelectionFrame> frame = geometry_.baseFrameForSelection(marks);
  // The pivot is the centre of the frame if there is one, otherwise that of the upright bounds. It
  // is found in page units and scaled to page points for the rotation.
  Point pivot;
  if (frame) {
    pivot = {(frame->corners[0].x + frame->corners[2].x) / 2, (frame->corners[0].y + frame->corners[2].y) / 2};
  } else {
    const TextBox bounds = drawing::selectionBounds(marks);
    pivot = {(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
  }
  const drawing::SelectionRotationResult result =
      drawing::rotateSelection(marks, size, radians, {pivot.x * size.width, pivot.y * size.height});
  std::vector<drawing::Edit> edits;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    // Results are matched to the marks by position, and only those that moved become edits.
    if (rotatedDiffers(marks[i], result.marks[i])) edits.push_back({marks[i].id, result.marks[i]});
  }
  if (drawing_.store().applyEdits(edits)) drawing_.advanceRevision();
  // The frame is turned by the same transform as the marks, in page points, and then brought back
  // to page units. This comes after the revision has advanced.
  if (frame) {
    drawing::SelectionFrame turned;
    for (std::size_t i = 0; i < 4; ++i) {
      const Point c = result.transform.apply({frame->corners[i].x * size.width, frame->corners[i].y * size.height});
      turned.corners[i] = {c.x / size.width, c.y / size.height};
    }
    geometry_.retainSelectionFrame(turned, page, selection_.selection.ids());
  }
}

bool SelectionCommands::resizeSelectedShape(PageSize size) {
  return run("Finish or cancel the current gesture before resizing", [&] { resize(size); });
}

void SelectionCommands::resize(PageSize size) {
  const std::int64_t index = geometry_.selectedDrawingIndex();
  require(index >= 0, "Select one rectangle or ellipse");
  // A copy, because the mark's id and page are still needed after the store has been updated.
  const Mark mark = drawing_.store().marks()[static_cast<std::size_t>(index)];
  const PageSize page = geometry_.pageSize(mark.page);
  const Mark resized = drawing::resizedClosedShape(mark, page, size);
  const std::optional<PageSize> current = drawing::closedShapeSize(mark, page);
  // Asking for the size the shape already has, within the tolerance, stores nothing and keeps the
  // revision, yet the command still reports success.
  if (current && std::abs(current->width - size.width) < kShapeSizeTolerance &&
      std::abs(current->height - size.height) < kShapeSizeTolerance) {
    return;
  }
  const std::optional<drawing::SelectionFrame> frame = drawing::closedShapeFrame(resized);
  drawing_.store().updateById(mark.id, resized);
  drawing_.advanceRevision();
  if (frame) geometry_.retainSelectionFrame(*frame, mark.page, selection_.selection.ids());
}

bool SelectionCommands::reorderSelectedDrawings(drawing::StackingAction action) {
  return run("Finish or cancel the current gesture before reordering", [&] {
    // One locked drawing in the selection is enough to refuse the whole reorder.
    require(!geometry_.selectedDrawingStyle().anyLocked, "Unlock the image before changing its layer");
    const bool hadFrame = geometry_.selectedDrawingFrame().has_value();
    confirmFrame(hadFrame, drawing_.store().reorder(geometry_.selectedDrawingIds(), action));
  });
}

bool SelectionCommands::applySelectedDrawingGroup(std::int32_t action) {
  return run("Finish or cancel the current gesture before grouping", [&] {
    // The action arrives as a plain integer, so anything but the two known values is rejected
    // before the choice below, which would take it for ungrouping.
    require(action == static_cast<std::int32_t>(GroupingAction::group) ||
                action == static_cast<std::int32_t>(GroupingAction::ungroup),
            "Invalid grouping action");
    const std::vector<drawing::MarkId> ids = geometry_.selectedDrawingIds();
    const bool changed = action == static_cast<std::int32_t>(GroupingAction::group) ? drawing_.store().group(ids)
                                                                                    : drawing_.store().ungroup(ids);
    confirmFrame(selection_.frame.has_value(), changed);
  });
}

bool SelectionCommands::applySelectedDrawingStyle(const drawing::SelectionStyleChange& change) {
  return run("Finish or cancel the current gesture before changing selection style", [&] {
    // Read before the edits are applied, because afterwards the question would be put to the
    // changed drawings.
    const bool hadFrame = geometry_.selectedDrawingFrame().has_value();
    const std::vector<drawing::Edit> edits = drawing::selectionStyleEdits(geometry_.selectedDrawingSnapshot(), change);
    confirmFrame(hadFrame, drawing_.store().applyEdits(edits));
  });
}

// Unlike the other commands, this one cancels a gesture in progress instead of refusing to run.
void SelectionCommands::deleteSelectedDrawing() {
  try {
    // The Tape under review is shown as it is stored; a change of the marks would end the review unseen.
    if (canvas_.reviewTapeActive()) return;
    const std::vector<Mark> marks = geometry_.selectedDrawingSnapshot();
    // One locked mark stops the whole deletion. It is checked before the cancel, so a refused
    // deletion also leaves a running gesture alone.
    if (std::any_of(marks.begin(), marks.end(), [](const Mark& m) { return m.locked; })) return;
    canvas_.cancelDrawing();
    std::vector<drawing::Edit> edits;
    // An edit without a mark stands for removal, and all removals go to the store in one call.
    for (const drawing::MarkId id : geometry_.selectedDrawingIds()) edits.push_back({id, std::nullopt});
    if (drawing_.store().applyEdits(edits)) drawing_.advanceRevision();
    drawing_.setError(std::nullopt);
  } catch (const std::exception& error) {
    drawing_.setError(std::string(error.what()));
  }
  // Reached after success and after a caught error alike; the early returns above leave the
  // selection as it is.
  selection_.selection = {};
  canvas_.setNeedsDisplay();
  canvas_.publishDrawing();
}

}  // namespace tolvo_pdf::macos
