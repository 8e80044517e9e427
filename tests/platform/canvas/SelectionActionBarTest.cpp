/*
 * Drives the row of selection buttons through a live canvas and checks which layouts it accepts,
 * which buttons it shows and enables for a selection, where it sits and what its More menu offers.
 * The tests draw or insert marks, select them or click a button, and then read the outcome back
 * from the bar's widgets and from the canvas's marks. The bar is switched on in the fixture's
 * set-up. Within a test the steps build on each other: marks, selection and lock state carry over,
 * so moving a step changes what the later ones see.
 */
#include <QAction>
#include <cmath>

#include "ObjectsFixture.h"
#include "platform/canvas/actions/SelectionActionBar.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Mark;
using drawing::MarkId;
using drawing::Tool;

class SelectionActionBarTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    canvas->show();
    canvas->setShowsSelectionActions(true);
  }
  SelectionActionBar& bar() { return canvas->selectionActions(); }
  /// The titles of the shown buttons, left to right.
  std::vector<std::string> shown() {
    std::vector<std::pair<int, std::string>> buttons;
    for (int value = 0; value < kSelectionActionCount; ++value) {
      QToolButton* button = bar().button(static_cast<SelectionAction>(value));
      // An action may have no button, hence the null check. isHidden() reports the button's own
      // state and not that of its parents, so a hidden bar does not by itself empty this list.
      if (button && !button->isHidden()) buttons.emplace_back(button->x(), button->toolTip().toStdString());
    }
    // Pairs sort by x first, which turns the order of the enum values into the order on screen.
    std::sort(buttons.begin(), buttons.end());
    std::vector<std::string> titles;
    for (auto& [x, title] : buttons) titles.push_back(title);
    return titles;
  }
  // Only for actions that have a button: the pointer is used without the null check that shown()
  // makes.
  bool enabled(SelectionAction action) { return bar().button(action)->isEnabled(); }
  static std::vector<QString> titles(const QMenu& menu) {
    std::vector<QString> out;
    for (const QAction* action : menu.actions()) {
      // Separators are left out, so the expected lists hold just the entries a user can pick.
      if (!action->isSeparator()) out.push_back(action->text());
    }
    return out;
  }
};

// Covers refusals first and an accepted layout last, because the refusals are judged by the bar
// still having its initial order.
TEST_F(SelectionActionBarTest, AConfigurationIsCheckedBeforeItChanges) {
  SelectionActionsConfiguration eleven;
  SelectionActionsConfiguration small, large, round, square, nan, unknown, twice;
  // These five get a valid one-button order, so that the number set below is the only thing that
  // can be refused.
  small.order = large.order = round.order = square.order = nan.order = {SelectionAction::copy};
  // The sizes and radii lie just past a limit: 27.9 and 20.1 fail here, while 28 and 20 pass
  // further down. NaN needs its own case because comparisons such as less-than and greater-than
  // are false for it.
  small.buttonSize = 27.9;
  large.buttonSize = 56.1;
  nan.buttonSize = std::nan("");
  round.cornerRadius = 20.1;
  square.cornerRadius = -0.1;
  // A cast can produce a value that names no action, and a repeated action is refused with the
  // same message.
  unknown.order = {SelectionAction::copy, static_cast<SelectionAction>(11)};
  twice.order = {SelectionAction::copy, SelectionAction::copy};
  for (const SelectionActionsConfiguration* layout : {&eleven, &small, &large, &nan, &round, &square}) {
    EXPECT_ERROR(bar().setConfiguration(*layout), "Invalid selection action layout");
  }
  for (const SelectionActionsConfiguration* order : {&unknown, &twice}) {
    EXPECT_ERROR(bar().setConfiguration(*order), "Invalid selection action order");
  }
  // The refused orders set above have one or two entries, so a count of 11 shows that none of them
  // was taken over.
  EXPECT_EQ(bar().configuration().order.size(), 11u);
  SelectionActionsConfiguration two;
  // Delete comes before Copy here, the reverse of the default row, which shows that the configured
  // order decides the layout.
  two.order = {SelectionAction::remove, SelectionAction::copy};
  two.buttonSize = 28;
  two.cornerRadius = 20;
  bar().setConfiguration(two);
  insertImage();
  EXPECT_EQ(shown(), (std::vector<std::string>{"Delete", "Copy"}));
  // Two buttons of 28 points fill the bar exactly, 2 * 28 = 56, with no gap or margin between
  // them.
  EXPECT_EQ(bar().bar()->width(), 56);
}

