/*
 * Tests the timed holds that turn a resting stroke into a shape or a straight tape strip, and the
 * laser trail that fades with time. Two clocks are at work: the tests advance the fake one to set
 * how much time a hold or a laser sample has seen, then run the event loop in real time so that
 * the timers can wake and read it. The hold tests feed the canvas through its input calls and keep
 * the stroke open, since a hold acts on a stroke in progress; the laser tests add real mouse
 * events.
 */
#include <QFocusEvent>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <limits>

#include "EditingFixture.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Mark;
using drawing::Tool;

/// Focus leaving the canvas for another window (a popup would not count).
void loseFocus(QWidget& canvas) {
  QFocusEvent event(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(&canvas, &event);
}

constexpr double kHold = 0.05;  // seconds of the fake clock; the timer wakes after as many real ones

class HoldTest : public EditingTest {
 protected:
  /// A pen-like rectangle outline through page units, drawn with the canvas's input calls and left pressed.
  void traceRectangle(int page) {
    // The first corner comes again at the end to close the outline. The press and 4 x 10 steps
    // give 41 points, and the clock stands still throughout, so tracing uses up none of the hold.
    const Point corners[] = {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.6}, {0.3, 0.6}, {0.3, 0.3}};
    canvas->beginDrawingAt(at(page, corners[0]), 1, clock->now(), std::nullopt);
    for (int side = 0; side < 4; ++side) {
      for (int i = 1; i <= 10; ++i) {
        const double t = i / 10.0;
        // Halfway along the first side, at i = 5, t is 0.5 and the point is (0.5, 0.3).
        const Point a = corners[side], b = corners[side + 1];
        canvas->extendDrawingAt(at(page, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}), clock->now(), std::nullopt);
      }
    }
  }
  /// Lets the hold's deadline pass on the fake clock and the timer wake.
  bool holdFires() {
    // Advancing the clock is not enough, because the timer wakes only while the event loop runs.
    // The shape preview is the sign of success, so this does not serve tape, whose hold sets
    // tapeLine instead.
    clock->advance(kHold);
    return runUntil([&] { return canvas->drawingInput().shapePreviewActive; });
  }
};

TEST_F(HoldTest, AHeldPenStrokeBecomesTheShapeItTracesAndFollowsThePointer) {
  show();
  canvas->setDrawingTool(Tool::pen);
  canvas->holds().setShapeHoldDuration(kHold);
  traceRectangle(0);
  ASSERT_TRUE(holdFires());
  ASSERT_TRUE(canvas->drawing().store().activeMark());
  EXPECT_EQ(canvas->drawing().store().activeMark()->tool, Tool::rectangle);
  // Moving on drags the rectangle's corner by the pointer's displacement; the release commits the rectangle.
  const Point end = at(0, {0.3, 0.3});
  canvas->extendDrawingAt({end.x + 30, end.y + 20}, clock->now(), std::nullopt);
  canvas->endDrawing();
  // One mark, not two: the rectangle takes the place of the pen stroke it came from.
  ASSERT_EQ(canvas->drawingCount(), 1u);
  const Mark shape = canvas->drawingSnapshot()[0];
  EXPECT_EQ(shape.tool, Tool::rectangle);
  EXPECT_FALSE(canvas->holds().shapeHoldArmed());
  EXPECT_FALSE(canvas->drawingInput().shapePreviewActive);
}

TEST_F(HoldTest, JitterKeepsTheHoldAndAMoveOfThreePointsRestartsIt) {
  show();
  canvas->setDrawingTool(Tool::pen);
  canvas->holds().setShapeHoldDuration(kHold);
  traceRectangle(0);
  const Point rest = at(0, {0.3, 0.3});
  clock->advance(kHold * 0.6);
  canvas->extendDrawingAt({rest.x + 2, rest.y}, clock->now(), std::nullopt);  // jitter: the hold runs on
  ASSERT_TRUE(holdFires());
  canvas->endDrawing();

  traceRectangle(1);
  const Point rest1 = at(1, {0.3, 0.3});
  clock->advance(kHold * 0.6);
  canvas->extendDrawingAt({rest1.x + 3, rest1.y}, clock->now(), std::nullopt);  // a move: the full wait again
  // By now 0.06 s have passed since the outline ended but only 0.03 s since the move, so a hold of
  // 0.05 s that restarted is not yet due. The later advance by 0.4 of the hold brings it to 0.05
  // s.
  clock->advance(kHold * 0.6);
  // Waits 150 ms of real time, three times the hold, so that a timer that was due would have had
  // its chance to fire.
  pump(static_cast<int>(kHold * 3000));
  EXPECT_FALSE(canvas->drawingInput().shapePreviewActive);
  EXPECT_TRUE(canvas->holds().shapeHoldArmed());
  clock->advance(kHold * 0.4);
  EXPECT_TRUE(runUntil([&] { return canvas->drawingInput().shapePreviewActive; }));
  canvas->cancelOperation();
  EXPECT_FALSE(canvas->holds().shapeHoldArmed());
}

