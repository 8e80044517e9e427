/*
 * Sends real mouse and key events to a canvas and checks what selecting, moving, rotating,
 * resizing and erasing leave behind. Most tests follow one path: draw marks, pick a tool, press,
 * move and release, then compare the drawing snapshot and the undo count with those from before. A
 * finished edit is expected to add a single undo step, while selecting, Escape and edits overtaken
 * by another change add none. Positions on a page are fractions that at() turns into view points,
 * and expected distances are worked out for a page of 300 by 400.
 */
#include <cmath>
#include <random>

#include "EditingFixture.h"
#include "core/drawing/DirectManipulation.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Mark;
using drawing::MarkId;
using drawing::Tool;

// Holds what a round trip through undo must bring back. Bounds and other fields of a mark are left
// out, so a difference in those goes unnoticed here.
struct MarkSummary {
  MarkId id;
  Tool tool;
  std::vector<Point> points;
};

std::vector<MarkSummary> summary(const std::vector<Mark>& marks) {
  std::vector<MarkSummary> out;
  for (const Mark& m : marks) out.push_back({m.id, m.tool, m.points});
  return out;
}

// Compares coordinates exactly, with no tolerance, and in order. Undo therefore has to restore the
// stored values: moving marks back by the opposite distance could leave rounding errors, and a
// changed stacking order fails as well.
bool same(const std::vector<MarkSummary>& a, const std::vector<MarkSummary>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].tool != b[i].tool || a[i].points.size() != b[i].points.size()) return false;
    for (std::size_t k = 0; k < a[i].points.size(); ++k) {
      if (a[i].points[k].x != b[i].points[k].x || a[i].points[k].y != b[i].points[k].y) return false;
    }
  }
  return true;
}

class EditGestureTest : public EditingTest {};

// Seeded random real events mixed with undo, tool changes and Escape: nothing escapes a handler, a finished
// gesture adds at most one undo step, a cancelled one none, and undoing everything gives back the start.
TEST_F(EditGestureTest, RandomRealEventsKeepTheHistoryWhole) {
  show(2);
  for (int k = 0; k < 6; ++k) drawWave(k % 2, 0.15 + 0.12 * k);
  draw(Tool::rectangle, 0, {{0.3, 0.7}, {0.6, 0.85}});
  canvas->drawingSelection().setRotationSnapIncrement(0.2617993877991494);
  const std::vector<MarkSummary> start = summary(canvas->drawingSnapshot());
  // The seven drawings made above are already on the history. The loop at the end stops at this
  // count, so that it takes back the random edits and not the drawings.
  const std::uint64_t startUndo = canvas->drawing().store().undoCount();

  // Select and eraser are listed twice to come up more often. With 100 rolls spread over 11
  // entries, select gets 19 of them, eraser 18 and each other tool 9.
  const Tool tools[] = {Tool::select,  Tool::eraser, Tool::pen,   Tool::rectangle, Tool::marker, Tool::tape,
                        Tool::polygon, Tool::line,   Tool::laser, Tool::select,    Tool::eraser};
  // The fixed seed repeats the same rounds with the same standard library. Every roll draws from
  // this one generator, so adding or removing a roll changes all rounds after it.
  std::mt19937 random(20260501);
  // Slightly wider than the page, so that some presses and moves fall just outside its edges.
  std::uniform_real_distribution<double> unit(-0.05, 1.05);
  std::uniform_int_distribution<int> roll(0, 99);
  int committed = 0;
  for (int round = 0; round < 160; ++round) {
    const int r = roll(random);
    // Out of 100 rolls, 8 change the tool, 6 undo and the remaining 86 play a whole gesture.
    if (r < 8) {
      canvas->setDrawingTool(tools[static_cast<std::size_t>(roll(random)) % std::size(tools)]);
      if (canvas->drawing().tool() == Tool::eraser)
        canvas->setEraserSettings({roll(random) % 2, 4.0 + roll(random) % 20});
      if (canvas->drawing().tool() == Tool::select) canvas->drawingSelection().setSelectionMode(roll(random) % 2);
      continue;
    }
    if (r < 14) {
      canvas->undoDrawing();
      continue;
    }
    const int page = roll(random) % 2;
    const std::uint64_t before = canvas->drawing().store().undoCount();
    const bool shift = roll(random) < 25;
    const bool escape = roll(random) < 20;
    std::vector<Point> path{at(page, {unit(random), unit(random)})};
    const int steps = 1 + roll(random) % 12;
    for (int s = 0; s < steps; ++s) path.push_back(at(page, {unit(random), unit(random)}));
    press(path.front(), shift);
    for (std::size_t i = 1; i < path.size(); ++i) {
      move(path[i], shift);
      // The middle index always falls after a move and before the release: a path of 2 points gets
      // Escape at index 1, one of 13 at index 6. The remaining moves and the release are still
      // sent, and they must not revive the cancelled gesture.
      if (escape && i == path.size() / 2) key(Qt::Key_Escape);
    }
    release(path.back(), shift);
    const std::uint64_t after = canvas->drawing().store().undoCount();
    if (escape) {
      EXPECT_EQ(after, before) << "round " << round;
    } else {
      // No step is fine as well, since a gesture may hit nothing or use a tool that stores
      // nothing.
      EXPECT_LE(after, before + 1) << "round " << round;
      committed += after == before + 1 ? 1 : 0;
    }
    EXPECT_FALSE(canvas->hasActiveDrawing()) << "round " << round;
  }
  // Without this the test could pass with gestures that never change anything.
  EXPECT_GT(committed, 20);
  while (canvas->drawing().store().undoCount() > startUndo) canvas->undoDrawing();
  EXPECT_TRUE(same(summary(canvas->drawingSnapshot()), start));
}

