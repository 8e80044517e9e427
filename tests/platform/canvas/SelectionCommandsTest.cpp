/*
 * Checks the canvas's selection and the commands that act on it: queries, hit testing, rotation,
 * styling, stacking, resizing, deleting and the handles painted around it. Marks are drawn first,
 * then selected by id, and results are read from the selection frame, the undo count and the
 * painted pixels. A refused command returns false and leaves its message in the drawing's error,
 * whereas bad arguments given to the selection itself are caught with EXPECT_ERROR. Indices follow
 * drawing order across pages, so an added draw call shifts those after it.
 */
#include <cmath>

#include "EditingFixture.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Mark;
using drawing::MarkId;
using drawing::Tool;

// A quarter turn in radians, pi / 2.
constexpr double kQuarter = 1.5707963267948966;

class SelectionCommandsTest : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    show();
    canvas->setDrawingTool(Tool::select);
  }
  void select(std::vector<MarkId> ids) { canvas->drawingSelection().selectDrawingIds(ids); }
  // The index must be below the number of marks; it is not checked.
  MarkId id(std::size_t i) const { return canvas->drawingSnapshot()[i].id; }
  // Returns the number of undo steps and undoes nothing; undoDrawing() on the canvas does that.
  std::uint64_t undo() const { return canvas->drawing().store().undoCount(); }
  SelectionCommands& commands() { return canvas->selectionCommands(); }
};

TEST_F(SelectionCommandsTest, QueriesAndChangesOfTheSelection) {
  CanvasSelection& selection = canvas->drawingSelection();
  // With nothing selected the queries answer with -1, an empty id, a zero width and a count of 0
  // instead of failing.
  EXPECT_EQ(selection.selectedDrawingIndex(), -1);
  EXPECT_EQ(selection.selectedDrawingId(), MarkId{});
  EXPECT_EQ(selection.selectedDrawingBounds().width, 0);
  EXPECT_EQ(selection.selectedDrawingStyle().count, 0u);
  // A dot of width 2 at zoom 1 is 8 view points wide.
  canvas->setZoomValue(1);
  draw(Tool::pen, 0, {{0.5, 0.5}});
  EXPECT_DOUBLE_EQ(selection.selectionRect(canvas->drawingSnapshot()[0]).width, 8);
  EXPECT_ERROR(selection.selectDrawingIds(std::vector<MarkId>{drawing::MarkId{}}),
               "Missing or duplicate selection identity");
  EXPECT_TRUE(selection.selectedDrawingIds().empty());
  select({id(0)});
  EXPECT_EQ(selection.selectedDrawingIndex(), 0);
  EXPECT_ERROR(selection.setSelectionMode(2), "Invalid selection mode");
  // Both ends of the range, 0 and pi, are allowed; 3.2 is just over pi.
  for (double ok : {0.0, 3.141592653589793}) selection.setRotationSnapIncrement(ok);
  for (double bad : {-0.1, 3.2, std::nan("")}) {
    EXPECT_ERROR(selection.setRotationSnapIncrement(bad), "Invalid rotation snap increment");
  }
  // The last accepted value survives the three refusals.
  EXPECT_EQ(selection.rotationSnapIncrement(), 3.141592653589793);
  // Tape lies over a stroke at the pointer: the Tape is hit.
  canvas->holds().setTapeHoldDuration(0);
  draw(Tool::pen, 1, {{0.2, 0.5}, {0.8, 0.5}});
  draw(Tool::tape, 1, {{0.5, 0.3}, {0.5, 0.7}});
  draw(Tool::pen, 1, {{0.3, 0.45}, {0.7, 0.55}});
  // The dot is mark 0, so the three marks crossing here are 1, 2 and 3. The Tape, 2, wins even
  // over stroke 3, which was drawn after it.
  EXPECT_EQ(selection.hitDrawingAt(at(1, {0.5, 0.5}), true), 2);
  EXPECT_EQ(selection.hitDrawingAt(at(1, {0.9, 0.9}), true), -1);
}

