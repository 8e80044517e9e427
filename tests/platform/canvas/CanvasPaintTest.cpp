// The canvas's own frames: what the viewport shows after real events equals a fresh live repaint, page content
// painted off the main thread is kept only while it is current, marks keep their looks through the canvas, and a
// mark that cannot be drawn is reported while the others draw.

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "CanvasFixture.h"
#include "MarkGallery.h"
#include "core/drawing/geometry/InkPath.h"
#include "platform/canvas/render/MarkRenderer.h"
#include "platform/canvas/render/OutlineCache.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Mark;
using drawing::Tool;

class CanvasPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    worker = SerialQueue::create("canvas.paint.worker");
    canvas = std::make_unique<RecordingCanvas>(worker);
    canvas->resize(600, 800);
    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
  }
  void show(const std::vector<Mark>& marks = {}) {
    document = sampleDocument(3);
    canvas->showDocument(document, pageSizes(*document), marks);
    settle();
  }
  /// Lets tiles land, paint events run and the content cells fill.
  void settle() {
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitForTiles(*canvas));
    ASSERT_TRUE(runUntil([&] { return canvas->sharpTilesReady() && !canvas->contentCache().hasPending(); }));
    QCoreApplication::processEvents();
  }
  QPoint widget(int page, Point unit) const {
    const Point p = viewer::pageUnitToView(canvas->viewport().layout().pages[static_cast<std::size_t>(page)],
                                           canvas->rotationForPage(page), unit);
    const Point origin = canvas->viewport().origin();
    return {static_cast<int>(std::floor(p.x - origin.x)), static_cast<int>(std::floor(p.y - origin.y))};
  }
  void drag(int page, const std::vector<Point>& units) {
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, widget(page, units.front()));
    for (std::size_t i = 1; i < units.size(); ++i) QTest::mouseMove(canvas.get(), widget(page, units[i]));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, widget(page, units.back()));
  }
  /// What the viewport shows now.
  QImage shown() {
    QCoreApplication::processEvents();
    return canvas->viewportBuffer().image();
  }
  /// What the viewport shows at the last sample of a stroke through `at(0)` .. `at(samples - 1)`, one frame a
  /// sample, and once the stroke is lifted and finished.
  template <typename At>
  std::pair<QImage, QImage> drawnAndFinished(const At& at, int samples) {
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, at(0));
    for (int i = 1; i < samples; ++i) {
      QTest::mouseMove(canvas.get(), at(i));
      QCoreApplication::processEvents();
    }
    QImage during = shown();
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, at(samples - 1));
    settle();
    return {std::move(during), shown()};
  }
  /// The viewport painted afresh, every mark drawn live and stroked anew.
  QImage live() {
    canvas->contentCache().setEnabled(false);
    sharedOutlineCache().setBudget(0);
    QImage image = paintViewport(*canvas);
    sharedOutlineCache().setBudget(kOutlineCacheBudget);
    canvas->contentCache().setEnabled(true);
    return image;
  }
  /// `tolerance` is for frames that still show a page's preview: scaled smoothly, it may differ by a level where a
  /// repaint cuts it.
  ::testing::AssertionResult showsAFreshRepaint(const std::string& step, int tolerance = 0) {
    const QImage now = shown();
    const QImage fresh = live();
    if (now.size() != fresh.size()) return ::testing::AssertionFailure() << step << ": size differs";
    const int worst = largestDifference(now, fresh, now.rect());
    if (worst <= tolerance) return ::testing::AssertionSuccess();
    saveScreenshot(now, "shown-" + step);
    saveScreenshot(fresh, "fresh-" + step);
    QRect where;
    int count = 0;
    for (int y = 0; y < now.height(); ++y) {
      for (int x = 0; x < now.width(); ++x) {
        if (now.pixel(x, y) == fresh.pixel(x, y)) continue;
        where |= QRect(x, y, 1, 1);
        ++count;
      }
    }
    return ::testing::AssertionFailure() << step << ": " << count << " pixels differ by up to " << worst << " within ("
                                         << where.x() << ", " << where.y() << ", " << where.width() << " x "
                                         << where.height() << ")";
  }

  std::shared_ptr<SerialQueue> worker;
  std::shared_ptr<Document> document;
  std::unique_ptr<RecordingCanvas> canvas;
};

/// The marks of the gallery that the store takes as records.
std::vector<Mark> storable(std::vector<Mark> marks) {
  std::erase_if(marks, [](const Mark& mark) {
    drawing::Store store;
    try {
      store.replace({mark}, 3);
      return false;
    } catch (const std::exception&) {
      return true;
    }
  });
  return marks;
}

std::vector<Point> wave(double y, double from = 0.15, double to = 0.85) {
  std::vector<Point> points;
  for (int i = 0; i <= 30; ++i) points.push_back({from + (to - from) * i / 30.0, y + 0.04 * std::sin(i / 4.0)});
  return points;
}