TEST_F(EditGestureTest, MovingAGroupOfFiveIsOneUndoStep) {
  show();
  for (int k = 0; k < 5; ++k) drawWave(0, 0.2 + 0.1 * k, 0.3, 0.6);
  const std::vector<MarkSummary> start = summary(canvas->drawingSnapshot());
  canvas->setDrawingTool(Tool::select);
  // A rectangle around all five selects them.
  drag({at(0, {0.1, 0.1}), at(0, {0.5, 0.5}), at(0, {0.9, 0.75})});
  ASSERT_EQ(canvas->drawingSelection().selectedDrawingIds().size(), 5u);
  // Five steps for the five waves; selecting them added none.
  EXPECT_EQ(canvas->drawing().store().undoCount(), 5u);
  // Dragging inside the group moves all of them.
  drag({at(0, {0.45, 0.4}), at(0, {0.5, 0.42}), at(0, {0.55, 0.45})});
  EXPECT_EQ(canvas->drawing().store().undoCount(), 6u);
  const std::vector<Mark> moved = canvas->drawingSnapshot();
  // The drag runs from x = 0.45 to 0.55, so each mark must shift by 0.1 of the width, whatever the
  // point in between. One view point is 1 / (zoom * 300) of a page 300 wide.
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_NEAR(moved[i].points[0].x - start[i].points[0].x, 0.1, 1 / (canvas->zoom() * 300));  // a pixel
  canvas->undoDrawing();
  EXPECT_TRUE(same(summary(canvas->drawingSnapshot()), start));
}

