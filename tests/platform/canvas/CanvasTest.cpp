/*
 * Drives a canvas through simulated Qt mouse and key events, or through direct calls in strip
 * coordinates, and checks the marks, undo history, tiles, zoom, scroll position and status text
 * that come out. Points are given as fractions of a page, turned into strip coordinates through
 * the current layout and, for events, into widget pixels by taking off the scroll origin, so they
 * have to be computed after a zoom, turn or scroll. Tiles render on a serial worker; some tests
 * hold it with a latch to look at the state before a render lands, then release it and wait.
 */
#include <QTest>
#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <tuple>

#include "CanvasFixture.h"
#include "core/drawing/viewer/PageLayout.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Mark;
using drawing::Tool;

// The canvas starts at 600 by 800 with no document; a test that needs the sample pages calls
// show() first. Members are destroyed in reverse order, so the canvas goes before the document and
// the worker it was given.
class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    worker = SerialQueue::create("canvas.test.worker");
    canvas = std::make_unique<RecordingCanvas>(worker);
    canvas->resize(600, 800);
  }
  void show(int pages = 3) {
    document = sampleDocument(pages);
    canvas->showDocument(document, pageSizes(*document));
    // A failed assertion in a helper returns from the helper only; the test that called it goes
    // on.
    ASSERT_TRUE(waitForTiles(*canvas));
  }
  /// The strip point of a page point.
  Point at(int page, Point unit) const {
    return viewer::pageUnitToView(canvas->viewport().layout().pages[static_cast<std::size_t>(page)],
                                  canvas->rotationForPage(page), unit);
  }
  QPoint widget(Point strip) const {
    const Point origin = canvas->viewport().origin();
    // Rounds to the nearest pixel, so an event lands within half a pixel of the point on each
    // axis: strip 412.6 with origin 300 becomes 113.
    return QPoint(static_cast<int>(std::lround(strip.x - origin.x)), static_cast<int>(std::lround(strip.y - origin.y)));
  }
  // Needs at least one point. Each point after the first becomes a move, and the release repeats
  // the last position.
  void drag(const std::vector<Point>& strip) {
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, widget(strip.front()));
    for (std::size_t i = 1; i < strip.size(); ++i) QTest::mouseMove(canvas.get(), widget(strip[i]));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, widget(strip.back()));
  }

  std::shared_ptr<SerialQueue> worker;
  std::shared_ptr<Document> document;
  std::unique_ptr<RecordingCanvas> canvas;
};

TEST_F(CanvasTest, ShowingAndClosingAdvanceTheGenerationAndCloseWorksAtAnySize) {
  EXPECT_EQ(canvas->documentGeneration(), 0u);
  show();
  EXPECT_EQ(canvas->documentGeneration(), 1u);
  EXPECT_EQ(canvas->pageCount(), 3);
  EXPECT_TRUE(canvas->viewport().fit());
  EXPECT_EQ(canvas->currentPage(), 0);

  canvas->resize(0, 0);
  canvas->closeDocument();
  EXPECT_EQ(canvas->documentGeneration(), 2u);
  EXPECT_EQ(canvas->pageCount(), 0);
  EXPECT_EQ(canvas->currentPage(), -1);
  // The viewport is still zero wide, so the call throws, and the unchanged generation below shows
  // that it does so before advancing it.
  EXPECT_ERROR(canvas->showDocument(document, pageSizes(*document)), "Invalid viewport width");
  EXPECT_EQ(canvas->documentGeneration(), 2u);

  canvas->setDrawingAdmission(1);
  EXPECT_EQ(canvas->drawingAdmission(), drawing::DrawingAdmission::complete);
  EXPECT_ERROR(canvas->setDrawingAdmission(2), "Invalid drawing admission");
  // The list has one entry a page, so it is the value 4 that is refused. The canvas is still zero
  // wide, so this check comes before the one on the width.
  EXPECT_ERROR(canvas->showDocument(document, pageSizes(*document), {}, {0, 0, 4}), "Invalid page rotations");
}