TEST_F(SelectionActionBarTest, ButtonsFollowTheSelection) {
  // Inserting a picture also selects it: the bar is up without a call to select().
  const MarkId image = insertImage();
  ASSERT_NE(bar().bar(), nullptr);
  EXPECT_FALSE(bar().bar()->isHidden());
  EXPECT_EQ(shown(), (std::vector<std::string>{"Crop image", "Duplicate", "Cut", "Copy", "Lock image", "Move forward",
                                               "Move backward", "Delete", "More selection actions"}));
  // Nine buttons share the width, 324 / 9 = 36 points each.
  EXPECT_EQ(bar().bar()->size(), QSize(324, 40));
  EXPECT_EQ(bar().bar()->accessibleName(), "Selection actions");
  screenshot("selection-action-bar-image");

  // A click on Lock locks the picture: what would change it is disabled, copying stays.
  QTest::mouseClick(bar().button(SelectionAction::lock), Qt::LeftButton);
  EXPECT_TRUE(byId(image)->locked);
  EXPECT_EQ(bar().button(SelectionAction::lock)->toolTip(), "Unlock image");
  // The tint is kept as a dynamic property on the button and compared with the application
  // palette, so the check holds under any colour scheme.
  EXPECT_EQ(bar().button(SelectionAction::lock)->property("tint").value<QColor>(),
            QApplication::palette().color(QPalette::Highlight));
  for (SelectionAction off : {SelectionAction::cropImage, SelectionAction::cut, SelectionAction::moveForward,
                              SelectionAction::moveBackward, SelectionAction::remove}) {
    EXPECT_FALSE(enabled(off)) << static_cast<int>(off);
  }
  for (SelectionAction on : {SelectionAction::duplicate, SelectionAction::copy, SelectionAction::more}) {
    EXPECT_TRUE(enabled(on)) << static_cast<int>(on);
  }
  // The picture must be unlocked again first, since a locked one has its crop button disabled and
  // the next click would do nothing.
  QTest::mouseClick(bar().button(SelectionAction::lock), Qt::LeftButton);
  QTest::mouseClick(bar().button(SelectionAction::cropImage), Qt::LeftButton);
  EXPECT_TRUE(canvas->imageCropping());
  EXPECT_TRUE(bar().bar()->isHidden());
  canvas->cancelOperation();
  EXPECT_FALSE(canvas->imageCropping());

  // A sticky note shows its paper button and names its lock.
  drawing::StickyNoteData paper;
  paper.paper = {0, 24, 12, 0.5, {1, 1, 1}, {0.75, 0.8, 0.9}};
  paper.width = 120;
  paper.height = 90;
  // The new note replaces the picture as the selection and becomes the last mark in the snapshot,
  // which is why back() finds it below.
  ASSERT_TRUE(canvas->stickyNotes().insertStickyNote(paper, 1, {0.5, 0.5}));
  EXPECT_EQ(shown().front(), "Sticky paper");
  EXPECT_EQ(bar().button(SelectionAction::lock)->toolTip(), "Lock sticky note");
  QTest::mouseClick(bar().button(SelectionAction::lock), Qt::LeftButton);
  EXPECT_TRUE(canvas->drawingSnapshot().back().locked);
  EXPECT_EQ(bar().button(SelectionAction::lock)->toolTip(), "Unlock sticky note");
  EXPECT_FALSE(enabled(SelectionAction::stickyPaper));
  EXPECT_FALSE(enabled(SelectionAction::cut));

  // One polygon: Edit points, which turns into Done while its points are edited.
  draw(Tool::polygon, 2, {{0.3, 0.3}, {0.6, 0.6}});
  select({canvas->drawingSnapshot().back().id});
  // A polygon has no lock button, so the row is one shorter than the picture's.
  ASSERT_EQ(shown(), (std::vector<std::string>{"Edit points", "Duplicate", "Cut", "Copy", "Move forward",
                                               "Move backward", "Delete", "More selection actions"}));
  QTest::mouseClick(bar().button(SelectionAction::editPoints), Qt::LeftButton);
  EXPECT_TRUE(canvas->drawingSelection().editingPolygonVertices());
  // The same button object serves both states; only its title and symbol change.
  EXPECT_EQ(bar().button(SelectionAction::editPoints)->toolTip(), "Done editing points");
  EXPECT_EQ(bar().button(SelectionAction::editPoints)->property("symbol").toString(), "checkmark");
  EXPECT_NE(canvas->statusText().find(" · Edit points · Drag a circle · Done to resize or rotate"), std::string::npos);
  screenshot("selection-polygon-vertices");
  // Leaves point editing, so that the Delete click below acts on the polygon as a whole.
  QTest::mouseClick(bar().button(SelectionAction::editPoints), Qt::LeftButton);
  EXPECT_FALSE(canvas->drawingSelection().editingPolygonVertices());

  // Delete by click removes the selection as one undo step; then the bar hides.
  const std::size_t count = canvas->drawingCount();
  QTest::mouseClick(bar().button(SelectionAction::remove), Qt::LeftButton);
  EXPECT_EQ(canvas->drawingCount(), count - 1);
  EXPECT_TRUE(bar().bar()->isHidden());
  // Another tool hides it too.
  select({image});
  EXPECT_FALSE(bar().bar()->isHidden());
  canvas->setDrawingTool(Tool::pen);
  EXPECT_TRUE(bar().bar()->isHidden());
  // A review Tape preview clears the selection, and the bar goes with it.
  draw(Tool::tape, 0, {{0.1, 0.9}, {0.6, 0.9}});
  const MarkId tape = canvas->drawingSnapshot().back().id;
  // The bar needs the select tool, as the switch to the pen has just shown.
  canvas->setDrawingTool(Tool::select);
  select({image});
  // Without this the last check could pass simply because the bar had never come back.
  ASSERT_FALSE(bar().bar()->isHidden());
  ASSERT_TRUE(canvas->reveal().previewReviewTape(tape, true));
  EXPECT_TRUE(bar().bar()->isHidden());
}

