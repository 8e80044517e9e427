/*
 * Drives the guarded canvas with synthetic mouse and key events, and checks the watermark by its
 * pixels and the opening preview by its geometry. The canvas tests share a fixture that loads a
 * one-page PDF and starts with the pen; they then change the block, the tool or the copy policy
 * and read the effect back from the drawing count, the event's acceptance or the guard's answers.
 * The view tests build their widget on the stack and size it by hand.
 */
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>
#include <memory>

#include "core/pdf/Document.h"
#include "platform/plugin/editor/view/EditorViews.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "tests/platform/plugin/editor/EditorWidgetsFixture.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos::testing {
namespace {

class GuardedCanvas : public EditorWidgetsTest {
 protected:
  void SetUp() override {
    canvas->resize(400, 500);
    tolvo_pdf::testing::PageSpec page;
    page.width = 300;
    page.height = 400;
    auto document = std::make_shared<Document>(tolvo_pdf::testing::simpleDocument({page}), "");
    canvas->showDocument(document, {document->pageSize(0)});
    // The pen is what turns the drag in stroke() into a drawing, so a test that switches tools
    // must draw first.
    canvas->setDrawingTool(drawing::Tool::pen);
  }
  // Sends one whole drag, which adds exactly one drawing when input is allowed; its points lie
  // well inside the 400 by 500 canvas.
  void stroke() {
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(canvas.get(), QPoint(150, 140));
    QTest::mouseMove(canvas.get(), QPoint(200, 180));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, QPoint(200, 180));
  }

  // Declared before the canvas because the canvas is built from it; members are destroyed in
  // reverse order, so the canvas also goes first.
  std::shared_ptr<SerialQueue> worker = SerialQueue::create("guarded.test");
  std::unique_ptr<TPGuardedCanvas> canvas = std::make_unique<TPGuardedCanvas>(worker);
};

TEST_F(GuardedCanvas, BlockedInputAndHistoryDoNothing) {
  canvas->setInteractionBlocked(true);
  EXPECT_FALSE(canvas->switches().noteEditingEnabled);
  stroke();
  EXPECT_EQ(canvas->drawingCount(), 0u);

  canvas->setInteractionBlocked(false);
  EXPECT_TRUE(canvas->switches().noteEditingEnabled);
  stroke();
  ASSERT_EQ(canvas->drawingCount(), 1u);
  // One drawing now exists, so an undo that slipped past the block would show as a count of 0.
  canvas->setInteractionBlocked(true);
  canvas->undoDrawing();
  EXPECT_EQ(canvas->drawingCount(), 1u);
  canvas->setInteractionBlocked(false);
  canvas->undoDrawing();
  EXPECT_EQ(canvas->drawingCount(), 0u);
}

// A blocked canvas keeps the focus but takes no key: the window's shortcuts stay the window's, and a key it does
// not take goes on to the scroll view around it.
TEST_F(GuardedCanvas, ABlockedCanvasTakesNoKey) {
  canvas->setDrawingTool(drawing::Tool::select);
  canvas->setInteractionBlocked(true);
  for (QEvent::Type type : {QEvent::ShortcutOverride, QEvent::KeyPress}) {
    QKeyEvent key(type, Qt::Key_O, Qt::ControlModifier);
    // A new QKeyEvent starts out accepted. Cleared here, the flag can be set at the end only if
    // something took the key.
    key.ignore();
    QApplication::sendEvent(canvas.get(), &key);
    EXPECT_FALSE(key.isAccepted()) << type;
  }
}

TEST_F(GuardedCanvas, TheWorkspaceShortcutSeesKeysFirst) {
  int offered = 0;
  canvas->setWorkspaceShortcut([&](const QKeyEvent& event) {
    ++offered;
    return event.key() == Qt::Key_Escape;
  });
  canvas->setDrawingTool(drawing::Tool::select);
  QTest::keyClick(canvas.get(), Qt::Key_Escape);
  // A key click is a press and a release, yet the handler is asked once.
  EXPECT_EQ(offered, 1);
  canvas->setInteractionBlocked(true);
  QTest::keyClick(canvas.get(), Qt::Key_Escape);
  EXPECT_EQ(offered, 1);  // a blocked canvas offers nothing
}

