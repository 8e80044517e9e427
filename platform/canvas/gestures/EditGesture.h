#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/drawing/Identity.h"
#include "core/drawing/Mark.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/gestures/CanvasSelection.h"
#include "platform/canvas/input/PointerReceiver.h"
#include "platform/canvas/state/DrawingState.h"
#include "platform/canvas/state/GestureState.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

/// Limits and tolerances of the edit gestures (view points unless noted).
constexpr double kMinEditInputScale = 0.001;
constexpr double kMaxEditInputScale = 100000;
constexpr double kVertexHandleReach = 9;  ///< ÷ input scale
constexpr double kRotationHandleReach = 8;
constexpr double kResizeHandleReach = 7;
constexpr double kRotationDeadZone = 4;  ///< a pointer this close to the pivot does not rotate
constexpr double kMinEditExtent = 3;     ///< a frame edge, box side or click rectangle below this
constexpr double kLassoSpacing = 1;
constexpr std::size_t kMaxLassoPoints = 2048;
constexpr std::uint64_t kMaxErasedMarks = 10000;  ///< marks of the session while erasing at admission 0
constexpr std::uint64_t kMaxErasedPoints = 500000;
constexpr double kPreviewMoveTolerance = 1e-12;  ///< page units: a smaller move is no change

/// One press, its drags and its release with the select or the eraser tool: moving, resizing or rotating the
/// selection, dragging a line end or a polygon vertex, selecting by rectangle or lasso, toggling single drawings,
/// or erasing whole drawings or parts of ink. The store is not touched until the release, which commits the whole
/// gesture as one undoable change; a region selection changes only the selection. A gesture is tied to the drawing
/// revision of its start and fails rather than write over a change made meanwhile.
///
/// The state the drawing pass shows (originals, previews, pending erasures, frames, the region) lives in
/// `EditGestureState`; this class keeps only what no one else reads. Failures inside a step become the drawing
/// error (some drop the gesture, some let it go on); nothing throws out except "Invalid edit input scale" from
/// `beginEditAt`. Erasing touches only the pages the eraser passes and the marks it reaches, so a step costs the
/// same in a document of one page as in one of five hundred. Main thread only.
class EditGesture final : public PointerReceiver {
 public:
  EditGesture(DrawingState& drawing, SelectionState& selection, EditGestureState& gesture, CanvasSelection& geometry,
              const CanvasViewport& viewport, CanvasServices& canvas);

  void beginEditAt(Point point, bool additive = false, double inputScale = 1);
  void extendEditAt(Point point, bool snapping = false);
  void endEdit();

  // PointerReceiver: the release is one more step with the release point, then the end.
  void begin(const Press& press) override { beginEditAt(press.point, press.shift, 1); }
  void extend(Point point, bool shift) override { extendEditAt(point, shift); }
  void end(Point point, bool shift) override;
  bool active() const override { return gesture_.active(); }
  void cancel() override;

 private:
  struct EraseIndex;

  // Begin.
  void beginErase(Point p);
  void beginSelect(Point p, bool additive);
  bool beginVertexDrag(Point p);
  void beginRotation(const std::vector<drawing::Mark>& marks, Point p);
  void beginRegion(Point p, bool additive);
  // Steps.
  void stepVertex(Point p);
  void stepErase(Point p);
  void stepRegion(Point p);
  void stepGroup(Point p, bool snapping);
  void stepRotation(Point q, bool snapping);
  void stepFramedGroup(Point q);
  void stepUprightGroup(Point q);
  void stepSingle(Point p, bool snapping);
  void stepSingleResize(const drawing::Mark& original, Point p);
  // End.
  void endRegion();
  void endGroup();
  void endErase();
  void endSingle();
  void finish();

  void fail(const std::exception& error);
  void showMessage(const std::string& message);
  void clearShownError();
  void buildEraseIndex();
  void checkEraseBudget() const;
  viewer::Box paintRect(const drawing::Mark& mark) const;
  std::optional<viewer::Box> previewRect() const;
  /// Marks what the gesture showed before and shows now for repainting.
  void redrawPreview();
  void redrawAll();
  Point toPagePoints(std::int32_t page, Point unit) const;

  DrawingState& drawing_;
  SelectionState& selection_;
  EditGestureState& gesture_;
  CanvasSelection& geometry_;
  const CanvasViewport& viewport_;
  CanvasServices& canvas_;

  // Rotation, in page points of the first selected drawing's page.
  Point rotationCenter_;
  double rotationPointerAngle_ = 0;
  double rotationAccumulatedAngle_ = 0;
  std::array<Point, 4> rotationFrame_;
  Point rotationStem_;
  Point rotationKnob_;

  // Erasing: the marks by page and what each pending entry replaced, for one revision.
  std::shared_ptr<EraseIndex> eraseIndex_;
  /// What the last step showed, to be repainted by the next; while erasing, all that the eraser reached.
  std::optional<viewer::Box> shown_;
};

}  // namespace tolvo_pdf::macos