// A press inside the selection keeps it only where the selection has a frame or holds several drawings; inside one
// drawing without a frame (a drawn rectangle keeps two corners) the topmost drawing under the pointer is taken.
TEST_F(EditGestureTest, APressInsideASelectionMovesItOnlyWithAFrameOrSeveralDrawings) {
  show();
  draw(Tool::rectangle, 0, {{0.2, 0.2}, {0.7, 0.5}});
  drawWave(0, 0.35, 0.3, 0.6);
  const std::vector<Mark> marks = canvas->drawingSnapshot();
  ASSERT_EQ(marks[0].points.size(), 2u);
  canvas->setDrawingTool(Tool::select);
  // This point is on the rectangle's left edge at x = 0.2, away from the wave, so the click
  // selects the rectangle alone.
  press(at(0, {0.2, 0.45}));
  release(at(0, {0.2, 0.45}));
  ASSERT_EQ(canvas->drawingSelection().selectedDrawingIds(), std::vector<MarkId>{marks[0].id});
  // A point on the wave that is also within the selected rectangle, so both could claim the press.
  const Point onWave = at(0, marks[1].points[20]);
  drag({onWave, {onWave.x, onWave.y + 20}, {onWave.x, onWave.y + 40}});
  EXPECT_EQ(canvas->drawingSelection().selectedDrawingIds(), std::vector<MarkId>{marks[1].id});
  EXPECT_EQ(canvas->drawingSnapshot()[0].points[0].y, marks[0].points[0].y) << "the rectangle stays";
  // Both selected: the same press moves both.
  const std::vector<MarkId> both{marks[0].id, marks[1].id};
  canvas->drawingSelection().selectDrawingIds(both);
  // Off the rectangle's outline but within the area the two drawings cover together. With both
  // selected, that is enough to start a move.
  const Point inside = at(0, {0.45, 0.25});
  drag({inside, {inside.x, inside.y + 20}, {inside.x, inside.y + 40}});
  const std::vector<Mark> moved = canvas->drawingSnapshot();
  EXPECT_GT(moved[0].points[0].y, marks[0].points[0].y);
  EXPECT_EQ(canvas->drawingSelection().selectedDrawingIds().size(), 2u);
}

TEST_F(EditGestureTest, LassoShiftClickAndClicksSelect) {
  show();
  drawWave(0, 0.2, 0.3, 0.5);
  drawWave(0, 0.6, 0.3, 0.5);
  canvas->setDrawingTool(Tool::select);
  canvas->drawingSelection().setSelectionMode(static_cast<std::int32_t>(SelectionMode::lasso));
  // An ellipse around (0.4, 0.2) reaching from 0.2 to 0.6 across and from 0.1 to 0.3 down. It
  // encloses the first wave and stays clear of the second near 0.6. The last of the 41 points
  // falls on the first and closes the loop.
  std::vector<Point> loop;
  for (int i = 0; i <= 40; ++i) {
    const double a = i / 40.0 * 6.283185307179586;
    loop.push_back(at(0, {0.4 + 0.2 * std::cos(a), 0.2 + 0.1 * std::sin(a)}));
  }
  drag(loop);
  const std::vector<Mark> marks = canvas->drawingSnapshot();
  EXPECT_EQ(canvas->drawingSelection().selectedDrawingIds(), std::vector<MarkId>{marks[0].id});
  // Shift-click on the other stroke adds it; a second Shift-click removes it again.
  const Point other = at(0, marks[1].points[10]);
  press(other, true);
  release(other, true);
  EXPECT_EQ(canvas->drawingSelection().selectedDrawingIds().size(), 2u);
  press(other, true);
  release(other, true);
  EXPECT_EQ(canvas->drawingSelection().selectedDrawingIds().size(), 1u);
  // A rectangle drag of 2 x 50 view points is a click on empty space: it clears the selection.
  canvas->drawingSelection().setSelectionMode(static_cast<std::int32_t>(SelectionMode::rectangle));
  const Point empty = at(0, {0.8, 0.8});
  drag({empty, {empty.x + 1, empty.y + 25}, {empty.x + 2, empty.y + 50}});
  EXPECT_TRUE(canvas->drawingSelection().selectedDrawingIds().empty());
  // The two steps are the two waves: lasso, Shift-clicks and clearing are not edits and leave the
  // history alone.
  EXPECT_EQ(canvas->drawing().store().undoCount(), 2u);
}