TEST_F(CanvasTest, APenDragOfRealEventsDrawsOneUndoableStroke) {
  show();
  canvas->setDrawingTool(Tool::pen);
  std::vector<Point> stroke;
  for (int i = 0; i <= 40; ++i) {
    const double t = i / 40.0;
    stroke.push_back(at(0, {0.15 + 0.7 * t, 0.5 + 0.15 * std::sin(t * 6.28)}));
  }
  drag(stroke);
  ASSERT_EQ(canvas->drawingCount(), 1u);
  EXPECT_EQ(canvas->drawingSnapshot()[0].tool, Tool::pen);
  EXPECT_GT(canvas->drawingSnapshot()[0].points.size(), 20u);
  EXPECT_EQ(canvas->drawingRevision(), 2u);
  EXPECT_TRUE(canvas->canUndoDrawing());
  const QImage inked = paintViewport(*canvas);
  saveScreenshot(inked, "pen-stroke");
  // Ink in the stroke's colour lies on the page.
  const Point mid = at(0, {0.5, 0.5});
  const QColor probe = inked.pixelColor(widget(mid));
  EXPECT_GT(probe.red(), 180);
  EXPECT_LT(probe.green(), 90);

  canvas->undoDrawing();
  EXPECT_EQ(canvas->drawingCount(), 0u);
  canvas->redoDrawing();
  EXPECT_EQ(canvas->drawingCount(), 1u);
}

TEST_F(CanvasTest, RandomRealEventsKeepOneUndoStepAGestureAndUndoAllRestoresTheStart) {
  show();
  std::mt19937 random(20240611);
  const std::vector<Tool> tools{Tool::pen,     Tool::marker, Tool::rectangle, Tool::line,    Tool::arrow,
                                Tool::ellipse, Tool::pencil, Tool::tape,      Tool::polygon, Tool::none};
  // Reaches past the 600-wide canvas on both sides and above its top, so some presses and moves
  // can fall outside it.
  std::uniform_real_distribution<double> anywhere(-20, 620);
  const std::size_t start = canvas->drawingCount();
  for (int round = 0; round < 150; ++round) {
    // Of ten values, 0 undoes, 1 changes the tool, 2 is a gesture cancelled by Escape and the
    // other seven are plain gestures.
    const int action = static_cast<int>(random() % 10);
    const std::uint64_t before = canvas->drawing().store().undoCount();
    if (action == 0) {
      canvas->undoDrawing();
      continue;
    }
    if (action == 1) {
      canvas->setDrawingTool(tools[random() % tools.size()]);
      continue;
    }
    const QPoint press(static_cast<int>(anywhere(random)), static_cast<int>(anywhere(random)));
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, press);
    const int moves = static_cast<int>(random() % 12);
    for (int m = 0; m < moves; ++m) {
      QTest::mouseMove(canvas.get(), QPoint(static_cast<int>(anywhere(random)), static_cast<int>(anywhere(random))));
    }
    const bool cancel = action == 2;
    if (cancel) QTest::keyClick(canvas.get(), Qt::Key_Escape);
    // Sent after Escape too, so that no button stays down into the next round; the late release
    // must not commit the cancelled gesture.
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, press);
    const std::uint64_t after = canvas->drawing().store().undoCount();
    if (cancel) {
      EXPECT_EQ(after, before) << "round " << round;
    } else {
      // An upper bound and not an equality, since a press off the pages or with Tool::none may
      // leave no mark.
      EXPECT_LE(after, before + 1) << "round " << round;
    }
    EXPECT_FALSE(canvas->hasActiveDrawing());
  }
  while (canvas->canUndoDrawing()) canvas->undoDrawing();
  EXPECT_EQ(canvas->drawingCount(), start);
}