TEST_F(GuardedCanvas, CopyOfPdfTextFollowsTheHostPolicy) {
  canvas->setDrawingTool(drawing::Tool::none);
  EXPECT_FALSE(canvas->copyForbidden());
  canvas->setBlocksSourceTextCopyOnEntry(true);
  EXPECT_TRUE(canvas->copyForbidden());
  // The policy is still on; the tool alone lifts the ban.
  canvas->setDrawingTool(drawing::Tool::select);  // drawings are copied normally
  EXPECT_FALSE(canvas->copyForbidden());
}

// The edit menu asks the same guard: nothing while blocked, no copy of selected PDF text against the policy.
TEST_F(GuardedCanvas, MenuItemsFollowTheGuard) {
  // Gives undo something to act on, while the pen from SetUp is still chosen.
  stroke();
  PdfTextLinks links;
  // With a selection reported, the policy is the only thing that changes between the two copy
  // checks.
  links.hasSelection = [] { return true; };
  canvas->setPdfTextLinks(links);
  canvas->setDrawingTool(drawing::Tool::none);
  EXPECT_TRUE(canvas->validateMenuItem(EditMenuAction::copy));
  EXPECT_TRUE(canvas->validateMenuItem(EditMenuAction::undo));
  canvas->setBlocksSourceTextCopy(true);
  EXPECT_FALSE(canvas->validateMenuItem(EditMenuAction::copy));
  EXPECT_TRUE(canvas->validateMenuItem(EditMenuAction::undo));
  canvas->setBlocksSourceTextCopy(false);
  canvas->setInteractionBlocked(true);
  for (EditMenuAction action : {EditMenuAction::copy, EditMenuAction::undo, EditMenuAction::other}) {
    EXPECT_FALSE(canvas->validateMenuItem(action)) << static_cast<int>(action);
  }
}

QImage render(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels, and inked() counts whatever is not opaque white.
  image.fill(Qt::white);
  widget.render(&image);
  return image;
}

// QRect's bottom() and right() are inclusive, hence the <= in both loops. The area is clipped to
// the image first, so one wholly outside reports no ink.
bool inked(const QImage& image, QRect area) {
  area = area.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixel(x, y) != qRgb(255, 255, 255)) return true;
    }
  }
  return false;
}

TEST_F(EditorWidgetsTest, WatermarkGridStartsAtItsFirstPlace) {
  TPWatermarkView watermark;
  watermark.resize(500, 400);
  // It also shows that the widget paints no background, which the blank areas checked below depend
  // on.
  EXPECT_FALSE(inked(render(watermark), QRect(0, 0, 500, 400)));  // no label, nothing drawn
  watermark.setLabel("reader@example.org");
  QImage image = render(watermark);
  EXPECT_TRUE(inked(image, QRect(60, 90, 200, 90)));
  // One row (170) and one column (70): nothing left of the column or far below the row.
  EXPECT_FALSE(inked(image, QRect(0, 0, 60, 400)));
  EXPECT_FALSE(inked(image, QRect(0, 200, 500, 200)));
}

TEST_F(EditorWidgetsTest, OpeningPreviewFitsAndCentresItsPage) {
  TPDesktopOpeningPreview preview;
  auto page = std::make_shared<drawing::CatalogPage>();
  page->size = {612, 792};
  preview.content().page = page;
  preview.resize(800, 600);
  preview.layoutContent();
  const QRect frame = preview.content().geometry();
  // The tighter scale wins: 600 / 792 = 0.758 against 800 / 612 = 1.307. The height fills the
  // view, the width becomes 612 * 0.758 = 463.6, and 168.2 is left on each side. Widget geometry
  // is in whole pixels, hence the tolerance of 1.
  EXPECT_EQ(frame.height(), 600);
  EXPECT_NEAR(frame.width(), 463.6, 1);
  EXPECT_NEAR(frame.x(), (800 - 463.6) / 2, 1);

  // The preview shares this page object, so the change needs only a new layout to show.
  page->rotation = 1;  // turned: the page's height is its shown width
  preview.layoutContent();
  // Turned, the page is 792 by 612 and height still limits it: 600 / 612 = 0.980 gives a width of
  // about 776.5, within the 800 available.
  EXPECT_NEAR(preview.content().geometry().width(), 792.0 * 600 / 612, 1);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