TEST_F(SelectionCommandsTest, RotationsStartFromTheRetainedFrame) {
  draw(Tool::rectangle, 0, {{0.3, 0.4}, {0.6, 0.5}});
  select({id(0)});
  EXPECT_TRUE(commands().rotateSelectedDrawings(kQuarter));
  // Copied by value, so the second rotation cannot change it before the two are compared.
  const drawing::SelectionFrame once = *canvas->drawingSelection().selectedDrawingFrame();
  EXPECT_TRUE(commands().rotateSelectedDrawings(kQuarter));
  const drawing::SelectionFrame twice = *canvas->drawingSelection().selectedDrawingFrame();
  // Two quarter turns about the frame's centre are a half turn: corner 0 lies where corner 2 was.
  EXPECT_NEAR(twice.corners[0].x, 0.6, 1e-9);
  EXPECT_NEAR(twice.corners[0].y, 0.5, 1e-9);
  EXPECT_NE(once.corners[0].x, twice.corners[0].x);
  // Grouping, restyling and restacking keep the turned frame; an undo drops it at the next publish.
  draw(Tool::pen, 0, {{0.1, 0.1}, {0.2, 0.2}});
  select({id(0)});
  // An angle of 0.3 leaves the frame tilted, so the corner compared below tells a kept frame from
  // an upright one.
  EXPECT_TRUE(commands().rotateSelectedDrawings(0.3));
  const drawing::SelectionFrame turned = *canvas->drawingSelection().selectedDrawingFrame();
  drawing::SelectionStyleChange red;
  red.color = std::array<double, 3>{1, 0, 0};
  EXPECT_TRUE(commands().applySelectedDrawingStyle(red));
  EXPECT_TRUE(commands().bringSelectedDrawingsToFront());
  const drawing::SelectionFrame kept = *canvas->drawingSelection().selectedDrawingFrame();
  // Compared exactly: the corner must be carried over as it is, not worked out again.
  EXPECT_EQ(kept.corners[1].x, turned.corners[1].x);
  EXPECT_FALSE(commands().applySelectedDrawingGroup(2));
  EXPECT_EQ(canvas->drawing().error(), std::optional<std::string>("Invalid grouping action"));
  // A rotation that leaves the page fails and changes nothing.
  draw(Tool::rectangle, 1, {{0.0, 0.1}, {1.0, 0.9}});
  select({id(2)});
  const std::uint64_t before = undo();
  EXPECT_FALSE(commands().rotateSelectedDrawings(kQuarter));
  EXPECT_EQ(canvas->drawing().error(), std::optional<std::string>("Rotated selection does not fit this page"));
  EXPECT_EQ(undo(), before);
}

TEST_F(SelectionCommandsTest, ResizeDeleteAndTheBusyRule) {
  draw(Tool::rectangle, 0, {{0.3, 0.4}, {0.6, 0.5}});
  select({id(0)});
  const std::optional<PageSize> size = canvas->drawingSelection().selectedShapeSize();
  ASSERT_TRUE(size);
  const std::uint64_t before = undo();
  // Resizing to the present size succeeds but records no undo step.
  EXPECT_TRUE(commands().resizeSelectedShape(*size));
  EXPECT_EQ(undo(), before);
  EXPECT_TRUE(commands().resizeSelectedShape({size->width / 2, size->height}));
  EXPECT_EQ(undo(), before + 1);
  EXPECT_NEAR(canvas->drawingSelection().selectedShapeSize()->width, size->width / 2, 1e-6);

  for (int k = 0; k < 5; ++k) drawWave(1, 0.2 + 0.1 * k);
  std::vector<MarkId> five;
  // Mark 0 is the rectangle, so the five waves are marks 1 to 5.
  for (std::size_t i = 1; i <= 5; ++i) five.push_back(id(i));
  select(five);
  // While a drag runs, every command but delete refuses with its message.
  const Point inside = at(1, {0.5, 0.4});
  press(inside);
  // The press alone is not yet a drag; the pointer has to move while it is down.
  move({inside.x + 5, inside.y});
  EXPECT_FALSE(commands().rotateSelectedDrawings(kQuarter));
  EXPECT_EQ(canvas->drawing().error(),
            std::optional<std::string>("Finish or cancel the current gesture before rotating"));
  EXPECT_FALSE(commands().groupSelectedDrawings());
  EXPECT_FALSE(commands().resizeSelectedShape({10, 10}));
  // Escape cancels the drag, and the release then ends the press. The waves are selected again so
  // that the Delete key has all five to act on.
  key(Qt::Key_Escape);
  release({inside.x + 5, inside.y});
  select(five);
  const std::uint64_t beforeDelete = undo();
  key(Qt::Key_Delete);
  EXPECT_EQ(canvas->drawingCount(), 1u);
  // Five marks go in one step, so a single undo brings all of them back: 1 + 5 = 6.
  EXPECT_EQ(undo(), beforeDelete + 1);
  EXPECT_TRUE(canvas->drawingSelection().selectedDrawingIds().empty());
  canvas->undoDrawing();
  EXPECT_EQ(canvas->drawingCount(), 6u);
  // The undo restores the old id at its old place in the order, not merely an equal mark.
  EXPECT_EQ(id(1), five[0]);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing

namespace tolvo_pdf::macos::testing {
namespace {

// Adds nothing to the fixture; the separate type gives the painting test a suite name of its own.
class ChromeTest : public SelectionCommandsTest {};

// Looks for one strongly blue pixel with little red in the 5 by 5 square around the point, which
// allows for rounding and smoothed edges. White fails because its red is 255. The point must lie
// at least 2 pixels inside the image, since pixel() needs valid coordinates.
bool accentAt(const QImage& image, QPoint p) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const QRgb c = image.pixel(p + QPoint(dx, dy));
      if (qBlue(c) > 180 && qRed(c) < 120) return true;
    }
  }
  return false;
}

