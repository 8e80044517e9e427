/*
 * Drives copy, cut, paste and duplicate on a canvas, partly through the system clipboard with real
 * key presses and partly through an in-memory pasteboard whose contents and write results the test
 * sets. Drawings travel as an archive and land at once, while a picture is decoded in the
 * background and lands later, so the picture tests start a paste and then wait for the import flag
 * to clear. Failures are read from the error text, and the mark count, revision or undo count
 * shows whether anything changed.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "ObjectsFixture.h"
#include "core/drawing/SelectionTransform.h"
#include "platform/canvas/clipboard/CanvasClipboard.h"
#include "tests/support/PngChunks.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Mark;
using drawing::MarkId;
using drawing::Tool;

class ClipboardTest : public ObjectsTest {
 protected:
  CanvasClipboard& clipboard() { return canvas->clipboard(); }
  // Reads the length of the undo history; it does not undo anything.
  std::uint64_t undo() const { return canvas->drawing().store().undoCount(); }
};

TEST_F(ClipboardTest, DrawingsPasteBetweenTwoCanvases) {
  draw(Tool::rectangle, 0, {{0.2, 0.2}, {0.4, 0.3}});
  draw(Tool::pen, 0, {{0.3, 0.5}, {0.45, 0.62}, {0.6, 0.5}});
  select({id(0), id(1)});
  QTest::keyClick(canvas.get(), Qt::Key_C, Qt::ControlModifier);
  const QMimeData* contents = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(contents, nullptr);
  // The list must match exactly, so a copy of drawings offers its own format and no picture or
  // text beside it.
  EXPECT_EQ(contents->formats(), QStringList{"tolvo-pdf.drawings.v1"});

  auto other = std::make_unique<RecordingCanvas>(worker);
  other->resize(600, 800);
  auto otherDocument = sampleDocument(2);
  other->showDocument(otherDocument, pageSizes(*otherDocument));
  ASSERT_TRUE(waitForTiles(*other));
  other->setDrawingTool(Tool::pen);
  std::vector<Tool> told;
  other->callbacks().drawingToolActivated = [&](Tool tool) { told.push_back(tool); };
  // Taken before the key press, so that the expected page and centre come from the view as it was
  // when the paste began.
  const std::optional<PageTarget> target = insertionTarget(other->viewport(), other->currentPage());
  ASSERT_TRUE(target.has_value());
  QTest::keyClick(other.get(), Qt::Key_V, Qt::ControlModifier);

  const std::vector<Mark> source = canvas->drawingSnapshot();
  const std::vector<Mark> pasted = other->drawingSnapshot();
  ASSERT_EQ(pasted.size(), 2u) << other->drawing().error().value_or("");
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(pasted[i].tool, source[i].tool);
    // Pasted marks get fresh ids, even on a canvas where the source ids are not in use by the
    // first canvas's marks.
    EXPECT_NE(pasted[i].id, source[i].id);
    EXPECT_EQ(pasted[i].page, target->page);
  }
  // The same arrangement, at the same size, around the middle of what is seen of the page.
  EXPECT_NEAR(pasted[1].bounds.left - pasted[0].bounds.left, source[1].bounds.left - source[0].bounds.left, 1e-9);
  EXPECT_NEAR(pasted[1].bounds.top - pasted[0].bounds.top, source[1].bounds.top - source[0].bounds.top, 1e-9);
  // The centre is that of both marks' common bounds. Neither mark needs to be centred by itself,
  // which is why the offsets between them are compared separately above.
  const TextBox together = drawing::selectionBounds(pasted);
  EXPECT_NEAR((together.left + together.right) / 2, target->center.x, 1e-9);
  EXPECT_NEAR((together.top + together.bottom) / 2, target->center.y, 1e-9);
  EXPECT_EQ(other->drawing().tool(), Tool::select);
  // The pen was chosen before the callback was set, so the list holds just the switch the paste
  // makes, and that switch is reported once.
  EXPECT_EQ(told, std::vector<Tool>{Tool::select});
  EXPECT_EQ(other->selectionState().selection.ids().size(), 2u);
  // Two marks arrive but one undo takes both away again.
  EXPECT_EQ(other->drawing().store().undoCount(), 1u);
  saveScreenshot(paintViewport(*other), "clipboard-pasted-on-second-canvas");
}

TEST_F(ClipboardTest, CopyAndCutChangeNothingWhenTheyCannotRun) {
  MemoryPasteboard board;
  // No drawings selected and no PDF text: the pasteboard is left alone; with PDF text, the text is copied.
  clipboard().copy(board);
  EXPECT_EQ(board.changes, 0u);
  PdfTextLinks links;
  links.selectedText = [] { return std::optional<std::string>("Selected words"); };
  canvas->setPdfTextLinks(links);
  clipboard().copy(board);
  EXPECT_EQ(board.text, "Selected words");

  draw(Tool::rectangle, 0, {{0.2, 0.2}, {0.4, 0.3}});
  select({id(0)});
  // A refused write and a failed one both return false, but they differ for the user: refused
  // stays silent, failed leaves a message that also shows in the status text.
  board.nextWrite = Pasteboard::WriteResult::refused;
  const std::uint64_t before = board.changes;
  EXPECT_FALSE(clipboard().copyDrawingsToPasteboard(board));
  EXPECT_EQ(error(), "");
  EXPECT_EQ(board.changes, before);
  board.nextWrite = Pasteboard::WriteResult::failed;
  EXPECT_FALSE(clipboard().copyDrawingsToPasteboard(board));
  EXPECT_EQ(error(), "Could not copy drawings");
  EXPECT_NE(canvas->statusText().find("Could not copy drawings"), std::string::npos);

  // A locked picture in the selection: cut copies nothing and removes nothing.
  board.nextWrite = Pasteboard::WriteResult::written;
  const MarkId image = insertImage();
  canvas->images().toggleSelectedImageLock();
  select({id(0), image});
  const std::uint64_t changes = board.changes;
  // One locked mark blocks the whole cut. The unlocked rectangle is neither copied nor removed, so
  // the count stays at two.
  clipboard().cut(board);
  EXPECT_EQ(board.changes, changes);
  EXPECT_EQ(canvas->drawingCount(), 2u);

  // Unlocked, the cut copies and then removes, as one more undo step.
  select({image});
  canvas->images().toggleSelectedImageLock();
  // Read after the unlock, so that a step the toggle may add is not taken for one of the cut's.
  const std::uint64_t steps = undo();
  clipboard().cut(board);
  EXPECT_TRUE(board.offers(TolvoPDFDrawingPasteboardType));
  EXPECT_EQ(canvas->drawingCount(), 1u);
  EXPECT_EQ(undo(), steps + 1);

  // In the middle of a stroke nothing is copied.
  canvas->setDrawingTool(Tool::pen);
  // The stroke is begun and left open on purpose: the gesture has to be active when the data is
  // asked for.
  canvas->beginDrawingAt(at(1, {0.5, 0.5}), 1, clock->now(), std::nullopt);
  EXPECT_FALSE(clipboard().selectedDrawingData().has_value());
  EXPECT_EQ(error(), "Finish the current gesture before copying");
}

TEST_F(ClipboardTest, APasteIsCheckedBeforeAnythingChanges) {
  draw(Tool::rectangle, 0, {{0.2, 0.2}, {0.4, 0.3}});
  select({id(0)});
  const std::optional<Bytes> archive = clipboard().selectedDrawingData();
  ASSERT_TRUE(archive.has_value());
  // A successful paste switches to the select tool, so starting from the pen lets the loop below
  // see that a rejected paste leaves the tool alone.
  canvas->setDrawingTool(Tool::pen);
  struct Case {
    std::optional<Bytes> data;
    std::int64_t page;
    Point center;
    const char* message;
  };
  // Each row breaks one condition. Missing data and data one byte over the limit share a message;
  // 64 filler bytes pass the size check but are no archive; the last three use the good archive
  // with a page or a centre that does not exist. Centres are page fractions, so x = 1.5 lies off
  // the page.
  const std::vector<Case> cases = {
      {std::nullopt, 0, {0.5, 0.5}, "Invalid drawing clipboard size"},
      {Bytes(kMaxDrawingPasteBytes + 1), 0, {0.5, 0.5}, "Invalid drawing clipboard size"},
      {Bytes(64, 7), 0, {0.5, 0.5}, "Unsupported drawing clipboard"},
      {archive, 3, {0.5, 0.5}, "No page to paste into"},
      {archive, -1, {0.5, 0.5}, "No page to paste into"},
      {archive, 0, {1.5, 0.5}, "Invalid paste destination"},
  };
  // The revision is compared as well as the count, because a mark could be altered without the
  // count moving.
  const std::uint64_t revision = canvas->drawingRevision();
  for (const Case& c : cases) {
    EXPECT_FALSE(clipboard().pasteDrawingData(c.data, c.page, c.center));
    EXPECT_EQ(error(), c.message);
    EXPECT_EQ(canvas->drawingCount(), 1u);
    EXPECT_EQ(canvas->drawingRevision(), revision);
    EXPECT_EQ(canvas->drawing().tool(), Tool::pen);
  }
  // Archive, page and centre are all good here, which leaves the open stroke as the reason for the
  // refusal.
  canvas->beginDrawingAt(at(1, {0.5, 0.5}), 1, clock->now(), std::nullopt);
  EXPECT_FALSE(clipboard().pasteDrawingData(archive, 0, {0.5, 0.5}));
  EXPECT_EQ(error(), "Finish or cancel the current gesture before pasting");
  canvas->cancelDrawing();

  // Drawings come before a picture on the same pasteboard; no decode starts.
  MemoryPasteboard board;
  board.items[std::string(TolvoPDFDrawingPasteboardType)] = *archive;
  board.items[std::string(kPngPasteboardType)] = quadrantPng(16, 16);
  EXPECT_TRUE(clipboard().pasteFromPasteboard(board));
  EXPECT_FALSE(canvas->importingClipboardImage());
  // One mark was there before, so two means the archive's single rectangle was added and the
  // picture was passed over.
  EXPECT_EQ(canvas->drawingCount(), 2u);
}

TEST_F(ClipboardTest, DuplicatesMarchRightAndDownAndStayOnThePage) {
  draw(Tool::rectangle, 0, {{0.2, 0.2}, {0.4, 0.3}});
  select({id(0)});
  const PageSize page = canvas->pageSizes()[0];
  canvas->duplicateSelectedDrawings();
  canvas->duplicateSelectedDrawings();
  ASSERT_EQ(canvas->drawingCount(), 3u);
  // A duplicate becomes the selection, so the second call copies the first copy. The shift is 12
  // page units on both axes: the left edges run 0.2, 0.2 + 12 / width, 0.2 + 24 / width.
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_NEAR(mark(i).bounds.left - mark(i - 1).bounds.left, 12 / page.width, 1e-9);
    EXPECT_NEAR(mark(i).bounds.top - mark(i - 1).bounds.top, 12 / page.height, 1e-9);
  }
  EXPECT_TRUE(canvas->selectionState().selection.contains(id(2)));
  EXPECT_EQ(canvas->selectionState().selection.ids().size(), 1u);

  // The right edge at 0.999 leaves a thousandth of the width free. The full shift of 12 units
  // would need a page 12000 units wide, so here the copy has to be held back at the edge.
  draw(Tool::rectangle, 1, {{0.8, 0.8}, {0.999, 0.95}});
  select({id(3)});
  canvas->duplicateSelectedDrawings();
  ASSERT_EQ(canvas->drawingCount(), 5u);
  EXPECT_LE(mark(4).bounds.right, 1.0);
  EXPECT_LE(mark(4).bounds.bottom, 1.0);
}

TEST_F(ClipboardTest, APastedPictureIsDecodedOffTheMainThreadAndOnlyLandsWhileNothingChanged) {
  MemoryPasteboard board;
  // A 48 x 32 picture whose metadata says it was taken turned: it lands upright, 32 wide and 48 high.
  board.items[std::string(kPngPasteboardType)] =
      testing_support::withChunkAfterHeader(quadrantPng(48, 32), "eXIf", testing_support::exifOrientation(false, 6));
  // True means that the import has started, not that a picture has landed. What goes wrong later
  // shows up in the error text after the wait.
  EXPECT_TRUE(clipboard().pasteFromPasteboard(board));
  EXPECT_TRUE(canvas->importingClipboardImage());
  EXPECT_NE(canvas->statusText().find(" · Preparing clipboard image…"), std::string::npos);
  // One import at a time: while the first is pending, a second paste is turned down and the Paste
  // command is reported as unavailable.
  EXPECT_FALSE(clipboard().pasteFromPasteboard(board));
  EXPECT_FALSE(clipboard().canPaste(board));
  // The import flag clears on success, on failure and when the result is dropped. Each wait can
  // therefore use it, but the outcome must be read from the count and the error.
  ASSERT_TRUE(runUntil([&] { return !canvas->importingClipboardImage(); }));
  ASSERT_EQ(canvas->drawingCount(), 1u) << error();
  EXPECT_EQ(mark(0).tool, Tool::image);
  EXPECT_EQ(mark(0).image->width, 32u);
  EXPECT_EQ(mark(0).image->height, 48u);
  EXPECT_TRUE(canvas->selectionState().selection.contains(id(0)));
  EXPECT_EQ(canvas->statusText().find("Preparing"), std::string::npos);

  // The marks changed while it decoded: the user is told to paste again.
  draw(Tool::rectangle, 0, {{0.1, 0.1}, {0.2, 0.2}});
  select({id(1)});
  EXPECT_TRUE(clipboard().pasteFromPasteboard(board));
  // Rotating keeps the number of marks the same, so the late picture has to be rejected for a
  // change that a mere count would miss.
  canvas->selectionCommands().rotateSelectedDrawings(0.3);
  ASSERT_TRUE(runUntil([&] { return !canvas->importingClipboardImage(); }));
  EXPECT_EQ(error(), "Drawings changed — paste the image again");
  EXPECT_EQ(canvas->drawingCount(), 2u);

  // A cancelled interaction and another document drop it silently.
  EXPECT_TRUE(clipboard().pasteFromPasteboard(board));
  canvas->cancelNonTextDrawing();
  ASSERT_TRUE(runUntil([&] { return !canvas->importingClipboardImage(); }));
  // The message from the stale import before is gone too; an empty text shows that this drop added
  // none of its own.
  EXPECT_EQ(error(), "");
  EXPECT_EQ(canvas->drawingCount(), 2u);
  EXPECT_TRUE(clipboard().pasteFromPasteboard(board));
  canvas->showDocument(document, pageSizes(*document));
  ASSERT_TRUE(runUntil([&] { return !canvas->importingClipboardImage(); }));
  // Showing the document again starts with no marks, even though it is the same document. Zero
  // therefore also means that the pending picture did not land in the new view.
  EXPECT_EQ(canvas->drawingCount(), 0u);

  // A file that claims a huge raster is refused by the decoder, not decoded.
  board.items[std::string(kPngPasteboardType)] = testing_support::withHeaderSize(quadrantPng(48, 32), 40000, 40000);
  // The file itself is small, since only the header claims 40000 x 40000, or 1.6 billion pixels.
  // It passes the byte limit and is stopped once the decoder looks at its dimensions.
  EXPECT_TRUE(clipboard().pasteFromPasteboard(board));
  ASSERT_TRUE(runUntil([&] { return !canvas->importingClipboardImage(); }));
  EXPECT_EQ(error(), "Image dimensions exceed import limit");
  EXPECT_EQ(canvas->drawingCount(), 0u);
}

TEST_F(ClipboardTest, PictureDataIsLimitedBeforeItIsCopied) {
  MemoryPasteboard board;
  // An empty pasteboard and a picture one byte too large give the same message, so both are tried.
  EXPECT_FALSE(clipboard().pasteFromPasteboard(board));
  EXPECT_EQ(error(), "Clipboard has no supported image or exceeds 64 MiB");
  canvas->setDrawingTool(Tool::select);
  board.items[std::string(kTiffPasteboardType)] = Bytes(kMaxImagePasteBytes + 1);
  EXPECT_FALSE(clipboard().pasteFromPasteboard(board));
  EXPECT_EQ(error(), "Clipboard has no supported image or exceeds 64 MiB");
  // One byte less is exactly the limit. The paste now starts, and the failure comes from decoding
  // filler bytes: some message and no mark.
  board.items[std::string(kTiffPasteboardType)].pop_back();
  EXPECT_TRUE(clipboard().pasteFromPasteboard(board));
  ASSERT_TRUE(runUntil([&] { return !canvas->importingClipboardImage(); }));
  EXPECT_EQ(canvas->drawingCount(), 0u);
  EXPECT_NE(error(), "");
}

TEST_F(ClipboardTest, MenuItemsFollowTheToolTheSelectionAndThePasteboard) {
  using Item = EditMenuAction;
  // The system clipboard outlives a single test, and drawings left on it by another one would
  // enable Paste below.
  QGuiApplication::clipboard()->clear();
  draw(Tool::rectangle, 0, {{0.2, 0.2}, {0.4, 0.3}});
  draw(Tool::rectangle, 0, {{0.5, 0.5}, {0.6, 0.6}});
  for (Item item : {Item::copy, Item::cut, Item::duplicate, Item::bringToFront, Item::paste, Item::group}) {
    EXPECT_FALSE(canvas->validateMenuItem(item)) << static_cast<int>(item);
  }
  EXPECT_TRUE(canvas->validateMenuItem(Item::other));
  EXPECT_TRUE(canvas->validateMenuItem(Item::undo));
  select({id(0), id(1)});
  for (Item item : {Item::copy, Item::cut, Item::duplicate, Item::sendToBack, Item::group}) {
    EXPECT_TRUE(canvas->validateMenuItem(item)) << static_cast<int>(item);
  }
  // Ungroup needs a group, and these two drawings are selected together without being grouped.
  EXPECT_FALSE(canvas->validateMenuItem(Item::ungroup));
  // This fills the system clipboard cleared above, which is what turns Paste on.
  canvas->copy();
  EXPECT_TRUE(canvas->validateMenuItem(Item::paste));
  // Another tool: the drawings' items go, a PDF text selection still offers Copy.
  canvas->setDrawingTool(Tool::pen);
  EXPECT_FALSE(canvas->validateMenuItem(Item::cut));
  EXPECT_FALSE(canvas->validateMenuItem(Item::copy));
  PdfTextLinks links;
  links.hasSelection = [] { return true; };
  canvas->setPdfTextLinks(links);
  EXPECT_TRUE(canvas->validateMenuItem(Item::copy));
  // The copied drawings are still on the clipboard, but without a document there is nowhere to put
  // them.
  canvas->closeDocument();
  EXPECT_FALSE(canvas->validateMenuItem(Item::paste));
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
