#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "core/drawing/Identity.h"
#include "core/drawing/Mark.h"
#include "core/drawing/SelectionFrame.h"
#include "core/drawing/SelectionStyle.h"
#include "core/drawing/viewer/PageLayout.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/state/DrawingState.h"
#include "platform/canvas/state/GestureState.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

/// Pointer tolerances of the selection, in view points: they do not change with zoom.
constexpr double kHitTolerance = 5;
constexpr double kDotGrowth = 4;
constexpr double kRotationKnobDistance = 24;
/// A group rectangle narrower and lower than this has no frame and no rotation handle.
constexpr double kMinSelectionExtent = 0.01;
/// The closed cubic path of a rectangle or ellipse.
constexpr std::size_t kClosedShapePathPoints = 13;
/// π, the largest rotation snap increment.
constexpr double kMaxRotationSnapIncrement = 3.141592653589793;

/// The drawing selection of the canvas: which marks are selected, how they are read and replaced, the oriented
/// frame a selection keeps across edits, the vertex mode of a polygon, and the geometry of handles and hits in
/// view (strip) coordinates. It owns no state of its own: the selection lives in `SelectionState`, the gesture in
/// `EditGestureState`, the marks in `DrawingState`; this class is their one set of rules.
///
/// Queries never throw for an empty selection. Changes validate first and change nothing when they throw. Main
/// thread only.
class CanvasSelection {
 public:
  CanvasSelection(DrawingState& drawing, SelectionState& selection, const EditGestureState& gesture,
                  const CanvasViewport& viewport, CanvasServices& canvas);

  // ---- Queries ---------------------------------------------------------------------------------------------
  /// The store index of the one selected mark; −1 unless exactly one is selected.
  std::int64_t selectedDrawingIndex() const;
  /// The id at `selectedDrawingIndex`, or the all-zero id.
  drawing::MarkId selectedDrawingId() const;
  /// The selected ids in stacking order (bottom first).
  std::vector<drawing::MarkId> selectedDrawingIds() const;
  /// Copies of the selected marks in stacking order; throws as `Selection::resolve` does.
  std::vector<drawing::Mark> selectedDrawingSnapshot() const;
  /// The union of `selectionRect` of the selected marks; the zero rectangle for none.
  viewer::Box selectedDrawingBounds() const;
  drawing::SelectionStyleSummary selectedDrawingStyle() const;
  /// The size in points of the one selected unlocked rectangle or ellipse, while nothing is unfinished.
  std::optional<PageSize> selectedShapeSize() const;
  /// The rotation overlay while a rotation gesture runs.
  std::optional<RotationOverlay> selectionRotationOverlay() const;
  SelectionMode selectionMode() const { return selection_.mode; }
  double rotationSnapIncrement() const { return selection_.rotationSnapIncrement; }
  bool canEditSelectedPolygonVertices() const;
  bool editingPolygonVertices() const;

  // ---- Changes ---------------------------------------------------------------------------------------------
  /// Selects `ids` with their groups; throws as `Selection::set` does, and only then cancels and publishes.
  void selectDrawingIds(std::span<const drawing::MarkId> ids);
  /// "Invalid selection mode" unless 0 or 1.
  void setSelectionMode(std::int32_t mode);
  /// "Invalid rotation snap increment" unless within 0..π.
  void setRotationSnapIncrement(double radians);
  /// Enters (true) or leaves the vertex mode of the one selected polygon; false when it cannot be entered.
  bool setEditingPolygonVertices(bool on);
  void retainSelectionFrame(const drawing::SelectionFrame& frame, std::int32_t page,
                            const std::set<drawing::MarkId>& ids);
  /// What every publication does to the selection: vertex mode and a retained frame end once they no longer hold.
  void refreshForPublish();
  /// Drops the selection, its frame and vertex mode.
  void clear();

  // ---- Geometry (view points) ------------------------------------------------------------------------------
  viewer::Box selectionRect(const drawing::Mark& mark) const;
  viewer::Box groupSelectionRect(std::span<const drawing::Mark> marks) const;
  std::vector<Point> editHandles(const drawing::Mark& mark) const;
  std::vector<Point> groupHandles(std::span<const drawing::Mark> marks) const;
  std::optional<Point> rotationHandle(std::span<const drawing::Mark> marks) const;
  std::optional<drawing::SelectionFrame> selectedDrawingFrame() const;
  /// The frame a transform of `marks` starts from: the selection's frame, else the upright group rectangle.
  std::optional<drawing::SelectionFrame> baseFrameForSelection(std::span<const drawing::Mark> marks) const;
  RotationOverlay overlayForFrame(const drawing::SelectionFrame& frame, std::int32_t page) const;
  /// The store index of the topmost mark under `point`, Tape first; −1 for none.
  std::int64_t hitDrawingAt(Point point, bool interior) const;

  // ---- Page mapping ----------------------------------------------------------------------------------------
  bool validPage(std::int32_t page) const;
  const viewer::Box& pageBox(std::int32_t page) const;
  PageSize pageSize(std::int32_t page) const;
  int pageRotation(std::int32_t page) const;
  Point toUnit(std::int32_t page, Point view) const;
  Point toView(std::int32_t page, Point unit) const;
  double zoom() const { return viewport_.zoom(); }

 private:
  bool frameCounts() const;
  bool singleSelected(drawing::Tool tool) const;

  DrawingState& drawing_;
  SelectionState& selection_;
  const EditGestureState& gesture_;
  const CanvasViewport& viewport_;
  CanvasServices& canvas_;
};

/// The four corners of a view rectangle: top-left, top-right, bottom-right, bottom-left.
std::vector<Point> boxCorners(const viewer::Box& box);
viewer::Box uniteBoxes(const viewer::Box& a, const viewer::Box& b);
viewer::Box growBox(const viewer::Box& box, double by);
/// The rectangle with corners `a` and `b`.
viewer::Box spanBox(Point a, Point b);
bool boxContains(const viewer::Box& box, Point p);

}  // namespace tolvo_pdf::macos
