// The canvas's cursors, diagnostics, the owner's idle transaction and the selection chrome.

#include <QCursor>
#include <algorithm>
#include <map>

#include "ObjectsFixture.h"
#include "core/archive/catalog/PageCatalog.h"
#include "platform/canvas/viewport/CanvasCursors.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Mark;
using drawing::Tool;

// Gives the sizes fresh page ids and a paper backing, so the catalog can be built without a PDF.
// The canvas compares a presentation with its own pages by count and size, so the sizes decide
// whether a transaction accepts the result.
std::shared_ptr<const TolvoPDFPageTextPresentation> presentationOf(const std::vector<PageSize>& sizes) {
  std::vector<drawing::CatalogPage> pages;
  for (const PageSize& size : sizes) {
    pages.push_back({.id = drawing::newPageId(),
                     .size = size,
                     .backing = PaperTemplate{.kind = 0, .spacing = 24, .margin = 24, .lineWidth = 0.5}});
  }
  const drawing::PageCatalog catalog(std::move(pages), drawing::kCatalogHistoryLimits,
                                     drawing::DrawingAdmission::standard);
  return std::make_shared<const TolvoPDFPageTextPresentation>(catalog);
}

TEST_F(ObjectsTest, TheCursorFollowsTheModeAndTheEraserRadius) {
  // At two pixels a point: 26 points square, the ring 3 points in.
  const QImage ring = eraserRingImage(10, 2);
  EXPECT_EQ(ring.size(), QSize(52, 52));
  EXPECT_EQ(qAlpha(ring.pixel(26, 26)), 0);  // the middle shows the page
  EXPECT_LT(qGray(ring.pixel(26, 6)), 40);   // the black ring
  EXPECT_GT(qGray(ring.pixel(26, 4)), 200);  // its white halo outside it
  // qGray ignores alpha, so a fully transparent white pixel would pass the line above; this check
  // shows that the halo is painted.
  EXPECT_GT(qAlpha(ring.pixel(26, 4)), 200);

  canvas->setDrawingTool(Tool::eraser);
  EXPECT_EQ(canvas->cursor().shape(), Qt::BitmapCursor);
  const QSize small = canvas->cursor().pixmap().deviceIndependentSize().toSize();
  canvas->setEraserSettings({EraserSettings::wholeMarks, 30});
  // The side is twice the radius plus 3 points of border on each side: 2 * (30 + 3) = 66, as 2 *
  // (10 + 3) = 26 above. Comparing device-independent sizes keeps the check the same on screens of
  // any pixel ratio.
  EXPECT_EQ(canvas->cursor().pixmap().deviceIndependentSize().toSize(), QSize(66, 66));
  EXPECT_LT(small.width(), 66);
  canvas->setNavigationMode(true);
  EXPECT_EQ(canvas->cursor().shape(), Qt::OpenHandCursor);
  canvas->setNavigationMode(false);
  PdfTextLinks links;
  links.reviewTapeActive = [] { return true; };
  canvas->setPdfTextLinks(links);
  canvas->resetCursorRects();
  EXPECT_EQ(canvas->cursor().shape(), Qt::OpenHandCursor);
  canvas->setPdfTextLinks({});
  canvas->setDrawingTool(Tool::pen);
  EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ObjectsTest, DiagnosticEventsCarryTheSnapshot) {
  std::vector<DiagnosticEvent> events;
  canvas->callbacks().diagnosticEvent = [&](const DiagnosticEvent& event) { events.push_back(event); };
  const auto snapshot = canvas->diagnosticSnapshot();
  // Sixteen entries together with the sixteen distinct keys found below mean that the snapshot
  // holds these keys and no others, each once.
  ASSERT_EQ(snapshot.size(), 16u);
  for (const char* key :
       {"document", "revision", "page", "pages", "zoom", "rotation", "cache_bytes", "cache_entries", "visible_tiles",
        "ready_tiles", "pending", "busy", "failed_tiles", "error", "viewport_x", "viewport_y"}) {
    EXPECT_TRUE(std::any_of(snapshot.begin(), snapshot.end(), [&](const auto& entry) { return entry.first == key; }))
        << key;
  }
  paintViewport(*canvas);
  const auto draw = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.kind == "draw"; });
  ASSERT_NE(draw, events.end());
  std::map<std::string, std::string> fields(draw->fields.begin(), draw->fields.end());
  // Must stand before the lookups, since operator[] adds an empty entry for an absent key and
  // would change the size. Twenty fits the 16 snapshot keys plus kind, draw_ok, draw_ms and
  // time_s.
  EXPECT_EQ(fields.size(), 20u);
  EXPECT_EQ(fields["kind"], "draw");
  EXPECT_EQ(fields["draw_ok"], "true");
  EXPECT_EQ(fields["pages"], "3");
  EXPECT_GE(std::stod(fields["draw_ms"]), 0);
  EXPECT_EQ(fields["time_s"].empty(), false);
}