TEST_F(CanvasPaint, WhatTheViewportShowsEqualsAFreshRepaintThroughStrokesScrollsAndUndo) {
  // Pencil grain is sampled from where a repaint's layer starts, so a seam through a Pencil stroke may differ by
  // a level or two: Pencil is left to the renderer's own dirty-repaint tests.
  std::vector<Mark> gallery = storable(everyTool({300, 400}));
  std::erase_if(gallery, [](const Mark& mark) { return mark.tool == Tool::pencil; });
  EXPECT_GE(gallery.size(), 8u);
  show(gallery);
  EXPECT_GT(canvas->contentCache().cellCount(), 0u);
  EXPECT_TRUE(showsAFreshRepaint("shown"));
  // A whole repaint now copies the cells, most of them painted on the content worker.
  canvas->setNeedsDisplay();
  EXPECT_TRUE(showsAFreshRepaint("from-cells"));
  StrokeStyle translucent;
  translucent.opacity = 0.5;
  translucent.width = 5;
  int step = 0;
  for (Tool tool : {Tool::pen, Tool::marker, Tool::tape, Tool::ellipse, Tool::rectangle, Tool::arrow}) {
    canvas->setDrawingTool(tool);
    StrokeStyle style = translucent;
    if (tool == Tool::tape) style.opacity = 1;
    canvas->setDrawingStyle(style);
    drag(0, wave(0.2 + 0.1 * step++));
    EXPECT_TRUE(showsAFreshRepaint("tool-" + std::to_string(static_cast<int>(tool))));
  }
  // A stroke in progress, then scrolls by whole and by odd amounts, with the wheel.
  canvas->setDrawingTool(Tool::pen);
  QTest::mousePress(canvas.get(), Qt::LeftButton, {}, widget(0, {0.2, 0.8}));
  QTest::mouseMove(canvas.get(), widget(0, {0.5, 0.85}));
  EXPECT_TRUE(showsAFreshRepaint("in-progress"));
  QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, widget(0, {0.5, 0.85}));
  for (const Point by : {Point{0, 40}, Point{0, 120}, Point{0, -37}, Point{0, 700}}) {
    const Point origin = canvas->viewport().origin();
    canvas->scrollTo({origin.x + by.x, origin.y + by.y});
    EXPECT_TRUE(showsAFreshRepaint("scroll-" + std::to_string(static_cast<int>(by.y)), 1));
    settle();
    EXPECT_TRUE(showsAFreshRepaint("scroll-settled-" + std::to_string(static_cast<int>(by.y))));
  }
  canvas->scrollTo({0, 0});
  settle();
  canvas->undoDrawing();
  canvas->undoDrawing();
  EXPECT_TRUE(showsAFreshRepaint("undo"));
  // The outlines that were kept must give way to those of the marks as they now are.
  std::vector<drawing::MarkId> strokes;
  for (const Mark& mark : canvas->drawingSnapshot()) {
    if (mark.tool == Tool::pen || mark.tool == Tool::ellipse || mark.tool == Tool::rectangle)
      strokes.push_back(mark.id);
  }
  canvas->drawingSelection().selectDrawingIds(strokes);
  drawing::SelectionStyleChange wider;
  wider.width = 9;
  EXPECT_TRUE(canvas->selectionCommands().applySelectedDrawingStyle(wider));
  settle();
  EXPECT_TRUE(showsAFreshRepaint("restyle"));
  canvas->undoDrawing();
  settle();
  EXPECT_TRUE(showsAFreshRepaint("restyle-undone"));
  canvas->setZoomValue(1.3);
  settle();
  EXPECT_TRUE(showsAFreshRepaint("zoom"));
  canvas->rotateClockwise();
  settle();
  EXPECT_TRUE(showsAFreshRepaint("rotation"));
  saveScreenshot(shown(), "canvas-frames");
}

/// Strokes and shapes all over the first page, with a text box (painted on the main thread) among them.
std::vector<Mark> densePage(int strokes) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.05, 0.85);
  std::vector<Mark> marks;
  for (int s = 0; s < strokes; ++s) {
    const Point start{unit(random), unit(random)};
    std::vector<Point> points;
    for (int i = 0; i < 30; ++i) points.push_back({start.x + 0.004 * i, start.y + 0.01 * std::sin(i / 4.0 + s)});
    const Tool tool = s % 7 == 3 ? Tool::marker : Tool::pen;
    marks.push_back(strokeMark(tool, points, inkStyle(0.1 * (s % 10), 0.2, 0.7, 1 + s % 5, s % 3 == 0 ? 0.5 : 1)));
  }
  Mark frame = strokeMark(Tool::rectangle, {{0.1, 0.1}, {0.7, 0.5}}, inkStyle(0, 0.5, 0, 3));
  frame.smoothing = InkSmoothing::straight;
  marks.push_back(frame);
  for (const Mark& mark : storable(everyTool({300, 400}))) {
    if (mark.tool == Tool::textBox) marks.push_back(mark);
  }
  return marks;
}