TEST_F(CanvasTest, TheSameGestureInPageSpaceGivesEqualMarksAtEveryRotationAndZoom) {
  show();
  canvas->setDrawingTool(Tool::pen);
  const std::vector<Point> units{{0.2, 0.3}, {0.35, 0.32}, {0.5, 0.4}, {0.6, 0.55}, {0.7, 0.6}};
  std::optional<std::vector<Point>> reference;
  for (double zoom : {1.0, 2.0}) {
    canvas->setZoomValue(zoom);
    for (int turn = 0; turn < 4; ++turn) {
      canvas->goToPage(1);
      canvas->beginDrawingAt(at(1, units.front()), 1, 0, std::nullopt);
      for (std::size_t i = 1; i < units.size(); ++i) canvas->extendDrawingAt(at(1, units[i]), 0.01 * i, std::nullopt);
      canvas->endDrawing();
      const Mark mark = canvas->drawingSnapshot().back();
      EXPECT_EQ(mark.page, 1);
      // The first pass, at zoom 1 and unturned, sets the points that the other seven are compared
      // with.
      if (!reference) reference = mark.points;
      ASSERT_EQ(mark.points.size(), reference->size());
      for (std::size_t i = 0; i < mark.points.size(); ++i) {
        EXPECT_NEAR(mark.points[i].x, (*reference)[i].x, 1e-9) << "zoom " << zoom << " turn " << turn;
        EXPECT_NEAR(mark.points[i].y, (*reference)[i].y, 1e-9) << "zoom " << zoom << " turn " << turn;
      }
      // Four turns per zoom bring the rotation back to 0, so the second zoom starts unturned as
      // well.
      canvas->rotateClockwise();
    }
  }
  EXPECT_EQ(canvas->displayRotation(), 0);
}

TEST_F(CanvasTest, RepaintingOnlyTheDirtyRectanglesGivesThePixelsOfAFullRepaint) {
  show();
  for (Tool tool : {Tool::pen, Tool::marker, Tool::rectangle, Tool::ellipse, Tool::line, Tool::arrow, Tool::tape,
                    Tool::pencil, Tool::polygon}) {
    canvas->setDrawingTool(tool);
    StrokeStyle style;
    // Translucent ink shows overpainting: a dirty rectangle drawn over old ink without its
    // background first would come out darker than a full repaint.
    style.opacity = tool == Tool::tape || tool == Tool::pencil ? 1.0 : 0.6;
    style.width = 6;
    canvas->setDrawingStyle(style);
    QImage shown = paintViewport(*canvas);
    // Drops what choosing the tool and style may have recorded, so the list holds only what the
    // gesture itself reports.
    canvas->dirty.clear();
    canvas->wholeView = false;
    // Spreads the tools over the page by their enum value: value 3 is drawn around 0.2 + 0.21 =
    // 0.41 of the height. Earlier marks stay, so later tools repaint a page that already holds
    // ink.
    const double y = 0.2 + 0.07 * static_cast<double>(static_cast<int>(tool) % 10);
    std::vector<Point> path;
    for (int i = 0; i <= 60; ++i) path.push_back(at(0, {0.1 + 0.012 * i, y + 0.05 * std::sin(i / 6.0)}));
    canvas->beginDrawingAt(path.front(), 1, 0, std::nullopt);
    // Brings the kept image up to date as a window would: from the reported boxes only, unless the
    // canvas asked for the whole view. The image carries over from step to step, so one box too
    // small can leave stale pixels for the comparison at the end to find.
    auto repaintDirty = [&] {
      if (canvas->wholeView) {
        shown = paintViewport(*canvas);
      } else {
        QPainter painter(&shown);
        const viewer::Box v = canvas->viewport().visible();
        painter.translate(-v.x, -v.y);
        for (const viewer::Box& d : canvas->dirty) {
          // Rounds outward to whole pixels and adds one on each side: a box from 10.4 to 15.6
          // becomes 10 to 16, then 9 to 17.
          const QRectF r = QRectF(d.x, d.y, d.width, d.height).toAlignedRect().adjusted(-1, -1, 1, 1);
          canvas->drawRect(painter, r);
        }
      }
      canvas->dirty.clear();
      canvas->wholeView = false;
    };
    repaintDirty();
    for (std::size_t i = 1; i < path.size(); ++i) {
      canvas->extendDrawingAt(path[i], 0.01 * static_cast<double>(i), std::nullopt);
      repaintDirty();
    }
    canvas->endDrawing();
    repaintDirty();
    const QImage full = paintViewport(*canvas);
    EXPECT_EQ(shown, full) << "tool " << static_cast<int>(tool);
  }
  saveScreenshot(paintViewport(*canvas), "every-tool");
}

