/*
 * Exercises inserted pictures, the crop view and sticky notes on a canvas, partly by direct calls
 * and partly by mouse, keys and menus. Results are read back from the marks, the selection, the
 * undo count and the last error text. Positions are fractions of the page, so the expected boxes
 * follow from sizes in points divided by 300 x 400. Several cases keep a crop handler or a menu
 * beyond the state it was made for and expect it to change nothing.
 */
#include <QAction>
#include <cmath>

#include "ObjectsFixture.h"
#include "platform/canvas/images/CanvasImages.h"
#include "platform/canvas/sticky/CanvasStickyNotes.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Mark;
using drawing::MarkId;
using drawing::Tool;

// The sample pages are 300 x 400 points: a picture is at most 180 points wide there and 240 high.
TEST_F(ObjectsTest, AnInsertedPictureKeepsItsAspectWithinTheLimitsAndThePage) {
  struct Case {
    std::uint32_t width, height;
    Point center;
    TextBox want;
  };
  // A 1000 x 500 picture is limited to 180 x 90 points, which is 0.6 x 0.225 of the page; centred,
  // it starts at 0.5 - 0.3 = 0.2 and 0.5 - 0.1125 = 0.3875. Around (0.99, 0.99) the same box would
  // leave the page, so it is moved back until it ends at 1.0. The 10 x 10 picture is scaled up to
  // 180 x 180.
  const std::vector<Case> cases = {
      {1000, 500, {0.5, 0.5}, {0.2, 0.3875, 0.8, 0.6125}},
      {100, 1000, {0.5, 0.5}, {0.46, 0.2, 0.54, 0.8}},  // 1800 points high: shrunk to 24 x 240
      {10, 10, {0.5, 0.5}, {0.2, 0.275, 0.8, 0.725}},   // never enlarged beyond the limits, but not shrunk
      {1000, 500, {0.99, 0.99}, {0.4, 0.775, 1.0, 1.0}},
      {1000, 500, {0, 0}, {0, 0, 0.6, 0.225}},
  };
  std::vector<Tool> told;
  canvas->callbacks().drawingToolActivated = [&](Tool tool) { told.push_back(tool); };
  for (const Case& c : cases) {
    // Inserting switches to the select tool, so the pen is set again each round to make that
    // switch observable.
    canvas->setDrawingTool(Tool::pen);
    const MarkId id = insertImage(c.width, c.height, c.center);
    const Mark m = *byId(id);
    EXPECT_NEAR(m.bounds.left, c.want.left, 1e-9);
    EXPECT_NEAR(m.bounds.top, c.want.top, 1e-9);
    EXPECT_NEAR(m.bounds.right, c.want.right, 1e-9);
    EXPECT_NEAR(m.bounds.bottom, c.want.bottom, 1e-9);
    // The points are the corners, clockwise from the top left: 1 is the top right and 3 the bottom
    // left.
    ASSERT_EQ(m.points.size(), 4u);
    EXPECT_NEAR(m.points[1].x, c.want.right, 1e-9);
    EXPECT_NEAR(m.points[3].y, c.want.bottom, 1e-9);
    EXPECT_EQ(canvas->drawing().tool(), Tool::select);
    EXPECT_EQ(canvas->selectionState().selection.ids(), std::set<MarkId>{id});
  }
  // One report per round, although each round also sets the pen: only one of the two tool changes
  // reaches the callback.
  EXPECT_EQ(told.size(), cases.size());

  const std::size_t count = canvas->drawingCount();
  const auto asset = testImage(10, 10);
  // NaN and 1.01 are not positions on a page. A page index of 3 and a missing asset share the
  // message about the gesture and the page.
  const std::vector<std::tuple<std::shared_ptr<const ImageAsset>, std::int64_t, Point, const char*>> refused = {
      {asset, 0, {std::nan(""), 0.5}, "Invalid image insertion center"},
      {asset, 0, {0.5, 1.01}, "Invalid image insertion center"},
      {asset, 3, {0.5, 0.5}, "Finish the current gesture and select a page before inserting an image"},
      {nullptr, 0, {0.5, 0.5}, "Finish the current gesture and select a page before inserting an image"},
  };
  for (const auto& [image, page, center, message] : refused) {
    EXPECT_FALSE(canvas->images().insertImageAsset(image, page, center));
    EXPECT_EQ(error(), message);
  }
  // A refused insertion must leave no mark behind.
  EXPECT_EQ(canvas->drawingCount(), count);
  canvas->closeDocument();
  EXPECT_FALSE(canvas->images().insertImageAsset(asset));
}