TEST_F(SelectionActionBarTest, TheBarStaysInsideTheVisibleArea) {
  // Near the top of what is seen: below the selection instead of 24 points above it.
  draw(Tool::rectangle, 0, {{0.45, 0.001}, {0.55, 0.02}});
  select({id(0)});
  const viewer::Box s = canvas->drawingSelection().groupSelectionRect(canvas->drawingSnapshot());
  const Point origin = canvas->viewport().origin();
  // The selection box is in scrolled content coordinates, so the viewport origin is taken off.
  // With a box ending at 20 and an origin of 0 the bar lands at 20 + 16 = 36; it never goes above
  // 8. The tolerance of 1 covers whole-number widget positions.
  EXPECT_NEAR(bar().bar()->y(), std::max(s.y + s.height + 16 - origin.y, 8.0), 1);
  EXPECT_NEAR(bar().bar()->x() + bar().bar()->width() / 2.0, s.x + s.width / 2 - origin.x, 1);
  // Centred on a selection by the left edge, it keeps 8 points from it.
  draw(Tool::rectangle, 0, {{0.0, 0.5}, {0.02, 0.52}});
  select({id(1)});
  EXPECT_EQ(bar().bar()->x(), 8);
  // A view too short for the bar hides it.
  canvas->setTopOverlayInset(canvas->height() - 50);
  select({id(1)});
  EXPECT_TRUE(bar().bar()->isHidden());
}

TEST_F(SelectionActionBarTest, TheMoreMenuOffersWhatTheSelectionAllows) {
  draw(Tool::rectangle, 0, {{0.2, 0.2}, {0.3, 0.3}});
  draw(Tool::rectangle, 0, {{0.4, 0.4}, {0.5, 0.5}});
  select({id(0), id(1)});
  EXPECT_EQ(titles(*bar().buildMoreMenu()),
            (std::vector<QString>{"Rotate 90°", "Bring to Front", "Send to Back", "Opacity 25%", "Opacity 50%",
                                  "Opacity 75%", "Opacity 100%"}));
  const StrokeStyle before = mark(0).style;
  // Registered before the click, so that the handler is in place when the menu opens.
  whenMenuOpens([](QMenu& menu) { clickMenuItem(menu, "Opacity 50%"); });
  QTest::mouseClick(bar().button(SelectionAction::more), Qt::LeftButton);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(mark(i).style.opacity, 0.5);
    // Both rectangles were drawn alike, so the style of the first serves as the reference for
    // both; only the opacity may differ.
    EXPECT_EQ(mark(i).style.red, before.red);
    EXPECT_EQ(mark(i).style.width, before.width);
  }

  // One unlocked picture adds flips and crop reset; a locked one among others leaves nothing to offer.
  const MarkId image = insertImage();
  EXPECT_EQ(titles(*bar().buildMoreMenu()),
            (std::vector<QString>{"Rotate 90°", "Flip Vertically", "Flip Horizontally", "Reset crop", "Bring to Front",
                                  "Send to Back", "Opacity 25%", "Opacity 50%", "Opacity 75%", "Opacity 100%"}));
  // A flip is stored in the mark's points: corner 0 moves to the other side, so its x must change.
  const Point corner = byId(image)->points[0];
  whenMenuOpens([](QMenu& menu) { clickMenuItem(menu, "Flip Horizontally"); });
  QTest::mouseClick(bar().button(SelectionAction::more), Qt::LeftButton);
  EXPECT_NE(byId(image)->points[0].x, corner.x);
  canvas->images().toggleSelectedImageLock();
  select({id(0), image});
  EXPECT_TRUE(titles(*bar().buildMoreMenu()).empty());
  // Calls the command directly, as the empty menu has no entry to click. The lock is thus enforced
  // by the command as well as by the menu.
  bar().selectionMore(static_cast<std::int32_t>(SelectionMoreItem::bringToFront));
  EXPECT_EQ(error(), "Unlock the image before changing its layer");
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