TEST_F(CanvasTest, TilesRenderOffTheMainThreadAndMatchAWholePageRender) {
  document = sampleDocument(2);
  for (double scale : {1.0, 1.5, 2.0}) {
    TilePipeline pipeline(worker, GenerationToken{}, {});
    // The pipeline lives on the stack, so the empty deleter keeps the shared pointer from freeing
    // it; the reset at the end of the pass drops the pointer while the pipeline still exists.
    auto shared = std::shared_ptr<TilePipeline>(&pipeline, [](TilePipeline*) {});
    const std::vector<PageSize> sizes = pageSizes(*document);
    const viewer::Layout layout = viewer::layoutPages(sizes, 1.8, 700, std::vector<int>{0, 0}, 0);
    TilePlan plan{document, 7, &layout, {0, 0, 700, 900}, scale, {0, 0}};
    {
      QueueLatch paused(*worker);
      shared->schedule(plan);
      // With the worker held, nothing can have rendered: the main thread renders no tile.
      EXPECT_TRUE(shared->busy());
      EXPECT_EQ(shared->cache().count(), 0u);
    }
    ASSERT_TRUE(runUntil([&] { return !shared->busy() && shared->pending() == 0; }));
    ASSERT_FALSE(shared->renderError().has_value()) << *shared->renderError();
    const viewer::Request& first = shared->visibleTiles().front();
    const Image whole = document->render(first.key.page, first.scale, std::nullopt, 0);
    int worst = 0;
    for (const viewer::Request& tile : shared->visibleTiles()) {
      if (tile.key.page != first.key.page) continue;
      const std::shared_ptr<const Image> image = shared->image(tile.key);
      ASSERT_NE(image, nullptr);
      for (int y = 0; y < image->height; y += 3) {
        for (int x = 0; x < image->width; x += 3) {
          for (int c = 0; c < 4; ++c) {
            // A tile's key gives its pixel offset in the whole-page raster. With a tile at (256,
            // 512) and a page 1000 wide, tile pixel (3, 6) is page pixel (259, 518), and its first
            // byte is (518 * 1000 + 259) * 4 = 2073036.
            const int a = image->pixels[static_cast<std::size_t>((y * image->width + x) * 4 + c)];
            const int b =
                whole.pixels[static_cast<std::size_t>(((tile.key.y + y) * whole.width + tile.key.x + x) * 4 + c)];
            worst = std::max(worst, std::abs(a - b));
          }
        }
      }
    }
    EXPECT_LE(worst, 2) << "scale " << scale;
    shared.reset();
  }
}