TEST_F(HoldTest, MarkerStraightensVariablePenNeverAndTapeStraightensAfterItsOwnHold) {
  show();
  canvas->holds().setShapeHoldDuration(kHold);
  canvas->setDrawingTool(Tool::marker);
  canvas->beginDrawingAt(at(0, {0.2, 0.3}), 1, clock->now(), std::nullopt);
  // Runs from 0.2 to 0.8 across the page with a ripple of 0.0005, which the hold must flatten to
  // the two end points.
  for (int i = 1; i <= 20; ++i) {
    canvas->extendDrawingAt(at(0, {0.2 + 0.03 * i, 0.3 + 0.0005 * (i % 2)}), clock->now(), std::nullopt);
  }
  ASSERT_TRUE(holdFires());
  EXPECT_EQ(canvas->drawing().store().activeMark()->points.size(), 2u);
  // Moving on after the hold moves the line's end and adds no point, so the committed mark still
  // has two.
  canvas->extendDrawingAt(at(0, {0.9, 0.4}), clock->now(), std::nullopt);
  canvas->endDrawing();
  EXPECT_EQ(canvas->drawingSnapshot().back().points.size(), 2u);

  canvas->setDrawingTool(Tool::pen);
  canvas->setPenInputSettings({true, {0.22, 1.0, 0.55, 400, 0.025}});
  // The same outline arms a hold with the plain pen; with the settings above it must not.
  traceRectangle(1);
  EXPECT_FALSE(canvas->holds().shapeHoldArmed());
  canvas->endDrawing();

  // Tape: the default hold of 0.6 s; a press held still makes a straight strip from the press point.
  EXPECT_EQ(canvas->holds().tapeHoldDuration(), 0.6);
  canvas->holds().setTapeHoldDuration(kHold);
  canvas->setDrawingTool(Tool::tape);
  canvas->beginDrawingAt(at(2, {0.2, 0.5}), 1, clock->now(), std::nullopt);
  // A tape press leaves the shape hold alone, as tape has a hold and a duration of its own.
  EXPECT_FALSE(canvas->holds().shapeHoldArmed());
  clock->advance(kHold);
  ASSERT_TRUE(runUntil([&] { return canvas->drawingInput().tapeLine; }));
  canvas->extendDrawingAt(at(2, {0.8, 0.7}), clock->now(), std::nullopt);
  canvas->endDrawing();
  const Mark strip = canvas->drawingSnapshot().back();
  EXPECT_EQ(strip.tool, Tool::tape);
  EXPECT_EQ(strip.points.size(), 2u);
  // The marker and pen marks drawn earlier do not count as tape, and a new strip starts out
  // covered.
  EXPECT_EQ(canvas->holds().tapeCount(), 1u);
  EXPECT_EQ(canvas->holds().coveredTapeCount(), 1u);
}