TEST_F(ObjectsTest, FlipsLocksAndCropsAreSingleUndoSteps) {
  CanvasImages& images = canvas->images();
  // Nothing has been inserted yet, so each command finds no image and answers with a message of
  // its own.
  EXPECT_FALSE(images.flipSelectedImage(drawing::ImageFlip::leftRight));
  EXPECT_EQ(error(), "Select one image to flip");
  images.applyImageCrop({0, 0, 0.5, 1});
  EXPECT_EQ(error(), "Select one image to crop");
  images.toggleSelectedImageLock();
  EXPECT_EQ(error(), "Select one image to lock or unlock");

  const MarkId id = insertImage();
  const Mark placed = *byId(id);
  // Counted after the insertion, so that only the flips below add to it.
  const std::uint64_t steps = canvas->drawing().store().undoCount();
  EXPECT_TRUE(images.flipSelectedImage(drawing::ImageFlip::leftRight));
  // A flip exchanges the corner points: the first corner takes the x of the second. Flipping again
  // restores the values exactly, so the comparison needs no tolerance. The two flips cancel out
  // but still make two undo steps.
  EXPECT_EQ(byId(id)->points[0].x, placed.points[1].x);
  EXPECT_TRUE(images.flipSelectedImage(drawing::ImageFlip::leftRight));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(byId(id)->points[i].x, placed.points[i].x);
  EXPECT_EQ(canvas->drawing().store().undoCount(), steps + 2);

  // A turned frame stays with the flipped picture.
  canvas->selectionCommands().rotateSelectedDrawings(0.4);
  const drawing::SelectionFrame turned = *canvas->drawingSelection().selectedDrawingFrame();
  EXPECT_TRUE(images.flipSelectedImage(drawing::ImageFlip::topBottom));
  const drawing::SelectionFrame kept = *canvas->drawingSelection().selectedDrawingFrame();
  // The flip changes the mark's points, yet the selection frame must keep its corners and their
  // order, or the handles would jump.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(kept.corners[i].x, turned.corners[i].x, 1e-12);

  images.toggleSelectedImageLock();
  EXPECT_TRUE(byId(id)->locked);
  // A locked image gets another message than a missing one, and unlocking is still possible.
  EXPECT_FALSE(images.flipSelectedImage(drawing::ImageFlip::leftRight));
  EXPECT_EQ(error(), "Select an unlocked image to flip");
  images.applyImageCrop({0.5, 0, 1, 1});
  EXPECT_EQ(error(), "Select an unlocked image to crop");
  images.toggleSelectedImageLock();
  EXPECT_FALSE(byId(id)->locked);
  // Left 0.6 lies beyond right 0.5, so the crop is refused and the stored one stays as it was.
  images.applyImageCrop({0.6, 0, 0.5, 1});
  EXPECT_NE(error(), "");
  EXPECT_EQ(byId(id)->imageCrop.left, 0);
  images.applyImageCrop({0.5, 0, 1, 1});
  EXPECT_EQ(error(), "");
  EXPECT_EQ(byId(id)->imageCrop.left, 0.5);
  // A default crop takes the place of the stored one and moves the left edge back to 0.
  images.applyImageCrop({});
  EXPECT_EQ(byId(id)->imageCrop.left, 0);
}