TEST_F(CanvasTest, AFirstViewRenderedAheadIsShownSharpAtOnceAndAsTheRenderedOne) {
  document = sampleDocument(3);
  const std::vector<PageSize> sizes = pageSizes(*document);
  const std::vector<int> unturned(sizes.size(), 0);
  const auto renderAhead = [&](const std::vector<PageSize>& shown) {
    std::shared_ptr<TileForecast> forecast = canvas->tileForecast();
    // Starts with the real sizes each time; only the sizes handed to take() vary, so an empty
    // result comes from that mismatch.
    forecast->start(document, sizes, unturned);
    // The content queue is serial: once a later job has run, so has the forecast's.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared with the job, so it stays alive even if the wait gives up before the job
    // runs.
    canvas->contentWorker()->async([done] { *done = true; });
    EXPECT_TRUE(runUntil([&] { return done->load(); }));
    return forecast->take(document, shown, unturned);
  };

  // Rendered for other page sizes than those shown, the tiles are not handed over.
  std::vector<PageSize> other = sizes;
  other.back().height += 1;
  EXPECT_TRUE(renderAhead(other).empty());

  std::vector<PrimedTile> ahead = renderAhead(sizes);
  ASSERT_FALSE(ahead.empty());
  {
    // With the worker held, no render can land: the first view is sharp from the tiles rendered ahead alone.
    QueueLatch paused(*worker);
    // Has to come before showDocument, which fills the first view from the primed tiles.
    canvas->primeTiles(document, ahead);
    canvas->showDocument(document, sizes);
    EXPECT_TRUE(canvas->sharpTilesReady());
    EXPECT_FALSE(canvas->tiles().busy());
    EXPECT_EQ(canvas->tiles().cache().count(),
              canvas->tiles().visibleTiles().size() + canvas->tiles().previews().size());
    EXPECT_EQ(ahead.size(), canvas->tiles().cache().count());
  }
  const QImage primed = paintViewport(*canvas);

  // Shown again, the same view rendered by the pipeline itself paints the same pixels.
  canvas->showDocument(document, sizes);
  ASSERT_TRUE(waitForTiles(*canvas));
  ASSERT_TRUE(canvas->sharpTilesReady());
  EXPECT_EQ(largestDifference(primed, paintViewport(*canvas), primed.rect()), 0);

  // Tiles primed for another document are not taken: the pipeline renders.
  canvas->primeTiles(sampleDocument(3), std::move(ahead));
  {
    QueueLatch paused(*worker);
    canvas->showDocument(document, sizes);
    // The other sample has as many pages, so it is the document's identity that keeps its tiles
    // out.
    EXPECT_FALSE(canvas->sharpTilesReady());
    EXPECT_TRUE(canvas->tiles().busy());
  }
  ASSERT_TRUE(waitForTiles(*canvas));
  EXPECT_TRUE(canvas->sharpTilesReady());
}

TEST_F(CanvasTest, WithTheWorkerPausedAChangeOfDocumentOrZoomLetsNothingStaleLand) {
  show();
  {
    QueueLatch paused(*worker);
    // Asks for tiles of the first document at zoom 2 while the worker is held; the next two
    // changes make that work stale before it can start.
    canvas->setZoomValue(2);
    const std::uint64_t old = canvas->documentGeneration();
    canvas->showDocument(sampleDocument(2), pageSizes(*document).size() == 3 ? std::vector<PageSize>(2, {300, 400})
                                                                             : pageSizes(*document));
    EXPECT_GT(canvas->documentGeneration(), old);
    canvas->setZoomValue(1.5);
  }
  ASSERT_TRUE(waitForTiles(*canvas));
  ASSERT_TRUE(runUntil([&] { return canvas->sharpTilesReady(); }));
  // Every cached tile belongs to the current generation and to a raster that is wanted now.
  const TilePipeline& tiles = canvas->tiles();
  for (const viewer::Request& tile : tiles.visibleTiles()) {
    EXPECT_EQ(tile.key.generation, canvas->documentGeneration());
    EXPECT_TRUE(tiles.cache().contains(tile.key));
  }
  // The visible tiles are all present by the loop above, so an equal count leaves room for the
  // previews and for nothing stale.
  EXPECT_EQ(tiles.cache().count(), tiles.visibleTiles().size() + tiles.previews().size());
  saveScreenshot(paintViewport(*canvas), "after-stale-changes");
}