// A recogniser that refuses the stroke (beyond its point budget) recognises nothing: the stroke goes on.
TEST_F(HoldTest, ARecogniserFailureLeavesTheStrokeGoingOn) {
  canvas->setDrawingAdmission(1);
  show();
  canvas->setDrawingTool(Tool::pen);
  canvas->holds().setShapeHoldDuration(kHold);
  canvas->beginDrawingAt(at(0, {0.1, 0.1}), 1, clock->now(), std::nullopt);
  // With the press this makes 8301 points, more than the 8192 that the last check compares with.
  for (int i = 1; i <= 8300; ++i) {
    const double t = i / 8300.0;
    canvas->extendDrawingAt(at(0, {0.1 + 0.8 * t, 0.5 + 0.3 * std::sin(t * 40)}), clock->now(), std::nullopt);
  }
  clock->advance(kHold);
  // A fixed wait, since the test is about something that must not appear and there is no state to
  // wait for.
  pump(static_cast<int>(kHold * 3000));
  EXPECT_FALSE(canvas->holds().shapeHoldArmed());
  EXPECT_FALSE(canvas->drawingInput().shapePreviewActive);
  // The refusal stays inside the hold: it disarms it, but must not surface as a drawing error or
  // end the stroke.
  EXPECT_FALSE(canvas->drawing().error());
  canvas->extendDrawingAt(at(0, {0.95, 0.95}), clock->now(), std::nullopt);
  canvas->endDrawing();
  ASSERT_EQ(canvas->drawingCount(), 1u);
  EXPECT_GT(canvas->drawingSnapshot()[0].points.size(), 8192u);
}

// Losing focus or having the marks replaced mid-stroke leaves no hold to fire later and no shape preview up; nothing
// is committed.
TEST_F(HoldTest, FocusLossAndReplacedMarksStopTheHoldsAndTheShapePreview) {
  show();
  canvas->holds().setShapeHoldDuration(kHold);
  canvas->holds().setTapeHoldDuration(kHold);
  const std::vector<std::pair<const char*, std::function<void()>>> steps{
      {"focus out", [&] { loseFocus(*canvas); }},
      {"replaced marks", [&] { canvas->replaceDrawings(canvas->drawingSnapshot()); }}};
  // Each round interrupts three strokes: a pen stroke with its hold armed, one already showing its
  // shape, and a tape press with its hold armed. The second step hands the canvas its own marks
  // back, so it is the replacing itself that ends the stroke, not a change in the marks.
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    canvas->setDrawingTool(Tool::pen);
    traceRectangle(0);
    ASSERT_TRUE(canvas->holds().shapeHoldArmed());
    step();
    EXPECT_FALSE(canvas->holds().shapeHoldArmed());
    EXPECT_FALSE(canvas->drawing().store().activeMark());
    // Stands for the release that still arrives after the interruption; it must find nothing to
    // commit, as the count at the end of the round confirms.
    canvas->endDrawing();

    traceRectangle(1);
    ASSERT_TRUE(holdFires());
    step();
    EXPECT_FALSE(canvas->drawingInput().shapePreviewActive);
    EXPECT_FALSE(canvas->drawing().store().activeMark());
    canvas->endDrawing();

    canvas->setDrawingTool(Tool::tape);
    canvas->beginDrawingAt(at(2, {0.2, 0.5}), 1, clock->now(), std::nullopt);
    ASSERT_TRUE(canvas->holds().tapeHoldArmed());
    step();
    EXPECT_FALSE(canvas->holds().tapeHoldArmed());
    canvas->endDrawing();
    EXPECT_EQ(canvas->drawingCount(), 0u);
  }
}