// Shows the canvas with its selection actions enabled, because the tests check when the action bar
// hides, and sends real events to the crop view. An image must be selected before `open` is
// called.
class CropViewTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    canvas->show();
    canvas->setShowsSelectionActions(true);
  }
  // The reference is good only while this crop is open; applying, cancelling or replacing the
  // marks ends it. A function that returns a value cannot use the ASSERT macros, hence EXPECT.
  ImageCropView& open() {
    canvas->images().beginSelectedImageCrop();
    EXPECT_TRUE(canvas->imageCropping());
    return *canvas->images().cropView();
  }
  // Mouse positions are whole pixels, so a dragged edge misses its target slightly. The tests
  // allow 0.01 for that.
  static QPoint point(Point p) {
    return QPoint(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
  }
  /// Drags a corner of the draft with real mouse events.
  static void dragCorner(ImageCropView& view, std::size_t corner, Point to) {
    QTest::mousePress(&view, Qt::LeftButton, {}, point(view.cropCorners()[corner]));
    // The move is built by hand to state that the left button is held. No button caused the event
    // itself, so its own button is NoButton.
    QMouseEvent move(QEvent::MouseMove, QPointF(point(to)), view.mapToGlobal(QPointF(point(to))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, point(to));
  }
  ImageCrop crop(MarkId id) const { return byId(id)->imageCrop; }
};

TEST_F(CropViewTest, DraftsAreDrivenByClicksAndCompose) {
  const MarkId id = insertImage(400, 200);
  ASSERT_NE(canvas->selectionActions().bar(), nullptr);
  EXPECT_FALSE(canvas->selectionActions().bar()->isHidden());
  ImageCropView& view = open();
  EXPECT_TRUE(canvas->hasActiveDrawing());
  EXPECT_TRUE(canvas->selectionActions().bar()->isHidden());
  // While a crop is open the canvas counts as busy, and inserting is refused.
  EXPECT_FALSE(canvas->images().insertImageAsset(testImage(8, 8), 0, {0.5, 0.5}));

  // Past the opposite corner the draft stops 0.02 short of it.
  dragCorner(view, 0, view.mapped(1.3, 1.3));
  EXPECT_NEAR(view.draft().left, 0.98, 1e-12);
  EXPECT_NEAR(view.draft().top, 0.98, 1e-12);
  // Back to the full picture, so that the next drag does not start from the 0.98 corner.
  view.resetCrop();
  dragCorner(view, 0, view.mapped(0.5, 0));
  EXPECT_NEAR(view.draft().left, 0.5, 0.01);
  saveScreenshot(canvas->grab().toImage(), "crop-view-draft");
  QTest::mouseClick(view.applyButton(), Qt::LeftButton);
  EXPECT_FALSE(canvas->imageCropping());
  EXPECT_NEAR(crop(id).left, 0.5, 0.01);
  EXPECT_FALSE(canvas->selectionActions().bar()->isHidden());

  // The second draft is a crop of what the first left visible: its left half is {0.5, 0.75} of the image.
  canvas->images().applyImageCrop({0.5, 0, 1, 1});
  // The direct call above sets fractions of the whole image and replaces the stored crop: left
  // becomes exactly 0.5, not 0.75.
  ImageCropView& second = open();
  // Corner 1 is the top right. Halfway across the visible part is 0.5 + 0.5 * 0.5 = 0.75 of the
  // image. The left edge is not dragged, so it is checked far more tightly than the right one.
  dragCorner(second, 1, second.mapped(0.5, 0));
  QTest::keyClick(&second, Qt::Key_Return);
  EXPECT_FALSE(canvas->imageCropping());
  EXPECT_NEAR(crop(id).left, 0.5, 1e-12);
  EXPECT_NEAR(crop(id).right, 0.75, 0.01);

  // Escape discards the draft.
  const ImageCrop before = crop(id);
  ImageCropView& third = open();
  dragCorner(third, 2, third.mapped(0.5, 0.5));
  QTest::keyClick(&third, Qt::Key_Escape);
  EXPECT_FALSE(canvas->imageCropping());
  EXPECT_EQ(crop(id).right, before.right);
  EXPECT_EQ(crop(id).bottom, before.bottom);
}

TEST_F(CropViewTest, AStaleCropChangesNothing) {
  // A centre at 0.95 puts the image at the foot of the page, where the bar has no room below it.
  const MarkId id = insertImage(400, 200, {0.5, 0.95});
  ImageCropView& view = open();
  // Under the image, and kept above the visible bottom.
  const QRect bar = view.actionBar()->geometry();
  // 52 is the bar's height of 40 plus a gap of 12 to the lower edge.
  EXPECT_EQ(bar.y(), canvas->height() - 52);
  double meanX = 0;
  for (const Point& corner : view.corners()) meanX += corner.x / 4;
  // The bar is centred under the mean of the four corners; 54 is half its width of 108.
  EXPECT_NEAR(bar.x(), meanX - 54, 1);
  EXPECT_EQ(bar.size(), QSize(108, 40));

  // The host replaces the marks while the crop is open: the view goes, and its late answer is ignored.
  const auto handler = view.finished;
  // The handler was copied out beforehand, because `view` must not be used once the marks are
  // replaced.
  canvas->replaceDrawings(canvas->drawingSnapshot());
  EXPECT_FALSE(canvas->imageCropping());
  handler(ImageCrop{0, 0, 0.5, 1});
  // The late answer asked for a right edge of 0.5; 1 means that it was dropped.
  EXPECT_EQ(crop(id).right, 1);
  // So is a crop begun in another document.
  select({id});
  ImageCropView& again = open();
  const auto late = again.finished;
  canvas->adoptDocumentSnapshot(document, pageSizes(*document));
  EXPECT_FALSE(canvas->imageCropping());
  late(ImageCrop{0, 0, 0.5, 1});
  EXPECT_EQ(crop(id).right, 1);
  // The draft commands do nothing without a view; with one, Cancel closes it.
  canvas->images().applyImageCropDraft();
  canvas->images().resetImageCropDraft();
  select({id});
  open();
  canvas->images().cancelImageCropDraft();
  EXPECT_FALSE(canvas->imageCropping());
  EXPECT_EQ(crop(id).right, 1);
}

// Adds a note builder and a reader for menu entries to the objects fixture.
class StickyTest : public ObjectsTest {
 protected:
  CanvasStickyNotes& sticky() { return canvas->stickyNotes(); }
  static drawing::StickyNoteData note(double width, double height) {
    drawing::StickyNoteData data;
    // The paper menu test depends on these values: they are what makes it tick Ruled and Yellow.
    data.paper = {1, 24, 12, 0.5, {1.0, 0.94, 0.65}, {0.75, 0.8, 0.9}};
    data.width = width;
    data.height = height;
    return data;
  }
  // Marks a checked entry with a trailing "*" and leaves separators out. Positions in
  // `menu.actions()` still count the separators, so they need not match positions in this list.
  static std::vector<QString> titles(const QMenu& menu) {
    std::vector<QString> out;
    for (const QAction* action : menu.actions()) {
      if (!action->isSeparator()) out.push_back(action->text() + (action->isChecked() ? "*" : ""));
    }
    return out;
  }
};

TEST_F(StickyTest, NotesKeepTheirSizeUnlessThePageIsTooSmall) {
  struct Case {
    double width, height;
    Point center;
    TextBox want;
  };
  // A 200 x 150 note exceeds 180 points in width, so it is scaled by 0.9 to 180 x 135, or 0.6 x
  // 0.3375 of the page. A 100 x 80 note fits and keeps its size, 1/3 x 0.2. Centred on the corner
  // (1, 1), it is moved back inside the page.
  const std::vector<Case> cases = {
      {200, 150, {0.5, 0.5}, {0.2, 0.33125, 0.8, 0.66875}},  // 0.9 of its size: 60 % of the page's width
      {100, 80, {0.5, 0.5}, {1.0 / 3, 0.4, 2.0 / 3, 0.6}},
      {600, 600, {0.5, 0.5}, {0.2, 0.275, 0.8, 0.725}},
      {100, 80, {1, 1}, {2.0 / 3, 0.8, 1, 1}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sticky().insertStickyNote(note(c.width, c.height), 0, c.center)) << error();
    // A new mark is appended, so the last one is the note. The reference is fetched anew each
    // round, because the next insertion changes the list.
    const Mark& m = canvas->drawing().store().marks().back();
    EXPECT_EQ(m.tool, Tool::stickyNote);
    EXPECT_NEAR(m.bounds.left, c.want.left, 1e-9);
    EXPECT_NEAR(m.bounds.top, c.want.top, 1e-9);
    EXPECT_NEAR(m.bounds.right, c.want.right, 1e-9);
    EXPECT_NEAR(m.bounds.bottom, c.want.bottom, 1e-9);
    // Only the box on the page is scaled; the note's data keeps the width it was given, 200 in the
    // first case.
    EXPECT_EQ(m.sticky->width, c.width);
    EXPECT_EQ(canvas->selectionState().selection.ids().size(), 1u);
  }
  const std::size_t count = canvas->drawingCount();
  EXPECT_FALSE(sticky().insertStickyNote(note(100, 80), 0, {0.5, -0.1}));
  EXPECT_EQ(error(), "Invalid sticky insertion center");
  EXPECT_FALSE(sticky().insertStickyNote(note(100, 80), 5, {0.5, 0.5}));
  EXPECT_EQ(error(), "Finish the current gesture and select a page before adding a sticky note");
  EXPECT_FALSE(sticky().insertStickyNote(note(10, 80), 0, {0.5, 0.5}));
  // Only the presence of a message is checked here, not its wording.
  EXPECT_NE(error(), "");
  EXPECT_EQ(canvas->drawingCount(), count);
}

// Inserted without a position, a note or picture lands whole in sight: on the current page where that page shows
// whole, else on the page that fills most of the view, never in the strip of the page above that the current-page
// line still falls on.
TEST_F(StickyTest, NotesAndPicturesWithoutAPositionLandWholeInSight) {
  const auto& pages = canvas->viewport().layout().pages;
  ASSERT_GE(pages.size(), 3u);
  // Turns the mark's page fractions into layout coordinates, page origin plus fraction times page
  // size, and tests all four sides against the visible area. That area is read on each call, since
  // every case scrolls.
  auto inView = [&](const Mark& m) {
    const viewer::Box& box = pages[static_cast<std::size_t>(m.page)];
    const viewer::Box seen = canvas->viewport().visible();
    return box.x + m.bounds.left * box.width >= seen.x && box.x + m.bounds.right * box.width <= seen.x + seen.width &&
           box.y + m.bounds.top * box.height >= seen.y && box.y + m.bounds.bottom * box.height <= seen.y + seen.height;
  };
  // Each case scrolls to `top` and names the page on which both marks must land. Where no centre
  // is given, the test asks only that they are wholly visible.
  const struct {
    const char* name;
    double top;  ///< of the view
    std::int32_t page;
    std::optional<Point> center;  ///< when it is the page's own middle
  } cases[] = {
      {"the first page whole", 0, 0, Point{0.5, 0.5}},
      {"a strip of the first page above the second", pages[0].y + pages[0].height - 100, 1, std::nullopt},
      {"the first page cut off at the top, and still most of the view", pages[0].y + 200, 0, std::nullopt},
      {"the second page half out at the top, the third below it", pages[1].y + pages[1].height / 2, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    canvas->scrollTo({0, c.top});
    ASSERT_TRUE(sticky().insertStickyNote(note(100, 80))) << error();
    ASSERT_TRUE(canvas->images().insertImageAsset(testImage(400, 200))) << error();
    const std::vector<Mark> marks = canvas->drawingSnapshot();
    // The note went in before the picture, so they are the last two marks. The references point
    // into the local copy `marks` and stay good for the round.
    const Mark& placedNote = marks[marks.size() - 2];
    const Mark& picture = marks.back();
    for (const Mark* m : {&placedNote, &picture}) {
      EXPECT_EQ(m->page, c.page);
      EXPECT_TRUE(inView(*m)) << m->bounds.top << " " << m->bounds.bottom;
      if (c.center) {
        EXPECT_NEAR((m->bounds.left + m->bounds.right) / 2, c.center->x, 1e-9);
        EXPECT_NEAR((m->bounds.top + m->bounds.bottom) / 2, c.center->y, 1e-9);
      }
    }
  }
}

TEST_F(StickyTest, ThePaperMenuIsDrivenByClicksAndAStaleOneChangesNothing) {
  canvas->show();
  canvas->setShowsSelectionActions(true);
  ASSERT_TRUE(sticky().insertStickyNote(note(200, 150), 0, {0.5, 0.5}));
  const MarkId id = canvas->drawingSnapshot().back().id;
  ASSERT_TRUE(sticky().selectedStickyPaper().has_value());

  // Built directly first, to compare its entries without opening it.
  std::unique_ptr<QMenu> menu = sticky().buildStickyPaperMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), "Sticky paper");
  EXPECT_EQ(titles(*menu), (std::vector<QString>{"Blank", "Ruled*", "Grid", "Dots", "Paper color"}));
  // The colours sit in a submenu of the last entry.
  QMenu* colors = menu->actions().back()->menu();
  ASSERT_NE(colors, nullptr);
  EXPECT_EQ(titles(*colors), (std::vector<QString>{"Yellow*", "Rose", "Blue", "Green", "Lavender", "White"}));
  // Ends this use of the menu before the button below opens one of its own.
  sticky().endStickyPaperMenu();

  // The Sticky paper button pops the menu up; a click on "Grid" changes the paper as one undo step.
  QToolButton* paperButton = canvas->selectionActions().button(SelectionAction::stickyPaper);
  ASSERT_NE(paperButton, nullptr);
  ASSERT_FALSE(paperButton->isHidden());
  const std::uint64_t steps = canvas->drawing().store().undoCount();
  // Registered before the click, because the menu has to open and be answered within it: the
  // result is checked right after the click returns.
  whenMenuOpens([](QMenu& shown) {
    saveScreenshot(shown.grab().toImage(), "sticky-paper-menu");
    clickMenuItem(shown, "Grid");
  });
  QTest::mouseClick(paperButton, Qt::LeftButton);
  EXPECT_EQ(byId(id)->sticky->paper.kind, 2);
  EXPECT_EQ(canvas->drawing().store().undoCount(), steps + 1);

  // The kind that carries the check mark stores nothing.
  const std::uint64_t revision = canvas->drawingRevision();
  menu = sticky().buildStickyPaperMenu();
  // Entry 2 is Grid, the kind chosen just before, so neither the revision nor the error text may
  // change.
  menu->actions()[2]->trigger();
  EXPECT_EQ(canvas->drawingRevision(), revision);
  EXPECT_EQ(error(), "");
  // A menu that outlived a change of the marks does nothing.
  sticky().toggleSelectedStickyLock();
  sticky().toggleSelectedStickyLock();
  // Two toggles leave the note unlocked as before, but they changed the marks after this menu was
  // built. Its Dots entry is therefore ignored and the paper stays at kind 2.
  menu->actions()[3]->trigger();
  EXPECT_EQ(byId(id)->sticky->paper.kind, 2);
  sticky().endStickyPaperMenu();

  // A colour's choice sets the background; a locked note keeps its paper.
  menu = sticky().buildStickyPaperMenu();
  // The third colour is Blue, whose red part is 0.8.
  menu->actions().back()->menu()->actions()[2]->trigger();
  EXPECT_EQ(byId(id)->sticky->paper.background.red, 0.8);
  sticky().toggleSelectedStickyLock();
  EXPECT_TRUE(byId(id)->locked);
  EXPECT_FALSE(sticky().applySelectedStickyPaper({}));
  EXPECT_EQ(error(), "Select an unlocked sticky note to change its paper");
  screenshot("sticky-note-selected");
}