TEST_F(CanvasTest, ZoomKeepsItsAnchorOnPage10000AtTheHighestZoom) {
  std::vector<PageSize> sizes(10000, {200, 300});
  canvas->showDocument(nullptr, sizes);
  canvas->goToPage(9999);
  // A copy, not a reference, because the zoom below changes the layout.
  const viewer::Box box = canvas->viewport().layout().pages.back();
  const Point point{box.x + box.width * 0.3, box.y + box.height * 0.6};
  const Point offset{point.x - canvas->viewport().origin().x, point.y - canvas->viewport().origin().y};
  canvas->setZoomValue(8, point);
  EXPECT_EQ(canvas->zoom(), 8);
  const viewer::Box after = canvas->viewport().layout().pages.back();
  const Point moved{after.x + after.width * 0.3, after.y + after.height * 0.6};
  EXPECT_NEAR(moved.x - canvas->viewport().origin().x, offset.x, 1e-6);
  EXPECT_NEAR(moved.y - canvas->viewport().origin().y, offset.y, 1e-6);
  // At this depth a 32-bit float steps by 1 or more, so the 1e-6 tolerances above hold only with
  // double coordinates.
  EXPECT_GT(canvas->viewport().origin().y, 16777215.0);
}

TEST_F(CanvasTest, AnOutlineDestinationIsCheckedFirstThenLandsItsPointBelowTheJumpMarginAtItsZoom) {
  show();
  canvas->scrollTo({0, 300});
  const double zoom = canvas->zoom();
  const Point origin = canvas->viewport().origin();
  EXPECT_ERROR(canvas->goToOutlineDestination({3, std::nullopt, std::nullopt}), "Outline page out of range");
  EXPECT_ERROR(canvas->goToOutlineDestination({1, Point{0.5, 1.5}, std::nullopt}), "Invalid outline point");
  EXPECT_ERROR(canvas->goToOutlineDestination({1, std::nullopt, 0.0}), "Invalid outline zoom");
  EXPECT_EQ(canvas->zoom(), zoom);
  EXPECT_EQ(canvas->viewport().origin().y, origin.y);

  canvas->goToOutlineDestination({1, Point{0.5, 0.25}, 2.0});
  EXPECT_DOUBLE_EQ(canvas->zoom(), 2.0);
  EXPECT_FALSE(canvas->viewport().fit());
  EXPECT_NEAR(at(1, {0.5, 0.25}).y - canvas->viewport().origin().y, kJumpMargin, 1e-6);
  EXPECT_EQ(canvas->currentPage(), 1);

  canvas->goToOutlineDestination({2, std::nullopt, std::nullopt});
  EXPECT_NEAR(at(2, {0, 0}).y - canvas->viewport().origin().y, kJumpMargin, 1e-6);
  EXPECT_EQ(canvas->currentPage(), 2);
}

TEST_F(CanvasTest, AChangeThatResizesTheCanvasKeepsThePagePointUnderTheProbeLine) {
  show();
  canvas->show();  // a hidden widget defers its resize events past the change
  canvas->scrollTo({0, 700});
  const viewer::Box before = canvas->viewport().visible();
  // Taken as a page and a fraction of it, which stays meaningful when the resize changes zoom and
  // strip positions.
  const std::optional<viewer::ZoomAnchor> held =
      canvas->viewport().anchorAt({before.x + before.width / 2, canvas->viewport().probeY()});
  ASSERT_TRUE(held.has_value());
  const double zoom = canvas->zoom();

  canvas->preserveViewportDuringLayout([&] { canvas->resize(450, 700); });
  EXPECT_NE(canvas->zoom(), zoom);  // fit to the narrower width
  const viewer::Box& page = canvas->viewport().layout().pages[held->page];
  // The probe line is read again, since it may sit elsewhere in the shorter viewport; the held
  // fraction must lie on the new line.
  EXPECT_NEAR(page.y + held->pageFraction.y * page.height, canvas->viewport().probeY(), 1e-6);
}

