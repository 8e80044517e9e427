#pragma once

#include <optional>

#include "core/drawing/Geometry.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos {

/// The hand on the canvas: navigation mode (set by the host), navigation while the space bar is held, a pan in
/// progress and a pinch in progress with the zoom anchor it holds. While navigating, presses pan instead of editing.
///
/// A pan is measured in widget coordinates, where the content does not move under the pointer, from the scroll
/// origin at its press. A plain value: it scrolls and zooms nothing itself, the canvas sequences it. Main thread.
class HandNavigation {
 public:
  bool navigationMode() const { return navigationMode_; }
  void setNavigationMode(bool on) { navigationMode_ = on; }
  bool spaceNavigation() const { return spaceNavigation_; }
  void setSpaceNavigation(bool on) { spaceNavigation_ = on; }
  /// By mode or by the space bar.
  bool navigating() const { return navigationMode_ || spaceNavigation_; }

  // ---- Pan ---------------------------------------------------------------------------------------------------
  bool panning() const { return panning_; }
  /// A press at `widget` while the viewport's scroll origin is `origin`.
  void beginPan(Point widget, Point origin);
  /// The scroll origin that keeps the content under the pointer, now at `widget`.
  Point panOrigin(Point widget) const;
  /// Whether the pointer at `widget` has gone further from the press than a click may.
  bool beyondClickSlop(Point widget) const;
  /// Ends the pan at `widget`; true when it stayed a click.
  bool endPan(Point widget);
  void stopPan() { panning_ = false; }

  // ---- Pinch -------------------------------------------------------------------------------------------------
  bool pinching() const { return pinching_; }
  /// A pinch begins holding `anchor` (the page point under the fingers) in place.
  void beginPinch(std::optional<viewer::ZoomAnchor> anchor);
  const std::optional<viewer::ZoomAnchor>& pinchAnchor() const { return pinchAnchor_; }
  void endPinch();

  /// Ends the pan, the pinch and space navigation; the mode stays.
  void release();

 private:
  bool navigationMode_ = false;
  bool spaceNavigation_ = false;
  bool panning_ = false;
  Point panStart_;
  Point panStartOrigin_;
  bool pinching_ = false;
  std::optional<viewer::ZoomAnchor> pinchAnchor_;
};

}  // namespace tolvo_pdf::macos
