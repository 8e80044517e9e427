#pragma once

#include <cstdint>

#include "core/drawing/Geometry.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/input/DrawingInput.h"
#include "platform/canvas/input/HoldTimer.h"
#include "platform/canvas/state/DrawingState.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

constexpr double kMaxHoldDuration = 5;
constexpr double kDefaultTapeHoldDuration = 0.6;
/// A pointer that stays within this many view points (÷ the input scale) is resting.
constexpr double kHoldRestRadius = 3;

/// The two timers that turn a stroke held still into something else while the button stays down: the shape hold
/// (a pen stroke becomes the rectangle, ellipse, line or polygon it resembles, a marker stroke a straight line) and
/// the Tape hold (a Tape strip becomes a straight strip). They set the hold flags of `DrawingInput`, which then
/// moves the recognised shape's corner or the strip's end with the pointer. Also counts Tape strips and reveals or
/// covers all strips of a page at once.
///
/// The drawing input arms the holds at the press and at every drag step; the end of the stroke and every cancel
/// stop them. A hold that fires after its stroke ended does nothing, and a recogniser that fails (a stroke beyond
/// the store's point limit) counts as recognising nothing: the stroke goes on as drawn. Main thread only.
class HoldRecognisers {
 public:
  HoldRecognisers(DrawingState& drawing, DrawingInput& input, const CanvasViewport& viewport, CanvasServices& canvas);

  double shapeHoldDuration() const { return shapeHoldDuration_; }
  /// Seconds, 0 (off) to 5, else "Invalid shape hold duration"; a new value cancels the drawing in progress.
  void setShapeHoldDuration(double seconds);
  double tapeHoldDuration() const { return tapeHoldDuration_; }
  /// The same rule, "Invalid Tape hold duration".
  void setTapeHoldDuration(double seconds);

  /// Arms the hold of the active stroke's tool at strip point `point`: the shape hold for pen and marker, the
  /// Tape hold for Tape; nothing for other tools or without a stroke.
  void armAt(Point point);
  void armShapeHoldAt(Point point);
  void armTapeHoldAt(Point point);
  /// Stops both timers (the stroke ended or was cancelled).
  void stop();
  bool shapeHoldArmed() const { return shapeTimer_.running(); }
  bool tapeHoldArmed() const { return tapeTimer_.running(); }

  /// Committed Tape strips, and those of them still covered.
  std::uint64_t tapeCount() const;
  std::uint64_t coveredTapeCount() const;
  /// Reveals or covers every strip of `page` (−1: of every page) as one undo step; "Finish or cancel the current
  /// gesture before revealing Tape", "Invalid Tape page" and store refusals are thrown with nothing changed.
  bool setTapeRevealed(bool revealed, std::int64_t page);

 private:
  void shapeHoldFired();
  void tapeHoldFired();

  DrawingState& drawing_;
  DrawingInput& input_;
  const CanvasViewport& viewport_;
  CanvasServices& canvas_;
  double shapeHoldDuration_ = 0;
  double tapeHoldDuration_ = kDefaultTapeHoldDuration;
  Point shapeHoldAnchor_;
  Point tapeHoldAnchor_;
  HoldTimer shapeTimer_;
  HoldTimer tapeTimer_;
};

}  // namespace tolvo_pdf::macos