TEST_F(CanvasTest, SettingsAndHistoryOwnershipRefuseBadValues) {
  EXPECT_EQ(canvas->drawing().polygonSides(), 3u);
  EXPECT_ERROR(canvas->setPolygonSides(33), "Polygon requires 3 to 32 vertices");
  EXPECT_ERROR(canvas->setEraserSettings({0, 0.5}), "Invalid eraser settings");
  EXPECT_ERROR(canvas->setEraserSettings({2, 5}), "Invalid eraser settings");
  EXPECT_ERROR(canvas->setShapeFill(ShapeFill{1.1, 0, 0}), "Invalid shape fill");
  EXPECT_ERROR(canvas->setTapePattern(9), "Invalid Tape pattern");
  EXPECT_ERROR(canvas->beginDrawingAt({10, 10}, 0, 0, std::nullopt), "Invalid drawing input scale");
  EXPECT_ERROR(canvas->setRenderCacheBudgetBytes(16777215), "Invalid render cache budget");
  EXPECT_ERROR(canvas->setTopOverlayInset(-0.5), "Invalid overlay inset");
  EXPECT_ERROR(canvas->acknowledgeExternalHistory(), "Canvas has no external history owner");
  ExternalHistory half;
  half.request = [](bool) {};
  EXPECT_ERROR(canvas->setExternalHistory(half), "Supply both external history callbacks");

  show();
  int requests = 0;
  canvas->setExternalHistory({[](bool) { return true; }, [&](bool) { ++requests; }});
  canvas->setDrawingTool(Tool::pen);
  canvas->beginDrawingAt(at(0, {0.3, 0.3}), 1, 0, std::nullopt);
  EXPECT_TRUE(canvas->hasActiveDrawing());
  // The stroke is still open, and a swap of owners is refused until it ends; the same kind of call
  // succeeds after endDrawing.
  EXPECT_ERROR(canvas->setExternalHistory({[](bool) { return true; }, [](bool) {}}),
               "Finish the current interaction before changing history ownership");
  // Removing the owner always succeeds, also mid-stroke: closing depends on it.
  canvas->setExternalHistory({});
  EXPECT_FALSE(canvas->usesExternalHistory());
  canvas->endDrawing();
  canvas->setExternalHistory({[](bool) { return true; }, [&](bool) { ++requests; }});
  // With an owner attached, undo goes to its request callback, and the count of 1 shows that it
  // was asked once.
  canvas->undoDrawing();
  EXPECT_EQ(requests, 1);
}