TEST_F(HoldTest, DurationsAndTapeRevealAreChecked) {
  show();
  HoldRecognisers& holds = canvas->holds();
  // Both ends of the range, 0 and 5 seconds, are accepted.
  holds.setShapeHoldDuration(0);
  holds.setShapeHoldDuration(5);
  for (double bad : {5.01, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_ERROR(holds.setShapeHoldDuration(bad), "Invalid shape hold duration");
    EXPECT_ERROR(holds.setTapeHoldDuration(bad), "Invalid Tape hold duration");
  }
  // The refused values left the last accepted one in place.
  EXPECT_EQ(holds.shapeHoldDuration(), 5);

  holds.setTapeHoldDuration(0);
  draw(Tool::tape, 0, {{0.2, 0.2}, {0.5, 0.25}});
  draw(Tool::tape, 1, {{0.2, 0.2}, {0.5, 0.25}});
  const std::uint64_t undo = canvas->drawing().store().undoCount();
  // Page -1 means all pages: the strips on pages 0 and 1 are both revealed, and together they take
  // a single undo step.
  EXPECT_TRUE(holds.setTapeRevealed(true, -1));
  EXPECT_EQ(holds.coveredTapeCount(), 0u);
  EXPECT_EQ(canvas->drawing().store().undoCount(), undo + 1);
  const std::uint64_t revision = canvas->drawingRevision();
  // Page 1 is already revealed, so the call succeeds without a new revision.
  EXPECT_TRUE(holds.setTapeRevealed(true, 1));
  EXPECT_EQ(canvas->drawingRevision(), revision);
  // With three pages the valid numbers are 0 to 2, so 3 is the first to be refused.
  EXPECT_ERROR(holds.setTapeRevealed(false, 3), "Invalid Tape page");
  canvas->setDrawingTool(Tool::pen);
  canvas->beginDrawingAt(at(2, {0.5, 0.5}), 1, clock->now(), std::nullopt);
  EXPECT_ERROR(holds.setTapeRevealed(false, -1), "Finish or cancel the current gesture before revealing Tape");
}

class LaserTest : public EditingTest {
 protected:
  void SetUp() override {
    // The base must run first, because it builds the canvas that show and the tool choice use.
    EditingTest::SetUp();
    show();
    canvas->setDrawingTool(Tool::laser);
  }
};

TEST_F(LaserTest, TheDotFollowsThePointerAndVanishesAtTheRelease) {
  const Point p = at(0, {0.5, 0.5});
  press(p);
  EXPECT_EQ(canvas->laser().sampleCount(), 1u);
  EXPECT_TRUE(canvas->laser().active());
  move({p.x + 20, p.y + 10});
  // Without a tail each move replaces the one sample instead of adding to it.
  EXPECT_EQ(canvas->laser().sampleCount(), 1u);
  // The dot is drawn red around the pointer, and only its rectangle is redrawn.
  canvas->dirty.clear();
  // Both records are reset so that they hold only what the next move causes.
  canvas->wholeView = false;
  move({p.x + 40, p.y + 10});
  ASSERT_FALSE(canvas->dirty.empty());
  EXPECT_FALSE(canvas->wholeView);
  // The bound comes to 40 + 30 + 2 = 72, far less than the canvas width of 600.
  EXPECT_LE(canvas->dirty.back().width, 40 + 2 * (2 * 6 + 3) + 2);
  const QImage shot = paintViewport(*canvas);
  const QRgb dot = shot.pixel(widget({p.x + 40, p.y + 10}));
  EXPECT_GT(qRed(dot), 200);
  EXPECT_LT(qGreen(dot), 80);
  release({p.x + 40, p.y + 10});
  EXPECT_EQ(canvas->laser().sampleCount(), 0u);
  // The samples go at once, but the ticking may need a turn of the event loop to stop.
  EXPECT_TRUE(runUntil([&] { return !canvas->laser().ticking(); }));
  EXPECT_EQ(canvas->drawingCount(), 0u);
}

TEST_F(LaserTest, ATailFadesWithinItsLifetimeThenTheClockStops) {
  editor::LaserSettings settings;
  settings.tail = true;
  settings.sampleLimit = 8;
  canvas->laser().setSettings(settings);
  const Point p = at(0, {0.3, 0.5});
  press(p);
  for (int i = 1; i <= 12; ++i) {
    clock->advance(0.01);
    move({p.x + 5 * i, p.y});
  }
  // The press and 12 moves offer 13 samples, so the oldest five are dropped.
  EXPECT_EQ(canvas->laser().sampleCount(), 8u);  // only the newest `sampleLimit`
  release({p.x + 60, p.y});
  EXPECT_TRUE(canvas->laser().ticking());
  EXPECT_GT(canvas->laser().sampleCount(), 0u);
  clock->advance(0.5);
  // Lets the laser's ticks run, so that the samples still there have outlasted a real chance to be
  // removed.
  pump(60);
  EXPECT_GT(canvas->laser().sampleCount(), 0u);
  // Now 1.1 s after the release, when the whole tail must have expired and the ticking with it.
  clock->advance(0.6);
  EXPECT_TRUE(runUntil([&] { return canvas->laser().sampleCount() == 0 && !canvas->laser().ticking(); }));
}

TEST_F(LaserTest, LeavingThePageEndsTheTrailAndNavigationShowsNothing) {
  editor::LaserSettings settings;
  settings.tail = true;
  canvas->laser().setSettings(settings);
  const viewer::Box page0 = canvas->viewport().layout().pages[0];
  const Point p = at(0, {0.5, 0.98});
  press(p);
  move({p.x, page0.y + page0.height + 10});  // into the gap: released
  EXPECT_FALSE(canvas->laser().active());
  // The tail may still hold samples here, so the next move is checked against this count and not
  // against zero.
  const std::uint64_t samples = canvas->laser().sampleCount();
  move(at(1, {0.5, 0.05}));  // back on a page during the same press: nothing more
  EXPECT_EQ(canvas->laser().sampleCount(), samples);
  release(at(1, {0.5, 0.05}));

  canvas->setNavigationMode(true);
  canvas->setDrawingTool(Tool::laser);
  // Set again after the tool choice, so that the stroke begins in navigation mode whatever that
  // choice did to it.
  canvas->setNavigationMode(true);
  canvas->beginDrawingAt(at(0, {0.5, 0.5}), 1, clock->now(), std::nullopt);
  EXPECT_EQ(canvas->laser().sampleCount(), 0u);
  canvas->setNavigationMode(false);
  canvas->beginDrawingAt({page0.x - 10, page0.y + 10}, 1, clock->now(), std::nullopt);  // outside every page
  EXPECT_EQ(canvas->laser().sampleCount(), 0u);

  editor::LaserSettings bad;
  bad.lifetime = 0.05;
  EXPECT_ERROR(canvas->laser().setSettings(bad), "Invalid laser settings");
  // Back to the defaults, so that the lifetime is valid again and the colour is what gets refused.
  bad = {};
  bad.green = 1.5;
  EXPECT_ERROR(canvas->laser().setSettings(bad), "Invalid laser color");
  canvas->beginDrawingAt(at(0, {0.5, 0.5}), 1, clock->now(), std::nullopt);
  canvas->laser().setSettings(canvas->laser().settings());  // the same value keeps the trail
  EXPECT_EQ(canvas->laser().sampleCount(), 1u);
}

// What leaves the place or the mark list behind ends the laser trail, and a jump or a tool request also ends a review
// Tape preview; choosing the laser again while idle keeps its trail.
TEST_F(LaserTest, ChangesOfPlaceFocusMarksOrToolEndTheTrailOrTheTapeReview) {
  // draw puts the laser back as the tool afterwards, so the presses below make a trail.
  draw(Tool::tape, 0, {{0.2, 0.8}, {0.6, 0.85}});
  const drawing::MarkId tape = canvas->drawingSnapshot().at(0).id;
  editor::LaserSettings settings;
  settings.tail = true;
  canvas->laser().setSettings(settings);
  struct Case {
    const char* name;
    std::function<void()> step;
    bool endsReview;
    bool endsTrail;
  };
  // The flags say what each step must end. Page 7 does not exist in the three-page document, yet
  // asking for it still ends both.
  const std::vector<Case> cases{
      {"page jump", [&] { canvas->goToPage(1); }, true, true},
      {"jump to no page", [&] { canvas->goToPage(7); }, true, true},
      {"wheel",
       [&] {
         // One notch of a common mouse wheel, which Qt reports as 120, turned towards the user.
         QWheelEvent wheel(QPointF(100, 100), canvas->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(canvas.get(), &wheel);
       },
       false, true},
      {"focus out", [&] { loseFocus(*canvas); }, false, true},
      {"replaced marks", [&] { canvas->replaceDrawings(canvas->drawingSnapshot()); }, true, true},
      {"same tool while idle", [&] { canvas->setDrawingTool(Tool::laser); }, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A page jump or the wheel moves the view, so it is brought back before the press; otherwise
    // the point on page 0 could lie outside the widget.
    canvas->scrollTo({0, 0});
    const Point p = at(0, {0.3, 0.4});
    press(p);
    move({p.x + 30, p.y});
    release({p.x + 30, p.y});
    ASSERT_GT(canvas->laser().sampleCount(), 0u);
    // Trail and review must both be up before the step, or the checks after it would prove
    // nothing.
    ASSERT_TRUE(canvas->reveal().previewReviewTape(tape, true));
    c.step();
    EXPECT_EQ(canvas->reveal().reviewTapeActive(), !c.endsReview);
    EXPECT_EQ(canvas->laser().sampleCount() == 0, c.endsTrail);
    // A trail that a step leaves alone must not count towards the next case.
    canvas->laser().clear();
  }
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
