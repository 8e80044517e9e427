/*
 * Watches a stroke that is held still and converts it in place while it is still active. Every
 * arming call compares the pointer with an anchor: movement beyond the rest radius sets a new
 * anchor and a new deadline, and smaller movement lets the timer run on. When a timer fires, its
 * handler has the store rework the active mark and records the outcome in the shared drawing
 * input, whose flags then keep the same hold from arming again. The Tape counts and the reveal
 * command work on the committed marks instead and use no timer.
 */
#include "platform/canvas/input/HoldRecognisers.h"

#include <cmath>
#include <exception>

#include "core/base/Error.h"
#include "core/drawing/TapeReview.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::Mark;
using drawing::Tool;

// NaN fails both comparisons, so it is refused along with negative and too long durations.
bool validDuration(double seconds) { return seconds >= 0 && seconds <= kMaxHoldDuration; }

}  // namespace

HoldRecognisers::HoldRecognisers(DrawingState& drawing, DrawingInput& input, const CanvasViewport& viewport,
                                 CanvasServices& canvas)
    : drawing_(drawing),
      input_(input),
      viewport_(viewport),
      canvas_(canvas),
      shapeTimer_([this] { shapeHoldFired(); }),
      tapeTimer_([this] { tapeHoldFired(); }) {}

void HoldRecognisers::setShapeHoldDuration(double seconds) {
  require(validDuration(seconds), "Invalid shape hold duration");
  // Setting the same value again returns here, so it does not disturb a stroke in progress.
  if (seconds == shapeHoldDuration_) return;
  canvas_.cancelNonTextDrawing();
  shapeHoldDuration_ = seconds;
}

void HoldRecognisers::setTapeHoldDuration(double seconds) {
  require(validDuration(seconds), "Invalid Tape hold duration");
  if (seconds == tapeHoldDuration_) return;
  canvas_.cancelNonTextDrawing();
  tapeHoldDuration_ = seconds;
}

void HoldRecognisers::armAt(Point point) {
  const std::optional<Mark>& active = drawing_.store().activeMark();
  if (!active) return;
  if (active->tool == Tool::tape) {
    armTapeHoldAt(point);
  } else if (active->tool == Tool::pen || active->tool == Tool::marker) {
    armShapeHoldAt(point);
  }
}

void HoldRecognisers::armShapeHoldAt(Point point) {
  // The mark may be absent here, since this method can be called directly; the width test then
  // does not apply.
  const std::optional<Mark>& active = drawing_.store().activeMark();
  // A variable-width stroke keeps its width samples, which no recognised shape has.
  if (input_.shapePreviewActive || shapeHoldDuration_ == 0 || (active && !active->widthFactors.empty())) return;
  // After a hold that fired but recognised nothing, the timer is idle and the preview flag unset,
  // so the next drag step starts a fresh wait here.
  if (!shapeTimer_.running()) {
    shapeHoldAnchor_ = point;
    shapeTimer_.start(shapeHoldDuration_);
  } else if (std::hypot(point.x - shapeHoldAnchor_.x, point.y - shapeHoldAnchor_.y) >=
             kHoldRestRadius / input_.inputScale()) {
    // The anchor moves only once the radius is reached, so slow drift adds up instead of passing
    // as rest. The radius shrinks with the scale: 3 at input scale 2 gives 1.5 strip units.
    shapeHoldAnchor_ = point;
    shapeTimer_.postpone(shapeHoldDuration_);
  }
}

void HoldRecognisers::armTapeHoldAt(Point point) {
  if (input_.tapeLine || tapeHoldDuration_ == 0) return;
  // Below the radius a running timer is left alone. Otherwise it is restarted, which discards the
  // earlier wait.
  if (!tapeTimer_.running() ||
      std::hypot(point.x - tapeHoldAnchor_.x, point.y - tapeHoldAnchor_.y) >= kHoldRestRadius / input_.inputScale()) {
    tapeHoldAnchor_ = point;
    tapeTimer_.start(tapeHoldDuration_);
  }
}