TEST_F(CanvasPaint, PageContentPaintedWhileItChangesIsNeverKept) {
  // Each change is made after the content worker has painted cells of the state before it and before they are
  // back on the main thread: they must be dropped, and the cells painted after it must equal a live repaint.
  const std::vector<Mark> marks = densePage(240);
  auto selectAll = [&] {
    std::vector<drawing::MarkId> ids;
    for (const Mark& mark : canvas->drawingSnapshot()) {
      if (mark.tool != Tool::textBox) ids.push_back(mark.id);
    }
    canvas->drawingSelection().selectDrawingIds(ids);
  };
  auto widen = [&] {
    selectAll();
    drawing::SelectionStyleChange wider;
    wider.width = 7;
    EXPECT_TRUE(canvas->selectionCommands().applySelectedDrawingStyle(wider));
  };
  std::vector<Point> zigzag;
  for (int i = 0; i <= 60; ++i) zigzag.push_back({0.08 + 0.8 * (i % 2), 0.05 + 0.85 * i / 60.0});
  struct Case {
    const char* name;
    std::function<void()> before;  ///< done and settled before the cells are painted
    std::function<void()> change;
  };
  const std::vector<Case> cases{
      {"stroke",
       {},
       [&] {
         canvas->setDrawingTool(Tool::pen);
         canvas->setDrawingStyle(inkStyle(0.9, 0.1, 0.1, 6));
         drag(0, zigzag);
       }},
      {"edit",
       {},
       [&] {
         canvas->setDrawingTool(Tool::select);
         selectAll();
         EXPECT_TRUE(canvas->selectionCommands().rotateSelectedDrawings(0.03));
       }},
      {"restyle", {}, widen},
      {"undo", widen, [&] { canvas->undoDrawing(); }},
      {"zoom", {}, [&] { canvas->setZoomValue(1.2); }},
      {"rotation", {}, [&] { canvas->rotateClockwise(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(marks);
    if (c.before) {
      c.before();
      settle();
    }
    canvas->setDrawingTool(Tool::none);
    // Cells of the present state are painted while the main thread is held back from taking them.
    auto latch = std::make_unique<QueueLatch>(*canvas->contentWorker());
    canvas->contentCache().clear();
    canvas->setNeedsDisplay();
    ASSERT_TRUE(runUntil([&] { return canvas->contentCache().inFlight() > 0; }));
    std::atomic<bool> painted = false;
    canvas->contentWorker()->async([&] { painted = true; });
    latch->release();
    for (int wait = 0; wait < 2000 && !painted; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(painted);
    c.change();
    canvas->repaint();
    settle();
    EXPECT_GT(canvas->contentCache().cellCount(), 0u);
    canvas->setNeedsDisplay();
    EXPECT_TRUE(showsAFreshRepaint(c.name));
  }
}

TEST_F(CanvasPaint, ALongStrokeInProgressShowsAFreshRepaintWhereverItCrossesItself) {
  show();
  // A loop that runs back over its own earlier pieces, so a move repaints pieces that were cut long before it.
  auto loop = [](int i, double turn) {
    return QPoint(static_cast<int>(300 + 200 * std::sin(i / turn) + 0.3 * i * std::cos(i / 7.0)),
                  static_cast<int>(350 + 150 * std::cos(i / 31.0)));
  };
  canvas->setDrawingTool(Tool::pen);
  StrokeStyle style;
  style.width = 6;
  canvas->setDrawingStyle(style);
  QTest::mousePress(canvas.get(), Qt::LeftButton, {}, loop(0, 23));
  for (int i = 1; i <= 400; ++i) {
    QTest::mouseMove(canvas.get(), loop(i, 23));
    if (i == 34 || i == 66 || i == 200 || i == 400) {
      EXPECT_TRUE(showsAFreshRepaint("loop-" + std::to_string(i)));
    }
  }
  // Abandoned, then begun again along the same first points before it turns away: nothing of the first stroke's
  // pieces may stand in for the second's.
  canvas->cancelDrawing();
  QTest::mousePress(canvas.get(), Qt::LeftButton, {}, loop(0, 23));
  // It turns down to the lower left, then crosses that turn from the left.
  const QPoint turn = loop(39, 23);
  auto again = [&](int i) {
    if (i < 40) return loop(i, 23);
    if (i <= 70) return turn + (QPoint(150, 700) - turn) * ((i - 39) / 31.0);
    return QPoint(20 + (i - 71) * 5, 600);
  };
  for (int i = 1; i <= 150; ++i) QTest::mouseMove(canvas.get(), again(i));
  EXPECT_TRUE(showsAFreshRepaint("begun-again"));
  QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, again(150));
  EXPECT_TRUE(showsAFreshRepaint("released"));
}

TEST_F(CanvasPaint, AStrokeCirclingInOneSpotShowsAFreshRepaintAndBlendsOnceInEveryInk) {
  show();
  // Round and round inside a spot of 20 pixels, so that every new segment's repaint lies over all the earlier ones.
  const QPoint centre = widget(0, {0.3, 0.45});
  auto circling = [&](int i) {
    const double radius = 3 + 4 * (0.5 + 0.5 * std::sin(i * 0.05));
    return centre + QPoint(static_cast<int>(std::lround(radius * std::cos(i * 0.8))),
                           static_cast<int>(std::lround(radius * std::sin(i * 0.8))));
  };
  const QColor paper = shown().pixelColor(centre);
  ASSERT_EQ(paper, QColor(Qt::white));
  struct Ink {
    const char* name;
    Tool tool;
    StrokeStyle style;
    bool variable = false;  ///< the pen's width follows its speed
    std::uint8_t tapePattern = 0;
  };
  // A variable width that still covers the middle of the spot wherever the pen passes close to it.
  PenInputSettings variable;
  variable.variable = true;
  variable.widths = {0.6, 1, 0.8, 400, 0.025};
  auto patterned = [](StrokeStyle style, StrokePatternKind kind, double phase) {
    style.pattern = static_cast<std::int32_t>(kind);
    style.dashPhase = phase;
    return style;
  };
  // Colours away from 0 and 1, so that a second blend would show: a marker multiplies, a translucent pen covers.
  const Ink inks[] = {
      {"pen", Tool::pen, inkStyle(0.2, 0.3, 0.7, 5)},
      {"translucent-pen", Tool::pen, inkStyle(0.2, 0.3, 0.7, 5, 0.4)},
      {"marker", Tool::marker, inkStyle(0.9, 0.6, 0.2, 8, 1)},
      {"translucent-marker", Tool::marker, inkStyle(0.9, 0.6, 0.2, 8, 0.5)},
      {"tape", Tool::tape, inkStyle(0.95, 0.6, 0.7, 10)},
      {"tape-with-stars", Tool::tape, inkStyle(0.95, 0.6, 0.7, 16), false, 4},
      {"variable-pen", Tool::pen, inkStyle(0.2, 0.3, 0.7, 10), true},
      {"translucent-variable-pen", Tool::pen, inkStyle(0.2, 0.3, 0.7, 10, 0.4), true},
      {"dashed-pen", Tool::pen, patterned(inkStyle(0.2, 0.3, 0.7, 8, 0.4), StrokePatternKind::dashed, 5)},
      {"dotted-marker", Tool::marker, patterned(inkStyle(0.9, 0.6, 0.2, 8), StrokePatternKind::dotted, 0)},
      {"soft-pencil", Tool::pencil, inkStyle(0.2, 0.3, 0.7, 8, 0.6)},
  };
  // A soft edge, so that the Pencil's graphite is laid through every one of its edge layers.
  PencilStrokeSettings pencil;
  pencil.texture = {.version = 1, .seed = 7, .scale = 0.5, .baseOpacity = 0.45, .grainOpacity = 0.8};
  pencil.edgeSoftness = 0.8;
  canvas->setPencilInputSettings(pencil);
  for (const Ink& ink : inks) {
    SCOPED_TRACE(ink.name);
    canvas->setDrawingTool(ink.tool);
    canvas->setDrawingStyle(ink.style);
    canvas->setPenInputSettings(ink.variable ? variable : PenInputSettings{});
    canvas->setTapePattern(ink.tapePattern);
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, circling(0));
    for (int i = 1; i <= 300; ++i) {
      QTest::mouseMove(canvas.get(), circling(i));
      QCoreApplication::processEvents();  // one frame a sample, as a pen draws
      if (i == 20 || i == 100 || i == 300) {
        EXPECT_TRUE(showsAFreshRepaint(std::string(ink.name) + "-" + std::to_string(i)));
      }
    }
    ASSERT_TRUE(canvas->drawing().store().activeMark());
    const Mark& active = *canvas->drawing().store().activeMark();
    EXPECT_GT(active.points.size(), 200u);
    if (ink.variable) {
      ASSERT_EQ(active.widthFactors.size(), active.points.size());
      const auto [thinnest, widest] = std::minmax_element(active.widthFactors.begin(), active.widthFactors.end());
      EXPECT_LT(*thinnest, *widest);  // the width did vary along the stroke
    }
    // The middle of the spot lies under the stroke many times over, and still shows it once over the paper; the
    // Pencil's grain has no one colour to compare.
    const StrokeStyle& s = ink.style;
    if (ink.tool == Tool::pencil) {
      // The Pencil's grain has no one colour to compare: the stroke in progress shows what the finished one shows,
      // but for a level or so where the graphite is sampled and where the pieces' antialiased edges meet.
      const QImage during = shown();
      QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, circling(300));
      settle();
      ASSERT_EQ(canvas->drawingSnapshot().size(), 1u);
      const QRect spot(centre - QPoint(20, 20), QSize(41, 41));
      EXPECT_NE(during.pixelColor(centre), paper);
      EXPECT_LE(largestDifference(during, shown(), spot), 16);
      canvas->undoDrawing();
      settle();
      continue;
    }
    if (ink.tapePattern != 0) {
      // Motifs have no one colour either.
      canvas->cancelDrawing();
      EXPECT_TRUE(showsAFreshRepaint(std::string(ink.name) + "-cancelled"));
      continue;
    }
    auto once = [&](double component) { return 255 * (1 - s.opacity + s.opacity * component); };
    const QColor shownThere = shown().pixelColor(centre);
    EXPECT_NEAR(shownThere.red(), once(s.red), 2);
    EXPECT_NEAR(shownThere.green(), once(s.green), 2);
    EXPECT_NEAR(shownThere.blue(), once(s.blue), 2);
    canvas->cancelDrawing();
    EXPECT_TRUE(showsAFreshRepaint(std::string(ink.name) + "-cancelled"));
  }
}

TEST_F(CanvasPaint, AVariableWidthStrokeShowsWhileDrawnWhatItShowsFinished) {
  show();
  canvas->setZoomValue(2);  // so that a width or a position off by the zoom shows
  settle();
  PenInputSettings variable;
  variable.variable = true;
  canvas->setPenInputSettings(variable);
  canvas->setDrawingTool(Tool::pen);
  canvas->setDrawingStyle(inkStyle(0.2, 0.3, 0.7, 8));
  // Out and back across the page and then round in a spot, so that many pieces are kept and overlap.
  auto at = [&](int i) {
    if (i < 240) return widget(0, {0.1 + 0.0015 * i, 0.3 + 0.03 * std::sin(i * 0.07)});
    const QPoint spot = widget(0, {0.3, 0.3});
    return spot + QPoint(static_cast<int>(std::lround(6 * std::cos(i * 0.7))),
                         static_cast<int>(std::lround(6 * std::sin(i * 0.7))));
  };
  const QImage paper = shown();
  const auto [during, after] = drawnAndFinished(at, 400);
  ASSERT_EQ(canvas->drawingSnapshot().size(), 1u);
  ASSERT_FALSE(canvas->drawingSnapshot().front().widthFactors.empty());
  // The finished stroke is drawn piece by piece and the one in progress as the union of its pieces: they may
  // differ where antialiased edges meet, never by a gap, a missing disk or a width.
  int inked = 0;
  int worst = 0;
  for (int y = 0; y < during.height(); ++y) {
    for (int x = 0; x < during.width(); ++x) {
      if (paper.pixel(x, y) != after.pixel(x, y)) ++inked;
      const QColor a = during.pixelColor(x, y);
      const QColor b = after.pixelColor(x, y);
      worst = std::max(
          {worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    }
  }
  EXPECT_GT(inked, 1000);
  EXPECT_LE(worst, 96);
}

TEST_F(CanvasPaint, ADashedOrDottedStrokeShowsWhileDrawnThePatternItShowsFinished) {
  show();
  canvas->setZoomValue(2);  // so that a length measured without the zoom shows
  settle();
  canvas->setDrawingTool(Tool::pen);
  // Once across the page without crossing itself: a dash or dot out of its place shows whole.
  auto at = [&](int i) { return widget(0, {0.05 + 0.003 * i, 0.3 + 0.05 * std::sin(i * 0.09)}); };
  for (const StrokePatternKind kind : {StrokePatternKind::dashed, StrokePatternKind::dotted}) {
    SCOPED_TRACE(static_cast<int>(kind));
    StrokeStyle style = inkStyle(0.2, 0.3, 0.7, 4);
    style.pattern = static_cast<std::int32_t>(kind);
    style.dashPhase = 7;
    canvas->setDrawingStyle(style);
    const QImage paper = shown();
    const auto [during, after] = drawnAndFinished(at, 300);
    int inked = 0, differ = 0, worst = 0;
    for (int y = 0; y < during.height(); ++y) {
      for (int x = 0; x < during.width(); ++x) {
        if (paper.pixel(x, y) != after.pixel(x, y)) ++inked;
        if (during.pixel(x, y) != after.pixel(x, y)) ++differ;
        worst = std::max(worst, largestDifference(during, after, QRect(x, y, 1, 1)));
      }
    }
    EXPECT_GT(inked, 1000);
    // The finished stroke's dashes are one outline and the pieces' are several: they may differ only at the
    // antialiased edges where a dash runs on from one piece into the next.
    EXPECT_LT(differ, inked / 40);
    EXPECT_LE(worst, 64);
    canvas->undoDrawing();
    settle();
  }
}

TEST_F(CanvasPaint, ATapeStripWithMotifsShowsWhileDrawnTheMotifsItShowsFinished) {
  show();
  canvas->setZoomValue(2);  // so that a motif placed by the view rather than the page shows
  settle();
  canvas->setDrawingTool(Tool::tape);
  canvas->setDrawingStyle(inkStyle(0.95, 0.75, 0.3, 16));
  // Once across the page and back over itself, so that pieces overlap and a motif lies across their seams.
  auto at = [&](int i) {
    const double t = i < 150 ? i : 300 - i;
    return widget(0, {0.1 + 0.005 * t, 0.3 + 0.04 * std::sin(i * 0.05) + (i < 150 ? 0 : 0.02)});
  };
  for (std::uint8_t pattern = 1; pattern <= 8; ++pattern) {
    SCOPED_TRACE(static_cast<int>(pattern));
    canvas->setTapePattern(pattern);
    const QImage paper = shown();
    const auto [during, after] = drawnAndFinished(at, 300);
    ASSERT_EQ(canvas->drawingSnapshot().size(), 1u);
    ASSERT_EQ(static_cast<int>(canvas->drawingSnapshot().front().tapePattern), pattern);
    int inked = 0, differ = 0, worst = 0;
    for (int y = 0; y < during.height(); ++y) {
      for (int x = 0; x < during.width(); ++x) {
        if (paper.pixel(x, y) != after.pixel(x, y)) ++inked;
        const int difference = largestDifference(during, after, QRect(x, y, 1, 1));
        if (difference > 8) ++differ;
        worst = std::max(worst, difference);
      }
    }
    EXPECT_GT(inked, 1000);
    // The finished strip clips its motifs to its footprint and the one in progress lays them through its pieces'
    // coverage: they may differ at the strip's antialiased edge, and by a level or two of rounding where motifs
    // overlap one another, laid in a layer of their own rather than onto the band.
    EXPECT_LT(differ, inked / 40);
    EXPECT_LE(worst, 64);
    if (pattern == 4) saveScreenshot(during, "tape-stars-while-drawn");
    canvas->undoDrawing();
    settle();
  }
}

TEST_F(CanvasPaint, AFrameOfAStrokeInProgressDrawsNoFinishedMarkFromItsPoints) {
  // Under one spot: a Pencil stroke (whose cells are never built between frames), a variable-width stroke and a
  // dashed stroke.
  const TextBox spot{0.2, 0.3, 0.5, 0.5};
  std::vector<Point> zigzag;
  for (int i = 0; i <= 40; ++i) zigzag.push_back({0.2 + 0.3 * i / 40.0, i % 2 == 0 ? 0.32 : 0.48});
  Mark dashed = strokeMark(Tool::pen, wave(0.4, 0.2, 0.5), inkStyle(0.1, 0.6, 0.2, 5));
  dashed.style.pattern = static_cast<std::int32_t>(StrokePatternKind::dashed);
  const std::vector<Mark> marks{pencilStroke({300, 400}, zigzag, 0.5), variableStroke(400, 1, 6, spot), dashed};
  auto circling = [&](int i) {
    return widget(0, {0.35, 0.4}) + QPoint(static_cast<int>(std::lround(6 * std::cos(i * 0.7))),
                                           static_cast<int>(std::lround(6 * std::sin(i * 0.7))));
  };
  struct Case {
    const char* name;
    Tool tool;
    StrokeStyle style;
    std::uint8_t tapePattern = 0;
    bool afterUndo = false;  ///< begun just after an undo dropped every kept cell
  };
  const Case cases[] = {
      {"pen", Tool::pen, inkStyle(0.2, 0.3, 0.7, 5)},
      {"pen-after-undo", Tool::pen, inkStyle(0.2, 0.3, 0.7, 5), 0, true},
      {"pencil", Tool::pencil, inkStyle(0.2, 0.3, 0.7, 8)},
      {"tape-with-motifs", Tool::tape, inkStyle(0.4, 0.7, 0.9, 12), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(marks);
    if (c.afterUndo) {
      canvas->setDrawingTool(Tool::pen);
      drag(0, wave(0.8));
      settle();
      canvas->undoDrawing();
      QCoreApplication::processEvents();
    }
    canvas->setDrawingTool(c.tool);
    canvas->setDrawingStyle(c.style);
    canvas->setTapePattern(c.tapePattern);
    const MarkPass& pass = canvas->markPass();
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, circling(0));
    std::uint64_t marksBefore = 0, piecesBefore = 0;
    constexpr int kFrames = 200;
    for (int i = 1; i <= kFrames; ++i) {
      QTest::mouseMove(canvas.get(), circling(i));
      QCoreApplication::processEvents();  // one frame a sample
      if (i == 4) {
        // The first frames may build what lies under the stroke, once.
        marksBefore = pass.marksDrawn();
        piecesBefore = pass.liveInkPieces();
      }
    }
    ASSERT_TRUE(canvas->drawing().store().activeMark());
    EXPECT_EQ(pass.marksDrawn(), marksBefore);
    // Each piece of the stroke is filled once, as its samples settle it.
    EXPECT_LE(pass.liveInkPieces() - piecesBefore, kFrames / kLiveInkPieceSegments + 1);
    EXPECT_TRUE(showsAFreshRepaint(c.name, 2));
    canvas->cancelDrawing();
    canvas->setTapePattern(0);
  }
}

TEST_F(CanvasPaint, TheZoomViewPaneShowsAStrokeInProgressFillingOnlyItsNewPieces) {
  show();
  canvas->zoomView().setZoomRegion(editor::ZoomRegion{0, {0.1, 0.2, 0.6, 0.5}});
  canvas->setDrawingTool(Tool::pen);
  canvas->setDrawingStyle(inkStyle(0.2, 0.3, 0.7, 3));
  QImage pane(600, 360, QImage::Format_ARGB32_Premultiplied);
  auto paintPane = [&] {
    pane.fill(Qt::white);
    QPainter painter(&pane);
    canvas->drawZoomDrawingOverlayInRect(painter, QRectF(pane.rect()));
  };
  // Written through the pane, round and round in the region: every piece lies under each repaint of the pane.
  const viewer::Box& box = canvas->viewport().layout().pages.front();
  auto at = [&](int i) {
    const double radius = 0.02 + 0.01 * std::sin(i * 0.05);
    return viewer::pageUnitToView(box, 0, {0.35 + radius * std::cos(i * 0.7), 0.35 + radius * std::sin(i * 0.7)});
  };
  const MarkPass& pass = canvas->markPass();
  canvas->beginDrawingAt(at(0), 1, Clock::shared().now(), std::nullopt);
  const std::uint64_t before = pass.liveInkPieces();
  constexpr int kSamples = 300;
  for (int i = 1; i <= kSamples; ++i) {
    canvas->extendDrawingAt(at(i), Clock::shared().now(), std::nullopt);
    QCoreApplication::processEvents();
    paintPane();
  }
  ASSERT_TRUE(canvas->drawing().store().activeMark());
  // Each piece once in the viewport and once in the pane.
  EXPECT_LE(pass.liveInkPieces() - before, 2 * (kSamples / kLiveInkPieceSegments + 1));
  const QImage during = pane;
  canvas->endDrawing();
  settle();
  ASSERT_EQ(canvas->drawingSnapshot().size(), 1u);
  paintPane();
  saveScreenshot(during, "zoom-view-pane-while-drawn");
  // The pane shows while the stroke is drawn what it shows of the finished stroke, but where antialiased edges of
  // its pieces meet, which a stroke circling in one spot has many of.
  int inked = 0, differ = 0;
  for (int y = 0; y < pane.height(); ++y) {
    for (int x = 0; x < pane.width(); ++x) {
      if (pane.pixel(x, y) != qRgb(255, 255, 255)) ++inked;
      if (largestDifference(during, pane, QRect(x, y, 1, 1)) > 8) ++differ;
    }
  }
  EXPECT_GT(inked, 1000);
  EXPECT_LT(differ, inked / 20);
}

TEST_F(CanvasPaint, MarksKeepTheirLooksThroughTheCanvas) {
  Mark marker = strokeMark(Tool::marker, {{0.2, 0.8}, {0.8, 0.8}}, inkStyle(1, 1, 0, 14, 1));
  Mark loop = strokeMark(Tool::pen, {{0.1, 0.3}, {0.4, 0.6}, {0.4, 0.3}, {0.1, 0.6}}, inkStyle(0.9, 0.1, 0.1, 8, 0.5));
  Mark pencil = pencilStroke({300, 400}, {{0.55, 0.55}, {0.9, 0.55}}, 0);
  Mark image;
  image.tool = Tool::image;
  image.points = {{0.55, 0.05}, {0.9, 0.05}, {0.9, 0.2}, {0.55, 0.2}};
  image.bounds = {0.55, 0.05, 0.9, 0.2};
  image.image = quadrantAsset();
  image.imageCrop = {0.5, 0, 1, 0.5};
  image.smoothing = InkSmoothing::straight;
  image.style = inkStyle(0, 0, 0, 1);
  Mark pen = strokeMark(Tool::pen, {{0.45, 0.65}, {0.95, 0.65}}, inkStyle(0, 0, 1, 3));
  Mark tape = strokeMark(Tool::tape, {{0.6, 0.65}, {0.8, 0.65}}, inkStyle(0.95, 0.6, 0.7, 20));
  // Tape first in the list, and still above the pen stroke.
  show({tape, marker, loop, pencil, image, pen});
  const QImage image0 = shown();
  saveScreenshot(image0, "canvas-probes");
  auto near = [&](const QImage& at, QPoint p, QColor expected, int tolerance) {
    const QColor c = at.pixelColor(p);
    return std::abs(c.red() - expected.red()) <= tolerance && std::abs(c.green() - expected.green()) <= tolerance &&
           std::abs(c.blue() - expected.blue()) <= tolerance;
  };
  // Multiply: over the page's dark rectangle the opaque yellow marker leaves it black; over paper it is yellow.
  EXPECT_TRUE(near(image0, widget(0, {0.3, 0.8}), Qt::black, 8));
  EXPECT_TRUE(near(image0, widget(0, {0.7, 0.8}), QColor(255, 255, 0), 4));
  // A translucent loop has one tone where it crosses itself.
  const QColor single = image0.pixelColor(widget(0, {0.175, 0.375}));
  EXPECT_FALSE(near(image0, widget(0, {0.175, 0.375}), Qt::white, 20));
  EXPECT_TRUE(near(image0, widget(0, {0.25, 0.45}), single, 1));
  // Pencil grain varies the graphite along the stroke.
  std::set<int> tones;
  for (int x = widget(0, {0.6, 0.55}).x(); x < widget(0, {0.85, 0.55}).x(); ++x)
    tones.insert(qGray(image0.pixel(x, widget(0, {0, 0.55}).y())));
  EXPECT_GT(tones.size(), 8u);
  // The crop shows only the image's green quadrant.
  for (double u : {0.57, 0.72, 0.88}) EXPECT_TRUE(near(image0, widget(0, {u, 0.12}), Qt::green, 2)) << u;
  // Tape covers the pen until a click reveals it; a second click covers it again.
  const QColor tapeColour(242, 153, 178);
  EXPECT_TRUE(near(image0, widget(0, {0.7, 0.65}), tapeColour, 3));
  EXPECT_TRUE(near(image0, widget(0, {0.5, 0.65}), Qt::blue, 3));
  canvas->setDrawingTool(Tool::tape);
  QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, widget(0, {0.7, 0.65}));
  EXPECT_TRUE(canvas->drawingSnapshot().front().tapeRevealed);
  EXPECT_TRUE(near(shown(), widget(0, {0.7, 0.65}), Qt::blue, 3));
  QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, widget(0, {0.7, 0.65}));
  EXPECT_TRUE(near(shown(), widget(0, {0.7, 0.65}), tapeColour, 3));
  EXPECT_EQ(canvas->drawingRevision(), 3u);
}

TEST_F(CanvasPaint, OutlinesOfPagesLeftFarBehindAreDroppedAndTheirPagesComeBackAlike) {
  constexpr int kPages = 8;
  document = sampleDocument(kPages);
  std::vector<Mark> marks;
  StrokeStyle style;
  style.width = 4;
  for (int page = 0; page < kPages; ++page) {
    for (int line = 0; line < 3; ++line) {
      Mark mark = strokeMark(Tool::pen, wave(0.3 + 0.2 * line), style);
      mark.page = page;
      marks.push_back(mark);
    }
  }
  sharedOutlineCache().clear();
  canvas->showDocument(document, pageSizes(*document), marks);
  settle();
  const QImage first = shown();
  const viewer::Box firstBox = canvas->viewport().layout().pages[0];
  const auto keptFor = [&](const viewer::Box& box) {
    std::size_t kept = 0;
    sharedOutlineCache().dropWhere([&](const OutlineKey& key) {
      kept += key.boxX == box.x && key.boxY == box.y && key.boxWidth == box.width && key.boxHeight == box.height;
      return false;
    });
    return kept;
  };
  ASSERT_EQ(keptFor(firstBox), 3u);
  // An outline drawn into another box, as a preview draws, is not this view's to drop.
  const viewer::Box elsewhere{0, 0, firstBox.width / 2, firstBox.height / 2};
  QImage preview(static_cast<int>(elsewhere.width), static_cast<int>(elsewhere.height),
                 QImage::Format_ARGB32_Premultiplied);
  {
    QPainter painter(&preview);
    drawMark(painter, marks[0], elsewhere, document->pageSize(0), 0, canvas->viewport().zoom() / 2,
             QRectF(preview.rect()));
  }
  ASSERT_EQ(keptFor(elsewhere), 1u);

  // Scrolling a page at a time to the last page leaves the first one far behind.
  for (int page = 1; page < kPages; ++page) {
    canvas->scrollTo({0, canvas->viewport().layout().pages[static_cast<std::size_t>(page)].y});
    settle();
  }
  EXPECT_EQ(keptFor(firstBox), 0u);
  EXPECT_EQ(keptFor(elsewhere), 1u);
  EXPECT_TRUE(showsAFreshRepaint("far"));

  // Back at the top, the page is drawn from outlines stroked again, and shows what it first showed.
  canvas->scrollTo({0, 0});
  settle();
  EXPECT_EQ(keptFor(firstBox), 3u);
  EXPECT_EQ(largestDifference(shown(), first, first.rect()), 0);
  EXPECT_TRUE(showsAFreshRepaint("back"));
}

TEST_F(CanvasPaint, SearchHitsLieUnderTheMarksThroughSearchesStepsEditsAndZooms) {
  // Lines of words that the search finds several times, some side by side, on two pages.
  std::vector<tolvo_pdf::testing::PageSpec> specs;
  for (int page = 0; page < 2; ++page) {
    tolvo_pdf::testing::PageSpec spec;
    spec.width = 300;
    spec.height = 400;
    for (int line = 0; line < 5; ++line)
      spec.content += tolvo_pdf::testing::textContent("ink inkink and more ink", 30, 360 - 30 * line, 14) + "\n";
    specs.push_back(spec);
  }
  document = std::make_shared<Document>(tolvo_pdf::testing::simpleDocument(specs), "");
  // Over the hits: an opaque pen, a translucent loop, a multiplying marker, Tape (drawn above everything), a shape.
  const std::vector<Mark> marks = {
      strokeMark(Tool::pen, {{0.05, 0.12}, {0.9, 0.2}}, inkStyle(0, 0, 1, 3)),
      strokeMark(Tool::pen, {{0.1, 0.1}, {0.4, 0.3}, {0.4, 0.1}, {0.1, 0.3}}, inkStyle(0.9, 0.1, 0.1, 8, 0.5)),
      strokeMark(Tool::marker, {{0.1, 0.26}, {0.8, 0.26}}, inkStyle(0.2, 1, 0.2, 12, 0.6)),
      strokeMark(Tool::tape, {{0.5, 0.1}, {0.7, 0.1}}, inkStyle(0.95, 0.6, 0.7, 16)),
      strokeMark(Tool::ellipse, {{0.55, 0.18}, {0.85, 0.3}}, inkStyle(0, 0.5, 0, 2, 0.7)),
  };
  canvas->showDocument(document, pageSizes(*document), marks);
  settle();
  auto search = [&](const std::u16string& query) {
    canvas->search().startSearch(query);
    ASSERT_TRUE(runUntil([&] { return !canvas->search().searching(); }));
    settle();
  };
  search(u"ink");
  ASSERT_EQ(canvas->search().searchResultCount(), 40u);
  EXPECT_TRUE(showsAFreshRepaint("hits"));
  // The frames drawn while the content worker still painted the cells under the hits drew them live; the next one
  // draws from the cells.
  canvas->setNeedsDisplay();
  EXPECT_TRUE(showsAFreshRepaint("hits-from-cells"));
  EXPECT_GT(canvas->hitPass().keptCount(), 0u) << "the patches over kept cells are kept";
  canvas->search().findNext(false);
  EXPECT_TRUE(showsAFreshRepaint("next-hit"));
  // A stroke through the hits is added onto the kept pixels.
  canvas->setDrawingTool(Tool::pen);
  canvas->setDrawingStyle(inkStyle(0.5, 0, 0.5, 4, 0.5));
  drag(0, wave(0.14));
  settle();
  EXPECT_TRUE(showsAFreshRepaint("stroke-over-hits"));
  // The same search again, another one, and none: the hits come and go over the same kept pixels.
  search(u"ink");
  EXPECT_TRUE(showsAFreshRepaint("same-search"));
  search(u"more");
  EXPECT_TRUE(showsAFreshRepaint("other-search"));
  search(u"");
  EXPECT_TRUE(showsAFreshRepaint("no-search"));
  search(u"ink");
  for (const double zoom : {1.3, 2.0}) {
    canvas->setZoomValue(zoom);
    settle();
    EXPECT_TRUE(showsAFreshRepaint("zoom-" + std::to_string(static_cast<int>(zoom * 10))));
    const Point origin = canvas->viewport().origin();
    canvas->scrollTo({origin.x + 13, origin.y + 37});
    settle();
    EXPECT_TRUE(showsAFreshRepaint("zoom-scrolled-" + std::to_string(static_cast<int>(zoom * 10))));
  }
  canvas->rotateClockwise();
  settle();
  EXPECT_TRUE(showsAFreshRepaint("rotated"));
  saveScreenshot(shown(), "canvas-search-hits");
}

TEST_F(CanvasPaint, ARepaintThatMeetsOnlyAPageEdgeBandDrawsTheBand) {
  // The band around a sheet lies just outside the page: a repaint beside the page, or in the gap between two, that
  // starts or ends at the page's edge still draws its pixels. At zoom 2 the pages lie on whole pixels.
  tolvo_pdf::testing::PageSpec spec;
  spec.width = 300;
  spec.height = 400;
  document = std::make_shared<Document>(tolvo_pdf::testing::simpleDocument({spec, spec}), "");
  canvas->showDocument(document, pageSizes(*document), {});
  canvas->setZoomValue(2.0);
  settle();
  canvas->contentCache().setEnabled(false);
  const viewer::Box first = canvas->viewport().layout().pages[0], second = canvas->viewport().layout().pages[1];
  struct Split {
    Point origin;
    bool across;  ///< cut at x, else at y
    double at;
  };
  for (const Split& split : {Split{{0, 700}, true, first.x}, Split{{48, 700}, true, first.x + first.width},
                             Split{{0, 700}, false, first.y + first.height}, Split{{0, 700}, false, second.y}}) {
    canvas->scrollTo(split.origin);
    settle();
    const QImage whole = paintViewport(*canvas);
    const viewer::Box v = canvas->viewport().visible();
    ASSERT_EQ(v.x, split.origin.x);
    ASSERT_EQ(v.y, split.origin.y);
    QImage pieces(whole.size(), QImage::Format_ARGB32_Premultiplied);
    pieces.fill(Qt::magenta);
    {
      QPainter painter(&pieces);
      painter.translate(-v.x, -v.y);
      const QRectF all(v.x, v.y, v.width, v.height);
      const QRectF before = split.across ? QRectF(QPointF(v.x, v.y), QPointF(split.at, all.bottom()))
                                         : QRectF(QPointF(v.x, v.y), QPointF(all.right(), split.at));
      const QRectF after = split.across ? QRectF(QPointF(split.at, v.y), all.bottomRight())
                                        : QRectF(QPointF(v.x, split.at), all.bottomRight());
      canvas->drawRect(painter, before);
      canvas->drawRect(painter, after);
    }
    EXPECT_EQ(largestDifference(pieces, whole, whole.rect()), 0) << (split.across ? "x " : "y ") << split.at;
  }
  canvas->contentCache().setEnabled(true);
}

TEST_F(CanvasPaint, APageFullOfHitsIsDrawnUnderTheMarksAtOnce) {
  // More separate hits than are drawn one by one: the base is drawn again over all of them together.
  tolvo_pdf::testing::PageSpec spec;
  spec.width = 300;
  spec.height = 400;
  for (int line = 0; line < 27; ++line) {
    spec.content += tolvo_pdf::testing::textContent(
                        "ink    ink    ink    ink    ink    ink    ink    ink    ink    ink", 15, 385 - 14 * line, 10) +
                    "\n";
  }
  document = std::make_shared<Document>(tolvo_pdf::testing::simpleDocument({spec}), "");
  canvas->showDocument(document, pageSizes(*document),
                       {strokeMark(Tool::pen, {{0.05, 0.1}, {0.9, 0.8}}, inkStyle(0.9, 0.1, 0.1, 8, 0.5)),
                        strokeMark(Tool::marker, {{0.1, 0.4}, {0.9, 0.45}}, inkStyle(0.2, 1, 0.2, 12, 0.6))});
  settle();
  canvas->search().startSearch(u"ink");
  ASSERT_TRUE(runUntil([&] { return !canvas->search().searching(); }));
  settle();
  ASSERT_EQ(canvas->search().searchResultCount(), 270u);
  {
    const viewer::Box v = canvas->viewport().visible();
    QImage image(static_cast<int>(v.width), static_cast<int>(v.height), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.translate(-v.x, -v.y);
    EXPECT_EQ(hitPatches(painter, {v.x, v.y, v.width, v.height}, canvas->viewport(), canvas->search()).size(), 1u);
  }
  EXPECT_TRUE(showsAFreshRepaint("full-page-hits"));
  canvas->search().findNext(false);
  const Point origin = canvas->viewport().origin();
  canvas->scrollTo({origin.x, origin.y + 23});
  settle();
  EXPECT_TRUE(showsAFreshRepaint("full-page-hits-scrolled"));
}

TEST_F(CanvasPaint, ABrokenMarkIsReportedOnceAndTheRestStillDraw) {
  Mark left = strokeMark(Tool::pen, {{0.1, 0.6}, {0.4, 0.6}}, inkStyle(0, 0, 1, 4));
  Mark right = strokeMark(Tool::pen, {{0.6, 0.6}, {0.9, 0.6}}, inkStyle(0, 0, 1, 4));
  Mark profiled = strokeMark(Tool::pen, {{0.1, 0.4}, {0.9, 0.4}}, inkStyle(0, 0, 0, 4));
  profiled.pen = drawing::PenStrokeData{1, {}, {drawing::kNoPenPressure, drawing::kNoPenPressure}};
  int statuses = 0;
  canvas->callbacks().statusChanged = [&](std::int64_t, std::int64_t, const std::string&, double) { ++statuses; };
  show({left, profiled, right});
  EXPECT_EQ(canvas->presentationIssues(), std::vector<std::string>{"ink_render"});
  const QImage image = shown();
  EXPECT_EQ(image.pixelColor(widget(0, {0.25, 0.6})), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(widget(0, {0.75, 0.6})), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(widget(0, {0.5, 0.4})), QColor(Qt::white)) << "the broken mark is left out";
  // Later frames meet the same mark again without another status update.
  const int before = statuses;
  canvas->contentCache().clear();
  canvas->setNeedsDisplay();
  shown();
  QCoreApplication::processEvents();
  EXPECT_EQ(statuses, before);
  canvas->closeDocument();
  EXPECT_TRUE(canvas->presentationIssues().empty());
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