TEST_F(EditGestureTest, RotatingByTheKnobSnapsWithShiftAndKeepsItsFrame) {
  show();
  draw(Tool::rectangle, 0, {{0.3, 0.4}, {0.7, 0.6}});
  canvas->setDrawingTool(Tool::select);
  CanvasSelection& selection = canvas->drawingSelection();
  selection.selectDrawingIds(std::vector<MarkId>{canvas->drawingSnapshot()[0].id});
  const std::vector<Mark> marks = selection.selectedDrawingSnapshot();
  const std::optional<Point> knob = selection.rotationHandle(marks);
  ASSERT_TRUE(knob);
  const viewer::Box rect = selection.groupSelectionRect(marks);
  const Point centre{rect.x + rect.width / 2, rect.y + rect.height / 2};
  // Turn the pointer by 22 degrees about the centre with Shift: the rotation snaps to 15.
  const double radius = centre.y - knob->y;
  // 22 degrees is just short of 22.5, the midpoint between 15 and 30, so it has to snap down to
  // 15.
  const double turn = 22 * 3.141592653589793 / 180;
  press(*knob, true);
  std::vector<Point> arc;
  for (int i = 1; i <= 11; ++i) {
    // Starts straight up, at minus a quarter turn, where the knob is, and goes on in steps of 2
    // degrees. Growing angles turn clockwise on screen because y points down.
    const double a = -3.141592653589793 / 2 + turn * i / 11;
    arc.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
  }
  for (const Point& p : arc) move(p, true);
  // The overlay exists while the rotation is under way, so it is read before the release and must
  // be gone after it.
  ASSERT_TRUE(selection.selectionRotationOverlay());
  EXPECT_NEAR(selection.selectionRotationOverlay()->radians, 15 * 3.141592653589793 / 180, 1e-6);
  release(arc.back(), true);
  EXPECT_FALSE(selection.selectionRotationOverlay());
  EXPECT_EQ(canvas->drawing().store().undoCount(), 2u);
  // The turned frame is kept for the next gesture.
  const std::optional<drawing::SelectionFrame> frame = selection.selectedDrawingFrame();
  ASSERT_TRUE(frame);
  // Corners are fractions of a page that is not square, so the horizontal part is scaled by 300 /
  // 400 to match the vertical one. Without that, a true 15 degrees would measure as about 11.4.
  // The sign is dropped, so this checks the size of the turn and not its direction.
  const double edge =
      std::atan2(frame->corners[1].y - frame->corners[0].y, (frame->corners[1].x - frame->corners[0].x) * 300 / 400);
  EXPECT_NEAR(std::abs(edge), 15 * 3.141592653589793 / 180, 1e-3);
}

TEST_F(EditGestureTest, ResizingAndLineEndsFollowTheirHandles) {
  show();
  draw(Tool::pen, 0, {{0.2, 0.5}, {0.4, 0.5}, {0.6, 0.5}});  // a horizontal stroke: zero height
  draw(Tool::line, 0, {{0.2, 0.8}, {0.6, 0.8}});
  canvas->setDrawingTool(Tool::select);
  CanvasSelection& selection = canvas->drawingSelection();
  const std::vector<Mark> marks = canvas->drawingSnapshot();

  selection.selectDrawingIds(std::vector<MarkId>{marks[0].id});
  std::vector<Point> handles = selection.editHandles(marks[0]);
  ASSERT_EQ(handles.size(), 4u);
  // Pulls one corner 30 to the right and 40 down. The width follows, but a stroke without height
  // has nothing to stretch, so the 40 must not give it any.
  drag({handles[2], {handles[2].x + 30, handles[2].y + 40}});
  Mark resized = canvas->drawingSnapshot()[0];
  EXPECT_EQ(resized.bounds.top, resized.bounds.bottom);  // zero height stays zero
  EXPECT_GT(resized.bounds.right, marks[0].bounds.right);

  // A line has no frame and two handles, its ends; its knob stands 24 points above it.
  selection.selectDrawingIds(std::vector<MarkId>{marks[1].id});
  EXPECT_FALSE(selection.selectedDrawingFrame());
  handles = selection.editHandles(marks[1]);
  ASSERT_EQ(handles.size(), 2u);
  const viewer::Box lineRect = selection.groupSelectionRect(std::vector<Mark>{marks[1]});
  const std::optional<Point> knob = selection.rotationHandle(std::vector<Mark>{marks[1]});
  ASSERT_TRUE(knob);
  EXPECT_DOUBLE_EQ(knob->y, lineRect.y - 24);
  EXPECT_FALSE(selection.baseFrameForSelection(std::vector<Mark>{marks[1]}));
  drag({handles[1], {handles[1].x, handles[1].y + 60}});
  const Mark line = canvas->drawingSnapshot()[1];
  // The 60 view points become a fraction of the height by dividing by the zoom and by 400: at zoom
  // 1 that is 0.15, taking the end from 0.8 to 0.95. The other end must not move at all.
  EXPECT_NEAR(line.points[1].y, 0.8 + 60 / canvas->zoom() / 400, 2e-3);
  EXPECT_DOUBLE_EQ(line.points[0].y, 0.8);
}