TEST_F(ChromeTest, SelectionChromeShowsHandlesFramesAndTheLasso) {
  canvas->setZoomValue(1.5);
  // The page tiles must be in place before painting, or the pictures would show an unfinished
  // page.
  ASSERT_TRUE(waitForTiles(*canvas));
  draw(Tool::rectangle, 0, {{0.2, 0.2}, {0.5, 0.35}});
  drawWave(0, 0.6, 0.2, 0.7);
  drawWave(0, 0.7, 0.2, 0.7);
  CanvasSelection& selection = canvas->drawingSelection();
  select({id(0)});
  EXPECT_TRUE(commands().rotateSelectedDrawings(0.4));
  QImage shot = paintViewport(*canvas);
  saveScreenshot(shot, "chrome-rotated-frame");
  const std::optional<drawing::SelectionFrame> frame = selection.selectedDrawingFrame();
  ASSERT_TRUE(frame);
  // Frame corners are page fractions, so at() turns them into view points before widget() maps
  // them to pixels. The group handles below are view points already.
  EXPECT_TRUE(accentAt(shot, widget(at(0, frame->corners[0]))));

  select({id(1), id(2)});
  shot = paintViewport(*canvas);
  saveScreenshot(shot, "chrome-group");
  const std::vector<Point> handles = selection.groupHandles(selection.selectedDrawingSnapshot());
  ASSERT_EQ(handles.size(), 4u);
  for (Point h : handles) EXPECT_TRUE(accentAt(shot, widget(h)));

  // A rotation in progress and a lasso in progress.
  const std::vector<drawing::Mark> group = selection.selectedDrawingSnapshot();
  const Point knob = *selection.rotationHandle(group);
  press(knob);
  move({knob.x + 60, knob.y + 20});
  // Painted before the release, while the rotation is still running.
  saveScreenshot(paintViewport(*canvas), "chrome-rotating");
  release({knob.x + 60, knob.y + 20});
  selection.setSelectionMode(static_cast<std::int32_t>(SelectionMode::lasso));
  press(at(1, {0.2, 0.2}));
  for (int i = 1; i <= 30; ++i) {
    // The angle ends at 5.5, short of a full turn of about 6.28, so the lasso is still open when
    // it is painted.
    const double a = i / 30.0 * 5.5;
    // An ellipse around (0.45, 0.3). The 3.14 starts it on the left side: the first step gives
    // about (0.20, 0.27), close to the press at (0.2, 0.2).
    move(at(1, {0.45 + 0.25 * std::cos(a + 3.14), 0.3 + 0.15 * std::sin(a + 3.14)}));
  }
  saveScreenshot(paintViewport(*canvas), "chrome-lasso");
  key(Qt::Key_Escape);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
