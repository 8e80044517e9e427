/*
 * Feeds a recording canvas in two ways: real Qt mouse and key events sent to the widget, and
 * direct calls to its drawing input. Both run against a fake clock that is installed before the
 * canvas is built. show must come before any page position is asked for, since at looks the page
 * up in the canvas's layout. Positions pass through two steps, from page units to strip points
 * with at, then to widget pixels with widget, which subtracts the scroll origin.
 */
#include "EditingFixture.h"

#include <QElapsedTimer>
#include <cmath>

namespace tolvo_pdf::macos::testing {

void EditingTest::SetUp() {
  application();
  clock = std::make_shared<FakeClock>();
  Clock::install(clock);
  worker = SerialQueue::create("canvas.editing.worker");
  canvas = std::make_unique<RecordingCanvas>(worker);
  canvas->resize(600, 800);
}

void EditingTest::TearDown() {
  // The canvas goes first, so its destructor still runs with the fake clock installed.
  canvas.reset();
  Clock::install(nullptr);
}

void EditingTest::show(int pages) {
  document = sampleDocument(pages);
  canvas->showDocument(document, pageSizes(*document));
  ASSERT_TRUE(waitForTiles(*canvas));
}

Point EditingTest::at(int page, Point unit) const {
  return viewer::pageUnitToView(canvas->viewport().layout().pages[static_cast<std::size_t>(page)],
                                canvas->rotationForPage(page), unit);
}

QPoint EditingTest::widget(Point strip) const {
  const Point origin = canvas->viewport().origin();
  // Rounds to whole pixels: with the origin at (0, 950), strip point (300.4, 1000) becomes (300,
  // 50).
  return QPoint(static_cast<int>(std::lround(strip.x - origin.x)), static_cast<int>(std::lround(strip.y - origin.y)));
}

void EditingTest::press(Point strip, bool shift) {
  QTest::mousePress(canvas.get(), Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier, widget(strip));
}

void EditingTest::move(Point strip, bool shift) {
  // QTest's move carries no modifiers; a real drag event does.
  QMouseEvent event(QEvent::MouseMove, QPointF(widget(strip)), canvas->mapToGlobal(QPointF(widget(strip))),
                    Qt::NoButton, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier);
  QApplication::sendEvent(canvas.get(), &event);
}

void EditingTest::release(Point strip, bool shift) {
  QTest::mouseRelease(canvas.get(), Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier, widget(strip));
}

void EditingTest::drag(const std::vector<Point>& strip, bool shift) {
  // The path needs at least one point, as front and back of an empty vector are undefined; a
  // single point gives a press and release in place.
  press(strip.front(), shift);
  for (std::size_t i = 1; i < strip.size(); ++i) move(strip[i], shift);
  release(strip.back(), shift);
}

void EditingTest::key(Qt::Key key) { QTest::keyClick(canvas.get(), key); }

void EditingTest::draw(drawing::Tool tool, int page, const std::vector<Point>& units) {
  const drawing::Tool before = canvas->drawing().tool();
  canvas->setDrawingTool(tool);
  canvas->beginDrawingAt(at(page, units.front()), 1, clock->now(), std::nullopt);
  for (std::size_t i = 1; i < units.size(); ++i) {
    // Each further point comes 0.01 s later, so the 31 points of drawWave leave the clock 0.3 s
    // ahead.
    clock->advance(0.01);
    canvas->extendDrawingAt(at(page, units[i]), clock->now(), std::nullopt);
  }
  canvas->endDrawing();
  canvas->setDrawingTool(before);
}

void EditingTest::drawWave(int page, double y, double left, double right) {
  std::vector<Point> units;
  for (int i = 0; i <= 30; ++i) {
    const double t = i / 30.0;
    units.push_back({left + (right - left) * t, y + 0.02 * std::sin(t * 12)});
  }
  draw(drawing::Tool::pen, page, units);
}

void EditingTest::pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace tolvo_pdf::macos::testing
