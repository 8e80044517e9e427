/*
 * Keeps the state of a pan, a pinch and space-bar navigation, and derives the pan's scroll origin
 * from its start; `beginPan` has to come before `panOrigin` and `endPan`.
 */
#include "platform/canvas/input/HandNavigation.h"

#include <cmath>

#include "platform/canvas/input/ClickCounter.h"

namespace tolvo_pdf::macos {

void HandNavigation::beginPan(Point widget, Point origin) {
  panning_ = true;
  panStart_ = widget;
  panStartOrigin_ = origin;
}

// The origin moves against the pointer: from (0, 300), a drag 40 down gives (0, 260). Measuring
// from the press each time keeps errors from adding up.
Point HandNavigation::panOrigin(Point widget) const {
  return {panStartOrigin_.x - (widget.x - panStart_.x), panStartOrigin_.y - (widget.y - panStart_.y)};
}

bool HandNavigation::beyondClickSlop(Point widget) const {
  return std::hypot(widget.x - panStart_.x, widget.y - panStart_.y) > kClickSlop;
}

bool HandNavigation::endPan(Point widget) {
  panning_ = false;
  // The press point outlives the pan, so the distance can still be measured after `panning_` is
  // cleared.
  return !beyondClickSlop(widget);
}

void HandNavigation::beginPinch(std::optional<viewer::ZoomAnchor> anchor) {
  pinchAnchor_ = std::move(anchor);
  pinching_ = true;
}

void HandNavigation::endPinch() {
  pinchAnchor_.reset();
  pinching_ = false;
}

void HandNavigation::release() {
  endPinch();
  spaceNavigation_ = false;
  panning_ = false;
}

}  // namespace tolvo_pdf::macos