// Under the standard admission a pen stroke longer than one record is kept as records that paint what the stroke
// paints, and another long stroke is refused as it reaches the limit: taken off the page, and the host is told
// before the change is published.
TEST_F(CanvasTest, ALongStrokeIsKeptAsRecordsOrRefusedAtOnce) {
  show();
  std::vector<std::string> refusals;
  bool publishedAfterRefusal = false;
  canvas->callbacks().strokeRefused = [&](const std::string& reason) { refusals.push_back(reason); };
  // Keeps the answer of the latest publication only, so the check after a refused stroke concerns
  // its last change.
  canvas->callbacks().drawingChanged = [&] { publishedAfterRefusal = !refusals.empty(); };
  // A slow spiral: the samples of a hand that shades a spot, each close to the one before.
  auto spiral = [&](std::size_t i, std::size_t count) {
    const double t = static_cast<double>(i) / static_cast<double>(count);
    const double r = 0.05 + 0.3 * t;
    return at(0, {0.5 + r * std::cos(t * 60), 0.5 + 0.7 * r * std::sin(t * 60)});
  };
  auto stroke = [&](Tool tool, std::size_t count) {
    canvas->setDrawingTool(tool);
    canvas->beginDrawingAt(spiral(0, count), 1, 0, std::nullopt);
    for (std::size_t i = 1; i < count; ++i) canvas->extendDrawingAt(spiral(i, count), 0, std::nullopt);
    canvas->endDrawing();
  };
  // Tool, samples, expected marks. 8192 samples fit one record; at 8193 a pen stroke becomes two
  // records and a marker stroke is refused, leaving none.
  const std::vector<std::tuple<Tool, std::size_t, std::size_t>> cases{
      {Tool::pen, 8191, 1},    {Tool::pen, 8192, 1},    {Tool::pen, 8193, 2},    {Tool::pen, 20000, 3},
      {Tool::marker, 8192, 1}, {Tool::marker, 8193, 0}, {Tool::marker, 20000, 0}};
  for (const auto& [tool, count, marks] : cases) {
    SCOPED_TRACE(std::to_string(count) + (tool == Tool::pen ? " pen" : " marker"));
    canvas->replaceDrawings({});
    refusals.clear();
    stroke(tool, count);
    EXPECT_EQ(canvas->drawingCount(), marks);
    EXPECT_FALSE(canvas->hasActiveDrawing());
    if (marks == 0) {
      // The samples go on after the refusal, over 11000 of them in the longest case, and
      // endDrawing follows, yet the host hears of it once.
      EXPECT_EQ(refusals, std::vector<std::string>{"Stroke limit reached — use shorter strokes"});
      EXPECT_EQ(canvas->drawing().error(), refusals.front());
      EXPECT_TRUE(publishedAfterRefusal);
    } else {
      EXPECT_TRUE(refusals.empty());
      std::size_t points = 0;
      for (const Mark& mark : canvas->drawingSnapshot()) points += mark.points.size();
      // Each record after the first adds two points to the total: 20000 samples in 3 records hold
      // 20000 + 2 * 2 = 20004.
      EXPECT_EQ(points, count + 2 * (marks - 1));
    }
  }

  // What the records paint is what the whole stroke paints under the complete admission.
  canvas->replaceDrawings({});
  stroke(Tool::pen, 20000);
  const QImage records = paintViewport(*canvas);
  canvas->closeDocument();
  canvas->setDrawingAdmission(1);
  show();
  stroke(Tool::pen, 20000);
  ASSERT_EQ(canvas->drawingCount(), 1u);
  const QImage whole = paintViewport(*canvas);
  saveScreenshot(records, "long-stroke-records");
  EXPECT_LE(largestDifference(records, whole, records.rect()), 64);
}

TEST_F(CanvasTest, StatusLineNamesTheToolAndTheMarks) {
  std::string status;
  canvas->callbacks().statusChanged = [&](std::int64_t, std::int64_t, const std::string& text, double) {
    status = text;
  };
  canvas->notifyStatus();
  EXPECT_EQ(status, "Open a PDF to begin");
  show();
  canvas->setDrawingTool(Tool::select);
  EXPECT_EQ(status, "Ready · 0 drawings · 0 selected · Drag around drawings · Shift to add · Delete to remove");
  canvas->setDrawingTool(Tool::eraser);
  EXPECT_EQ(status, "Ready · 0 drawings · Whole eraser · Escape to cancel");
}

// The probe line of a viewport scrolled to the end lies on the page before a short last page; the jump's page
// is the current one, in the status line too, until the user scrolls.
TEST_F(CanvasTest, TheStatusNamesThePageOfAJumpOntoAShortLastPageUntilTheViewportMoves) {
  // Neither a page index nor the -1 that stands for no page, so a callback that never ran cannot
  // pass.
  std::int64_t shown = -2;
  canvas->callbacks().statusChanged = [&](std::int64_t page, std::int64_t, const std::string&, double) {
    shown = page;
  };
  canvas->showDocument(nullptr, {{400, 600}, {400, 600}, {400, 60}});
  canvas->goToPage(2);
  const double probe = canvas->viewport().probeY();
  // Fixes the premise: the probe line lies on page 1 although the jump went to page 2, so the next
  // checks can tell the two apart.
  ASSERT_EQ(viewer::pageAt(canvas->viewport().layout(), probe), 1);
  canvas->notifyStatus();
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(canvas->currentPage(), 2);
  // Ten units up is enough to end the jump's hold, and the page under the probe line counts again.
  canvas->scrollTo({0, canvas->viewport().origin().y - 10});
  canvas->notifyStatus();
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