TEST_F(StickyTest, LockingTakesOneNoteAndColoursAreChecked) {
  ASSERT_TRUE(sticky().insertStickyNote(note(200, 150), 0, {0.5, 0.5}));
  const MarkId id = canvas->drawingSnapshot().back().id;
  // A second mark, so that the selection below holds more than a single note.
  draw(Tool::pen, 0, {{0.05, 0.05}, {0.1, 0.1}});
  select({id, canvas->drawingSnapshot().back().id});
  sticky().toggleSelectedStickyLock();
  EXPECT_EQ(error(), "Select one sticky note to lock or unlock");
  EXPECT_FALSE(byId(id)->locked);
  EXPECT_FALSE(sticky().applySelectedStickyPaper({}));
  select({id});
  sticky().toggleSelectedStickyLock();
  EXPECT_TRUE(byId(id)->locked);

  // A colour without a name is shown in hex: 0.5 * 255 = 127.5 rounds to 128, which is 80.
  EXPECT_EQ(stickyPaperColorTitle({0.5, 0.5, 0.5}), "#808080");
  EXPECT_EQ(stickyPaperColorTitle({0.8, 0.9, 1.0}), "Blue");
  // 32 colours are the most accepted, and repeated ones are allowed.
  sticky().setStickyPaperColors(std::vector<PaperColor>(32, PaperColor{0.5, 0.5, 0.5}));
  EXPECT_EQ(sticky().stickyPaperColors().size(), 32u);
  EXPECT_ERROR(sticky().setStickyPaperColors(std::vector<PaperColor>(33)), "Too many sticky paper colors");
  EXPECT_ERROR(sticky().setStickyPaperColors({{1.0000001, 0, 0}}), "Invalid paper template");
  // Both refused lists must leave the earlier 32 colours in place.
  EXPECT_EQ(sticky().stickyPaperColors().size(), 32u);
  sticky().setStickyPaperColors({});
  std::unique_ptr<QMenu> menu = sticky().buildStickyPaperMenu();
  // Without colours the submenu entry is dropped, leaving the four paper kinds.
  EXPECT_EQ(menu->actions().size(), 4);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