// Each refused call must leave the commit callback unrun and the rectangle in place; the accepted
// call then runs it once and swaps marks, selection, history and text presentation together.
TEST_F(ObjectsTest, TheOwnersIdleTransactionIsCheckedBeforeAnythingChanges) {
  draw(Tool::rectangle, 0, {{0.2, 0.2}, {0.4, 0.3}});
  const std::vector<Mark> marks = canvas->drawingSnapshot();
  const auto presentation = presentationOf(canvas->pageSizes());
  int committed = 0;
  const std::function<void()> commit = [&] { ++committed; };
  // Without an owner, then with a presentation of another shape.
  EXPECT_ERROR(canvas->replaceIdleDrawings({}, presentation, commit),
               "Idle drawing transaction requires an attached owner");
  canvas->setExternalHistory({[](bool) { return false; }, [](bool) {}});
  // With an owner attached, a null presentation or an empty commit function is still answered with
  // the message for a missing owner.
  EXPECT_ERROR(canvas->replaceIdleDrawings({}, nullptr, commit), "Idle drawing transaction requires an attached owner");
  EXPECT_ERROR(canvas->replaceIdleDrawings({}, presentation, {}),
               "Idle drawing transaction requires an attached owner");
  std::vector<PageSize> more = canvas->pageSizes();
  more.push_back(more.back());
  EXPECT_ERROR(canvas->replaceIdleDrawings({}, presentationOf(more), commit),
               "Text catalog page count differs from canvas");
  std::vector<PageSize> other = canvas->pageSizes();
  // The page count still matches, so the call gets past the count check and fails on one page
  // being wider by 1.
  other[1].width += 1;
  EXPECT_ERROR(canvas->replaceIdleDrawings({}, presentationOf(other), commit),
               "Text catalog geometry differs from canvas");
  Mark broken = marks[0];
  broken.page = 7;
  EXPECT_ANY_THROW(canvas->replaceIdleDrawings({broken}, presentation, commit));
  canvas->beginDrawingAt(at(1, {0.5, 0.5}), 1, clock->now(), std::nullopt);
  canvas->setDrawingTool(Tool::select);
  EXPECT_EQ(committed, 0);
  EXPECT_EQ(canvas->drawingCount(), 1u);

  select({marks[0].id});
  // Read after the selection is made, so the step of one below belongs to the replacement alone.
  const std::uint64_t revision = canvas->drawingRevision();
  canvas->replaceIdleDrawings({}, presentation, commit);
  EXPECT_EQ(committed, 1);
  EXPECT_EQ(canvas->drawingCount(), 0u);
  EXPECT_EQ(canvas->drawingRevision(), revision + 1);
  EXPECT_TRUE(canvas->selectionState().selection.ids().empty());
  EXPECT_EQ(canvas->drawing().store().undoCount(), 0u);
  // Compares pointers: the canvas holds the very object it was given, not an equal one.
  EXPECT_EQ(canvas->adoptedPageTextPresentation(), presentation);
  canvas->setExternalHistory({});
}

TEST_F(ObjectsTest, SelectionChromeShowsTheFrameAndPolygonVertices) {
  canvas->show();
  draw(Tool::polygon, 0, {{0.3, 0.3}, {0.6, 0.5}});
  draw(Tool::rectangle, 0, {{0.2, 0.6}, {0.5, 0.75}});
  select({id(1)});
  ASSERT_TRUE(canvas->selectionCommands().rotateSelectedDrawings(0.35));
  // A turned frame: its outline, four corner handles and the knob on the stem beyond the top edge.
  const RotationOverlay overlay =
      canvas->drawingSelection().overlayForFrame(*canvas->drawingSelection().selectedDrawingFrame(), 0);
  QImage framed = paintViewport(*canvas);
  saveScreenshot(framed, "selection-rotated-frame");
  const Point origin = canvas->viewport().origin();
  const double scale = framed.devicePixelRatio();
  // Turns a strip point into an image pixel by taking off the scroll origin and multiplying by the
  // pixel ratio: strip (110, 60) with origin (10, 20) and ratio 2 gives pixel (200, 80). Origin
  // and ratio are read once, so both images must be painted at the same scroll position and ratio.
  auto pixel = [&](const QImage& image, Point strip) {
    return image.pixelColor(static_cast<int>((strip.x - origin.x) * scale),
                            static_cast<int>((strip.y - origin.y) * scale));
  };
  EXPECT_EQ(pixel(framed, overlay.handle), QColor(Qt::white));  // the knob's white middle
  const Point stemMiddle{(overlay.stem.x + overlay.handle.x) / 2, (overlay.stem.y + overlay.handle.y) / 2};
  // White paper or grey has equal red and blue, so a margin of 40 shows the coloured stem and not
  // the page.
  EXPECT_GT(pixel(framed, stemMiddle).blue(), pixel(framed, stemMiddle).red() + 40);

  // Editing the polygon's vertices shows one round handle a vertex and no frame or knob.
  select({id(0)});
  ASSERT_TRUE(canvas->drawingSelection().setEditingPolygonVertices(true));
  const std::vector<Point> vertices = canvas->drawingSelection().editHandles(mark(0));
  // Without this an empty handle list would let the loop below pass without checking a pixel.
  ASSERT_GE(vertices.size(), 3u);
  const QImage editing = paintViewport(*canvas);
  saveScreenshot(editing, "selection-polygon-vertex-handles");
  for (const Point& vertex : vertices) EXPECT_EQ(pixel(editing, vertex), QColor(Qt::white));
  const std::optional<Point> knob = canvas->drawingSelection().rotationHandle(std::vector<Mark>{mark(0)});
  EXPECT_FALSE(knob.has_value());
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