void HoldRecognisers::stop() {
  shapeTimer_.cancel();
  tapeTimer_.cancel();
}

void HoldRecognisers::shapeHoldFired() {
  drawing::Store& store = drawing_.store();
  const std::optional<Mark>& active = store.activeMark();
  // The page test keeps the index into the page sizes within range.
  if (!active || active->points.empty() || active->page < 0 || active->page >= viewport_.pageCount()) return;
  // Copied by value before the recogniser runs, because `active` refers to the store's own mark,
  // which the recogniser may rewrite.
  const Point end = active->points.back();
  const PageSize size = viewport_.sizes()[static_cast<std::size_t>(active->page)];
  bool recognised = false;
  try {
    if (active->tool == Tool::pen) {
      recognised = store.recognizeActiveShape(size);
    } else if (active->tool == Tool::marker) {
      recognised = store.straightenActiveStroke(size);
    }
  } catch (const std::exception&) {
    // The recognisers refuse strokes beyond their limits; such a stroke simply goes on as drawn.
    recognised = false;
  }
  // The active mark is looked up again after the store has worked on it, and nothing is previewed
  // if it is gone.
  if (!recognised || !store.activeMark()) return;
  const Mark& shape = *store.activeMark();
  input_.shapeHoldEnd = end;
  // The point that later drags move: a polygon gives the right and bottom of its bounds, other
  // shapes their last point.
  input_.shapeSnapCorner =
      shape.tool == Tool::polygon ? Point{shape.bounds.right, shape.bounds.bottom} : shape.points.back();
  input_.shapePreviewActive = true;
  canvas_.setNeedsDisplay();
}

void HoldRecognisers::tapeHoldFired() {
  drawing::Store& store = drawing_.store();
  const std::optional<Mark>& active = store.activeMark();
  if (!active || active->tool != Tool::tape || active->points.empty()) return;
  try {
    // Once this is true, arming the Tape hold returns at once. While it is false, a later drag
    // step can start another wait.
    input_.tapeLine = store.extendTapeLine(active->points.back());
  } catch (const std::exception&) {
    input_.tapeLine = false;
  }
  canvas_.setNeedsDisplay();
}

std::uint64_t HoldRecognisers::tapeCount() const {
  std::uint64_t count = 0;
  for (const Mark& mark : drawing_.store().marks()) count += mark.tool == Tool::tape ? 1 : 0;
  return count;
}

std::uint64_t HoldRecognisers::coveredTapeCount() const {
  std::uint64_t count = 0;
  // The conditional takes the whole `&&` expression, so a mark adds 1 only when it is Tape and
  // still covered.
  for (const Mark& mark : drawing_.store().marks()) count += mark.tool == Tool::tape && !mark.tapeRevealed ? 1 : 0;
  return count;
}

bool HoldRecognisers::setTapeRevealed(bool revealed, std::int64_t page) {
  // Both checks come before any change, so a refusal leaves marks, revision and error as they
  // were.
  require(!canvas_.hasActiveDrawing(), "Finish or cancel the current gesture before revealing Tape");
  require(page == -1 || (page >= 0 && page < viewport_.pageCount()), "Invalid Tape page");
  // The narrowing cast is reached only for a page already checked against the page count; −1
  // becomes no page filter.
  const std::optional<std::int32_t> only =
      page == -1 ? std::nullopt : std::optional<std::int32_t>(static_cast<std::int32_t>(page));
  const std::vector<drawing::Edit> edits = drawing::tapeRevealEdits(drawing_.store().marks(), revealed, only);
  // The revision advances only if the store reports that it applied something. The result is true
  // either way, so it does not tell whether any strip changed.
  if (drawing_.store().applyEdits(edits)) drawing_.advanceRevision();
  drawing_.setError(std::nullopt);
  canvas_.setNeedsDisplay();
  canvas_.publishDrawing();
  return true;
}

}  // namespace tolvo_pdf::macos
