#pragma once

#include <cstdint>
#include <optional>

#include "core/drawing/Geometry.h"
#include "core/drawing/Identity.h"
#include "core/drawing/geometry/InkWidthDynamics.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/state/DrawingState.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

constexpr std::uint8_t kMaxTapePattern = 8;
constexpr double kMinDrawingInputScale = 0.001;
constexpr double kMaxDrawingInputScale = 100000;
/// A Tape press that moves less than this (view points ÷ input scale) is still a click.
constexpr double kTapeTapSlop = 3;

/// One press, its drags and its release with a drawing tool, turned into one new mark of the store (or a click
/// that reveals or covers a Tape strip). Points are strip (view) coordinates, timestamps seconds of one clock for
/// the whole stroke. A failure inside the gesture becomes the drawing error and drops the stroke; nothing throws
/// out of `begin`, `extend` or `end` except the argument checks named there. Main thread.
///
/// The hold recognisers set `shapePreviewActive`, `shapeHoldEnd`, `shapeSnapCorner` and `tapeLine`; while a shape
/// preview is shown the pointer moves the recognised shape's corner, and the shape constraint is not applied.
class DrawingInput {
 public:
  DrawingInput(DrawingState& drawing, CanvasViewport& viewport, const FeatureSwitches& switches,
               CanvasServices& canvas);

  /// "Invalid drawing input scale" outside 0.001..100000, before anything changes.
  void begin(Point point, double inputScale, double timestamp, std::optional<double> pressure,
             bool allowTapeTap = true);
  void extend(Point point, double timestamp, std::optional<double> pressure);
  void end();

  /// Drops the per-stroke state (ink dynamics, hold flags, Tape tap, input scale) without touching the store.
  void resetStroke();
  /// Drops a pending Tape tap; true when there was one.
  bool dropTapeTap();
  bool tapeTapPending() const { return tapeTap_.has_value(); }

  std::uint8_t tapePattern() const { return tapePattern_; }
  /// "Invalid Tape pattern" above 8; true when the value changed.
  bool setTapePattern(std::uint8_t pattern);
  double inputScale() const { return inputScale_; }

  // Hold-recogniser state, read while extending.
  bool shapePreviewActive = false;
  Point shapeHoldEnd;
  Point shapeSnapCorner;
  bool tapeLine = false;

 private:
  void beginStroke(std::int32_t page, Point unit, double timestamp, std::optional<double> pressure);
  viewer::Box segmentDirty(const drawing::Mark& active, Point unit) const;
  Point toPage(const drawing::Mark& active, Point view) const;
  /// The strip rectangle a mark can paint.
  viewer::Box markDirty(const drawing::Mark& mark) const;

  DrawingState& drawing_;
  CanvasViewport& viewport_;
  const FeatureSwitches& switches_;
  CanvasServices& canvas_;
  std::optional<InkWidthDynamics> inkDynamics_;
  std::uint8_t tapePattern_ = 0;
  std::optional<drawing::MarkId> tapeTap_;
  Point tapeTapStart_;
  std::uint64_t tapeTapRevision_ = 0;
  double inputScale_ = 1;
};

}  // namespace tolvo_pdf::macos
