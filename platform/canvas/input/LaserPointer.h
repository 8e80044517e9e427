#pragma once

#include <QPainter>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/drawing/viewer/LaserTrail.h"
#include "core/drawing/viewer/PageLayout.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/viewport/CanvasViewport.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

/// The laser clock's rate.
constexpr double kLaserTicksPerSecond = 60;

/// The laser tool: a glowing dot that follows the pointer over one page and, with a tail, a trail that fades
/// behind it. Nothing is stored or published; only the trail's rectangle is ever redrawn. Positions go to the
/// trail in page units with times of `Clock::shared()`; a clock of 60 ticks a second runs only while something on
/// screen changes (it stops for an empty trail and for a dot held still). The clock holds the laser weakly.
/// Main thread only.
class LaserPointer {
 public:
  LaserPointer(const CanvasViewport& viewport, CanvasServices& canvas);
  ~LaserPointer();
  LaserPointer(const LaserPointer&) = delete;
  LaserPointer& operator=(const LaserPointer&) = delete;

  const editor::LaserSettings& settings() const { return trail_.settings(); }
  /// "Invalid laser color", "Invalid laser settings"; a different value clears the trail.
  void setSettings(const editor::LaserSettings& settings);
  std::uint64_t sampleCount() const { return trail_.samples().size(); }
  bool active() const { return trail_.active(); }
  bool ticking() const { return timer_ != nullptr; }
  const editor::LaserTrail& trail() const { return trail_; }

  /// The press: ends every other interaction first; then starts a trail when `available` (asked afterwards)
  /// allows it and `point` lies in a page.
  void begin(Point point, const std::function<bool()>& available);
  void extend(Point point);
  void finish();
  /// Stops the clock, empties the trail and redraws where it was.
  void clear();

  /// The strip rectangle the trail covers; the zero rectangle when empty.
  viewer::Box bounds() const;
  void draw(QPainter& painter, const QRectF& dirty) const;

 private:
  void startTimer();
  void tick();
  void redraw(const viewer::Box& rect);
  bool validPage(int page) const;

  const CanvasViewport& viewport_;
  CanvasServices& canvas_;
  editor::LaserTrail trail_;
  std::unique_ptr<MainTimer> timer_;
  std::shared_ptr<LaserPointer*> self_;  ///< what the clock holds weakly
};

}  // namespace tolvo_pdf::macos
