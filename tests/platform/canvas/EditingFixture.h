#pragma once

#include <gtest/gtest.h>
#include <QTest>
#include <memory>
#include <vector>

#include "CanvasFixture.h"

namespace tolvo_pdf::macos::testing {

/// A clock that moves only when told: holds and the laser read it.
class FakeClock final : public Clock {
 public:
  double now() const override { return now_; }
  void advance(double seconds) { now_ += seconds; }

 private:
  double now_ = 1000;
};

/// A shown three-page canvas, a fake clock, and real events in page units.
class EditingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void show(int pages = 3);

  /// The strip point of a page point, and the widget point of a strip point.
  Point at(int page, Point unit) const;
  QPoint widget(Point strip) const;
  /// Real mouse events through the strip points; Shift held when `shift`.
  void press(Point strip, bool shift = false);
  void move(Point strip, bool shift = false);
  void release(Point strip, bool shift = false);
  void drag(const std::vector<Point>& strip, bool shift = false);
  void key(Qt::Key key);
  /// Draws a stroke of `tool` through page units of `page` with the canvas's own input calls.
  void draw(drawing::Tool tool, int page, const std::vector<Point>& units);
  /// A wavy pen stroke across the page at height `y`.
  void drawWave(int page, double y, double left = 0.2, double right = 0.8);
  /// Runs the event loop for `ms` milliseconds of real time.
  static void pump(int ms);

  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<SerialQueue> worker;
  std::shared_ptr<Document> document;
  std::unique_ptr<RecordingCanvas> canvas;
};

}  // namespace tolvo_pdf::macos::testing
