#pragma once

#include <cstdint>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf::macos {

/// How far, in widget points, a pointer may move and still click (and a click still count with the one before).
constexpr double kClickSlop = 4;

/// Counts the clicks of a press. Qt sends a double click as an event of its own and counts no further, so a
/// press within the double-click interval of one, and within `kClickSlop` of it, is the third (then the fourth,
/// and so on); any other press is a single click. Timestamps are the events' milliseconds.
class ClickCounter {
 public:
  /// The click count of a press at `at`, `intervalMs` being the platform's double-click interval.
  int press(std::uint64_t timestampMs, Point at, std::uint64_t intervalMs);
  /// A double click at `at`: 2.
  int doubleClick(std::uint64_t timestampMs, Point at);

 private:
  int count_ = 1;
  std::uint64_t lastDoubleClickMs_ = 0;
  Point lastDoubleClickAt_;
};

}  // namespace tolvo_pdf::macos
