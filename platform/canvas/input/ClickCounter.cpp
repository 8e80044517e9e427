/*
 * Continues a run of clicks past two: `doubleClick` starts it at 2, and each later press adds one
 * while it stays near that double click in time and place.
 */
#include "platform/canvas/input/ClickCounter.h"

#include <cmath>

namespace tolvo_pdf::macos {

int ClickCounter::press(std::uint64_t timestampMs, Point at, std::uint64_t intervalMs) {
  // Time runs from the double click, not from the previous press: after one at 1000 ms with an
  // interval of 500, a press at 1400 counts 3 and one at 1600 counts 1. Zero means no run.
  const bool next = lastDoubleClickMs_ != 0 && timestampMs - lastDoubleClickMs_ <= intervalMs &&
                    std::hypot(at.x - lastDoubleClickAt_.x, at.y - lastDoubleClickAt_.y) <= kClickSlop;
  count_ = next ? count_ + 1 : 1;
  if (!next) lastDoubleClickMs_ = 0;
  return count_;
}

int ClickCounter::doubleClick(std::uint64_t timestampMs, Point at) {
  count_ = 2;
  lastDoubleClickMs_ = timestampMs;
  lastDoubleClickAt_ = at;
  return count_;
}

}  // namespace tolvo_pdf::macos