TEST_F(EditGestureTest, AChangeDuringADragFailsTheGestureAndStoresNothing) {
  show();
  drawWave(0, 0.3);
  drawWave(0, 0.6);
  canvas->setDrawingTool(Tool::select);
  const std::vector<Mark> marks = canvas->drawingSnapshot();
  canvas->drawingSelection().selectDrawingIds(std::vector<MarkId>{marks[0].id, marks[1].id});
  // Between the two waves, not on either: with several drawings selected, a press inside the group
  // is enough to drag it.
  const Point inside = at(0, {0.5, 0.45});
  press(inside);
  move({inside.x + 10, inside.y});
  // Another path changes the drawings meanwhile.
  canvas->undoDrawing();
  move({inside.x + 20, inside.y});
  release({inside.x + 20, inside.y});
  EXPECT_EQ(canvas->drawingCount(), 1u);
  EXPECT_FALSE(canvas->hasActiveDrawing());
  // The wave undone in the middle of the drag can still be redone, and the drag itself left no
  // step behind.
  EXPECT_EQ(canvas->drawing().store().redoCount(), 1u);

  // A single edit whose drawings changed fails at its release.
  canvas->setDrawingTool(Tool::select);
  const Mark first = canvas->drawingSnapshot()[0];
  const Point on = at(0, first.points[15]);
  press(on);
  move({on.x + 5, on.y + 5});
  // The real gesture is ended first and its state then filled in by hand, with a preview moved by
  // 0.01 and a revision one behind the current one. The release must notice the old revision and
  // drop the preview.
  canvas->editGesture().cancel();
  canvas->gestureState().editOriginal = first;
  canvas->gestureState().editPreview = drawing::translated(first, {0.01, 0});
  canvas->gestureState().revision = canvas->drawingRevision() - 1;
  release({on.x + 5, on.y + 5});
  EXPECT_EQ(canvas->drawing().error(), std::optional<std::string>("Drawings changed during edit"));
  EXPECT_EQ(canvas->drawingSnapshot()[0].points[0].x, first.points[0].x);
}

TEST_F(EditGestureTest, TheEraserTakesWholeDrawingsOrPartsOfInk) {
  show();
  drawWave(0, 0.3);
  drawWave(0, 0.6);
  canvas->setDrawingTool(Tool::eraser);
  // Whole mode: a click on a stroke erases it.
  const Point on = at(0, canvas->drawingSnapshot()[0].points[15]);
  press(on);
  release(on);
  EXPECT_EQ(canvas->drawingCount(), 1u);
  // Partial mode: a cut through the middle leaves two fragments, one undo step.
  canvas->setEraserSettings({EraserSettings::partialInk, 6});
  const Mark stroke = canvas->drawingSnapshot()[0];
  const Point middle = at(0, stroke.points[15]);
  // Crosses the wave from 30 points above its middle to 30 below, so that ink remains on both
  // sides of the cut.
  drag({{middle.x, middle.y - 30}, {middle.x, middle.y}, {middle.x, middle.y + 30}});
  const std::vector<Mark> after = canvas->drawingSnapshot();
  ASSERT_EQ(after.size(), 2u);
  // The first fragment keeps the id of the stroke and the second gets a new one.
  EXPECT_EQ(after[0].id, stroke.id);
  EXPECT_NE(after[1].id, stroke.id);
  canvas->undoDrawing();
  ASSERT_EQ(canvas->drawingCount(), 1u);
  // A single undo joins the fragments again, with the full number of points.
  EXPECT_EQ(canvas->drawingSnapshot()[0].points.size(), stroke.points.size());
  // Escape during an erase stores nothing.
  const std::uint64_t undo = canvas->drawing().store().undoCount();
  // The same cut as before, this time with Escape ahead of the release, so the stroke has to stay
  // whole.
  press({middle.x, middle.y - 30});
  move({middle.x, middle.y + 30});
  key(Qt::Key_Escape);
  release({middle.x, middle.y + 30});
  EXPECT_EQ(canvas->drawing().store().undoCount(), undo);
  EXPECT_EQ(canvas->drawingCount(), 1u);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
