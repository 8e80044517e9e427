/*
 * Renders single marks or small sets of them to an offscreen image through a TestPage and judges
 * the result by its pixels. Positions are given as fractions of the page, and page.at turns them
 * into image pixels, so a test can probe the same spot its mark was built from. The helpers near
 * and looksLike compare colours with a tolerance, because antialiasing and rounding move a channel
 * by a level or more. Other tests call drawMark, noteViewRect, the link lookups or a
 * PencilRenderer directly to check errors, painter state, geometry and cache size. Screenshots are
 * saved for the eye and are not compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "CanvasFixture.h"
#include "MarkGallery.h"
#include "core/base/Error.h"
#include "core/drawing/StickyNote.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/InkRibbon.h"
#include "core/text/RichText.h"
#include "platform/canvas/render/BoxText.h"
#include "platform/canvas/render/MarkRenderer.h"
#include "platform/canvas/render/NoteDrawing.h"
#include "platform/canvas/render/PencilRenderer.h"

namespace tolvo_pdf::macos {
namespace {

using drawing::Mark;
using drawing::Tool;
using testing::inkStyle;
using testing::strokeMark;
using testing::TestPage;

// GoogleTest builds a new fixture for each test, so a test may change page, as the pencil test
// does with its zoom, without touching the next one.
class MarkRenderer : public ::testing::Test {
 protected:
  void SetUp() override { testing::application(); }
  // A page of 400 x 300 points at zoom 1.5 without rotation: one point is 1.5 view units, so the
  // page covers 600 x 450 of them.
  TestPage page{{400, 300}, 1.5, 0};
};

TEST_F(MarkRenderer, EveryToolLooksFinished) {
  // The four values are the quarter turns. The loop works on a copy of page, and the canvas size
  // is asked from that copy because a quarter turn swaps width and height.
  for (int rotation = 0; rotation < 4; ++rotation) {
    TestPage turned = page;
    turned.rotation = rotation;
    int failures = 0;
    const QImage image =
        turned.render(testing::everyTool(page.size), QRectF(QPointF(), QSizeF(turned.canvas())), &failures);
    // Render reports marks that could not be drawn through the counter and does not stop the test,
    // so without this check a missing tool would go unseen. The rotation is added to the message.
    EXPECT_EQ(failures, 0) << rotation;
    testing::saveScreenshot(image, "every-tool-rotation-" + std::to_string(rotation));
  }
}

}  // namespace
}  // namespace tolvo_pdf::macos

namespace tolvo_pdf::macos {
namespace {

QColor colourAt(const QImage& image, QPoint p) { return image.pixelColor(p); }

// Compares channel by channel and ignores alpha. The tolerance is inclusive: with 2, a red of 100
// matches 102 but not 103. One channel out of range is enough to differ.
bool near(const QColor& a, const QColor& b, int tolerance = 2) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

::testing::AssertionResult looksLike(const QImage& image, QPoint p, QColor expected, int tolerance = 2) {
  // The result carries the place, the found and the expected colour, so a failing EXPECT_TRUE
  // tells more than "false".
  const QColor c = colourAt(image, p);
  if (near(c, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at (" << p.x() << ", " << p.y() << ") found " << c.red() << "," << c.green()
                                       << "," << c.blue() << " expected " << expected.red() << "," << expected.green()
                                       << "," << expected.blue();
}

TEST_F(MarkRenderer, MarkersMultiplyOntoThePage) {
  // The stroke is 14 points wide around y = 0.2 x 300 = 60, so it covers 53 to 67. Both probes
  // below, at 56 and 64, lie under the marker.
  const QImage image =
      page.render({strokeMark(Tool::marker, {{0.05, 0.2}, {0.45, 0.2}}, inkStyle(1, 0.9, 0, 14, 0.6))});
  // Over the black text the text stays black; over white paper the marker's colour shows at its opacity.
  EXPECT_TRUE(looksLike(image, page.at(0.25, 56.0 / 300), Qt::black));
  // Multiplied onto white at opacity 0.6, a channel becomes 255 x (0.4 + 0.6 x colour): red 255,
  // green 255 x 0.94 = 240, blue 255 x 0.4 = 102.
  EXPECT_TRUE(looksLike(image, page.at(0.25, 64.0 / 300), QColor(255, 240, 102)));
  // The points come in pairs, and each pair spans one run by opposite corners. The first run ends
  // at x = 0.3, where the second begins.
  Mark highlight = strokeMark(Tool::textHighlight, {{0.1, 0.12}, {0.3, 0.21}, {0.3, 0.12}, {0.5, 0.21}},
                              inkStyle(0.2, 0.6, 1, 1, 0.5));
  const QImage runs = page.render({highlight});
  EXPECT_TRUE(looksLike(runs, page.at(0.2, 50.0 / 300), Qt::black));
  // Two runs that touch are one fill: no darker seam where they meet.
  EXPECT_TRUE(looksLike(runs, page.at(0.3, 0.13), colourAt(runs, page.at(0.2, 0.13)), 1));
  // At opacity 0.5 over white: red 255 x (0.5 + 0.1) = 153, green 255 x (0.5 + 0.3) = 204, blue
  // stays 255.
  EXPECT_TRUE(looksLike(runs, page.at(0.2, 0.13), QColor(153, 204, 255)));
}

TEST_F(MarkRenderer, TranslucentStrokesKeepOneToneWhereTheyCrossThemselves) {
  const QColor white = Qt::white;
  // A pen loop, a thin pen (under a pixel wide at this zoom) and a variable-width loop, each crossing itself.
  Mark loop = strokeMark(Tool::pen, {{0.1, 0.3}, {0.4, 0.6}, {0.4, 0.3}, {0.1, 0.6}}, inkStyle(0.9, 0.1, 0.1, 8, 0.5));
  Mark thin =
      strokeMark(Tool::pen, {{0.5, 0.3}, {0.8, 0.6}, {0.8, 0.3}, {0.5, 0.6}}, inkStyle(0.9, 0.1, 0.1, 0.5, 0.5));
  Mark variable = loop;
  // The copy moves down by 0.3 of the page height, clear of the first loop's place.
  for (Point& p : variable.points.edit()) p.y += 0.3;
  // The bounds are stored apart from the points, so after the move they must be computed again or
  // they would still describe the old place.
  variable.bounds = inkBounds(variable.points, variable.smoothing);
  // One factor for each of the four points; this is what turns the loop into a variable-width
  // stroke.
  variable.widthFactors = {1, 0.8, 1, 0.8};
  for (const Mark& mark : {loop, variable}) {
    const QImage image = page.render({mark});
    const double dy = mark.points[0].y - 0.3;
    // This spot lies on the first diagonal, halfway between its start and the crossing at (0.25,
    // 0.45), so only one pass of the stroke covers it. For the moved loop dy is 0.3, else 0.
    const QColor single = colourAt(image, page.at(0.175, 0.375 + dy));
    // Guards the next check: if nothing were drawn, both spots would be white and would match each
    // other.
    EXPECT_FALSE(near(single, white, 20));
    EXPECT_TRUE(looksLike(image, page.at(0.25, 0.45 + dy), single, 1));
  }
  const QImage image = page.render({thin});
  // At 0.75 pixels wide the line may spread over neighbouring pixels, so the darkest of the 5 x 5
  // pixels around the crossing is taken instead of one exact pixel.
  int darkest = 255;
  for (int dx = -2; dx <= 2; ++dx) {
    for (int dy = -2; dy <= 2; ++dy)
      darkest = std::min(darkest, colourAt(image, page.at(0.65, 0.45) + QPoint(dx, dy)).green());
  }
  // Blended once: green 255 - 0.5 * (255 - 25) at most, never the doubly blended 82.
  EXPECT_GE(darkest, 139);
}

TEST_F(MarkRenderer, DashesLeaveGapsInStrokeWidths) {
  Mark dashed = strokeMark(Tool::line, {{0.1, 0.5}, {0.9, 0.5}}, inkStyle(0, 0, 0, 4));
  dashed.style.pattern = 1;
  dashed.style.cap = 1;
  const QImage image = page.render({dashed});
  // Dashes of 12 points and gaps of 12 points, 18 view units each at zoom 1.5, from x = 40 + 20.
  const int y = page.at(0.1, 0.5).y();
  const int start = page.at(0.1, 0.5).x();
  // One dash and one gap make a period of 36 view units. Offset 9 is the middle of a dash (0 to
  // 18) and offset 27 the middle of a gap (18 to 36), far from the antialiased ends.
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(looksLike(image, {start + 36 * k + 9, y}, Qt::black)) << k;
    EXPECT_TRUE(looksLike(image, {start + 36 * k + 27, y}, Qt::white)) << k;
  }
  // A phase of 6 points moves the pattern back by 9 view units.
  dashed.style.dashPhase = 6;
  const QImage shifted = page.render({dashed});
  // After the shift ink covers 0 to 9, a gap 9 to 27 and ink again 27 to 45. So 4 is black, 14
  // white and 32 black; without the phase, 14 would be black and 32 white.
  EXPECT_TRUE(looksLike(shifted, {start + 4, y}, Qt::black));
  EXPECT_TRUE(looksLike(shifted, {start + 14, y}, Qt::white));
  EXPECT_TRUE(looksLike(shifted, {start + 32, y}, Qt::black));
}

TEST_F(MarkRenderer, TapeCoversWhatLiesBelowUntilRevealed) {
  // The tape's colour in bytes: 0.95 x 255 = 242, 0.6 x 255 = 153 and 0.7 x 255 = 178.5, where the
  // tolerance takes up the rounding.
  const QColor tapeColour(242, 153, 178);
  Mark pen = strokeMark(Tool::pen, {{0.2, 0.5}, {0.8, 0.5}}, inkStyle(0, 0, 1, 2));
  Mark tape = strokeMark(Tool::tape, {{0.3, 0.5}, {0.7, 0.5}}, inkStyle(0.95, 0.6, 0.7, 20));
  // Marks are painted in the order of the list, so the tape must come after the pen to cover it.
  const QImage covered = page.render({pen, tape});
  EXPECT_TRUE(looksLike(covered, page.at(0.5, 0.5), tapeColour));
  // The pen starts at 0.2 and the tape at 0.3, so at 0.25 the pen lies bare.
  EXPECT_TRUE(looksLike(covered, page.at(0.25, 0.5), Qt::blue));
  // Eight points below the centre line is still inside the tape's half width of 10, but well off
  // the pen, which is only 2 points wide.
  EXPECT_TRUE(looksLike(covered, page.at(0.5, 0.5 + 8.0 / 300), tapeColour));

  tape.tapePattern = TapePattern::grid;
  const QImage patterned = page.render({pen, tape});
  // Counts pixels that differ from the plain tape by more than 40 in some channel. The area is 16
  // x 120 points, or about 24 x 180 pixels, and stays clear of the tape's edges and ends, so these
  // do not count as motifs.
  int motif = 0;
  for (int y = page.at(0, 0.5 - 8.0 / 300).y(); y < page.at(0, 0.5 + 8.0 / 300).y(); ++y) {
    for (int x = page.at(0.35, 0.5).x(); x < page.at(0.65, 0.5).x(); ++x) {
      motif += !near(patterned.pixelColor(x, y), tapeColour, 40);
    }
  }
  EXPECT_GT(motif, 100) << "the motifs show on the tape";
  testing::saveScreenshot(patterned, "tape-grid");
  EXPECT_TRUE(looksLike(patterned, page.at(0.5, 0.5 + 20.0 / 300), Qt::white)) << "motifs stay on the strip";

  // The pattern is taken off again so that the next picture differs from the first one by the
  // revealed state alone.
  tape.tapePattern = TapePattern::none;
  tape.tapeRevealed = true;
  const QImage revealed = page.render({pen, tape});
  EXPECT_TRUE(looksLike(revealed, page.at(0.5, 0.5), Qt::blue));
  // Five points off the centre line is inside the footprint and beside the pen: the paper must
  // show there, with no fill left over.
  EXPECT_TRUE(looksLike(revealed, page.at(0.5, 0.5 + 5.0 / 300), Qt::white));
  // The outline runs along the footprint's edge, 10 points from the centre line.
  const QPoint edge = page.at(0.5, 0.5 + 10.0 / 300);
  // Rounding may put the outline on this pixel row or the next, so the check fails only when both
  // are nearly white.
  EXPECT_FALSE(near(colourAt(revealed, edge), Qt::white, 30) &&
               near(colourAt(revealed, edge + QPoint(0, 1)), Qt::white, 30));
}

TEST_F(MarkRenderer, PencilShowsGrainAndASoftRim) {
  // A larger zoom gives the rim enough pixels to measure: the stroke's half width of 5 points
  // becomes 15 view units.
  page.zoom = 3;
  const QImage hard = page.render({testing::pencilStroke(page.size, {{0.2, 0.5}, {0.8, 0.5}}, 0)});
  const QImage soft = page.render({testing::pencilStroke(page.size, {{0.2, 0.5}, {0.8, 0.5}}, 0.8)});
  testing::saveScreenshot(soft, "pencil-soft");
  // Collects the different grey levels along the centre line. An even stroke would leave a single
  // one.
  std::set<int> tones;
  for (int x = page.at(0.3, 0.5).x(); x < page.at(0.7, 0.5).x(); ++x)
    tones.insert(qGray(hard.pixel(x, page.at(0, 0.5).y())));
  EXPECT_GT(tones.size(), 8U) << "grain varies the graphite along the stroke";
  // Grain makes single pixels jump, so brightness is averaged along a row through the middle part
  // of the stroke, away from its ends. Higher means lighter.
  auto meanGray = [&](const QImage& image, double v) {
    double sum = 0;
    int n = 0;
    for (int x = page.at(0.3, v).x(); x < page.at(0.7, v).x(); ++x, ++n)
      sum += qGray(image.pixel(x, page.at(0, v).y()));
    return sum / n;
  };
  // Near the rim (4 of 5 points out) the soft stroke is much fainter than the hard one; at the core both are dark.
  const double rim = 0.5 + 4.0 / 300;
  // A higher grey is fainter, so the soft rim must be at least 40 levels lighter on average than
  // the hard one.
  EXPECT_GT(meanGray(soft, rim), meanGray(hard, rim) + 40);
  EXPECT_LT(meanGray(soft, 0.5), 200);
  EXPECT_LT(meanGray(hard, 0.5), 200);
}

TEST_F(MarkRenderer, ImagesShowTheirCrop) {
  Mark image;
  image.tool = Tool::image;
  // The corners run from top-left to top-right, bottom-right and bottom-left.
  image.points = {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.8}, {0.2, 0.8}};
  image.bounds = {0.2, 0.2, 0.6, 0.8};
  image.image = testing::quadrantAsset();
  // The crop is left, top, right and bottom as fractions of the source image. This one takes just
  // the top-right quadrant, which is green.
  image.imageCrop = {0.5, 0, 1, 0.5};
  const QImage green = page.render({image});
  // The outer samples lie 0.02 inside the frame, so a wrong crop edge would show a neighbouring
  // quadrant there.
  for (double u : {0.22, 0.4, 0.58}) {
    for (double v : {0.22, 0.5, 0.78}) EXPECT_TRUE(looksLike(green, page.at(u, v), Qt::green)) << u << " " << v;
  }
  // The middle half of the image holds a part of all four quadrants. They meet at the centre of
  // the frame, (0.4, 0.5), and the four probes below lie one to each side.
  image.imageCrop = {0.25, 0.25, 0.75, 0.75};
  const QImage middle = page.render({image});
  EXPECT_TRUE(looksLike(middle, page.at(0.25, 0.25), Qt::red));
  EXPECT_TRUE(looksLike(middle, page.at(0.55, 0.25), Qt::green));
  EXPECT_TRUE(looksLike(middle, page.at(0.25, 0.75), Qt::blue));
  EXPECT_TRUE(looksLike(middle, page.at(0.55, 0.75), Qt::white));
  EXPECT_TRUE(looksLike(middle, page.at(0.65, 0.5), Qt::white)) << "nothing outside the placed image";
  // A multiplied image leaves the black text black.
  image.points = {{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.3}, {0.1, 0.3}};
  // The bounds have to follow the new corners.
  image.bounds = {0.1, 0.1, 0.5, 0.3};
  image.imageCrop = {};
  image.image = testing::quadrantAsset(ImageBlendMode::multiply);
  const QImage multiplied = page.render({image});
  // Both probes fall into the red quadrant: (0.2, 0.12) is a quarter across and a tenth down the
  // frame. Red times black stays black, and red times white stays red.
  EXPECT_TRUE(looksLike(multiplied, page.at(0.2, 50.0 / 300), Qt::black));
  EXPECT_TRUE(looksLike(multiplied, page.at(0.2, 0.12), Qt::red));
}

TEST_F(MarkRenderer, ABrokenMarkIsReportedAndTheOthersStillDraw) {
  Mark before = strokeMark(Tool::pen, {{0.1, 0.5}, {0.4, 0.5}}, inkStyle(0, 0, 1, 4));
  Mark after = strokeMark(Tool::pen, {{0.6, 0.5}, {0.9, 0.5}}, inkStyle(0, 0, 1, 4));
  Mark profiled = before;
  // Pen data on a pen mark makes it a profiled pen, which drawMark refuses with the message
  // checked at the end.
  profiled.pen = drawing::PenStrokeData{};
  Mark textless = strokeMark(Tool::textBox, {{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.2}, {0.1, 0.2}});
  Mark pencilless = strokeMark(Tool::pencil, {{0.1, 0.7}, {0.3, 0.7}});
  Mark outsidePage = strokeMark(Tool::pen, {{0.1, 0.9}, {1.3, 0.9}}, inkStyle(0, 0, 0, 4));
  // One factor for each of the two points, so a wrong count is not what fails here. The second
  // point lies at x = 1.3, past the page edge at 1.
  outsidePage.widthFactors = {1, 1};
  int failures = 0;
  // The sound marks stand first and last, so the blue pixels prove that drawing goes on after four
  // failures in a row.
  const QImage image = page.render({before, profiled, textless, pencilless, outsidePage, after},
                                   QRectF(QPointF(), QSizeF(page.canvas())), &failures);
  EXPECT_EQ(failures, 4);
  EXPECT_TRUE(looksLike(image, page.at(0.25, 0.5), Qt::blue));
  EXPECT_TRUE(looksLike(image, page.at(0.75, 0.5), Qt::blue));

  QImage canvas(page.canvas(), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&canvas);
  // An unusual opacity, so that a painter reset to the default of 1 would be noticed as well as
  // one left changed.
  painter.setOpacity(0.7);
  const QTransform before_ = painter.worldTransform();
  const QRectF all(QPointF(), QSizeF(page.canvas()));
  for (const Mark& mark : {profiled, textless, pencilless, outsidePage}) {
    // Called directly, drawMark throws, where render only counts. Even then the caller gets its
    // painter back with the opacity, transform and clip it had.
    EXPECT_THROW(drawMark(painter, mark, page.box(), page.size, 0, page.zoom, all), Error);
    EXPECT_EQ(painter.opacity(), 0.7);
    EXPECT_EQ(painter.worldTransform(), before_);
    EXPECT_FALSE(painter.hasClipping());
  }
  try {
    // The loop above already proves that this call throws; here only the wording matters.
    drawMark(painter, profiled, page.box(), page.size, 0, page.zoom, all);
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Profiled Pen macOS presentation is not integrated yet");
  }
}

// Repainting only a dirty rectangle must give the pixels of a full repaint there, for every tool and rotation.
TEST_F(MarkRenderer, DirtyRepaintsMatchAFullRepaint) {
  const std::vector<Mark> marks = testing::everyTool(page.size);
  for (int rotation = 0; rotation < 4; ++rotation) {
    TestPage turned = page;
    turned.rotation = rotation;
    const QImage full = turned.render(marks);
    const QSize size = turned.canvas();
    QImage patched = full;
    // Magenta marks what no repaint has reached: a pixel left out keeps it and shows up as a large
    // difference.
    patched.fill(Qt::magenta);
    int worst = 0;
    // The rectangles tile the canvas without gaps or overlap, and the intersection cuts the last
    // ones at its right and bottom edge. Their size makes the edges cut through marks at many
    // places.
    for (int y = 0; y < size.height(); y += 83) {
      for (int x = 0; x < size.width(); x += 97) {
        const QRect dirty = QRect(x, y, 97, 83) & QRect(QPoint(), size);
        turned.repaint(patched, marks, dirty);
      }
    }
    // Qt samples a texture brush from where each clipped span starts, so Pencil grain may differ by a level or
    // two; everything else is exact to the rounding of one level.
    worst = testing::largestDifference(full, patched, QRect(QPoint(), size));
    EXPECT_LE(worst, 2) << "rotation " << rotation;
    // Small rectangles that cut through strokes, images and text.
    for (QRect dirty : {QRect(100, 130, 7, 9), QRect(330, 250, 33, 21), QRect(210, 300, 40, 40)}) {
      // Each rectangle starts from a magenta canvas, so nothing painted for another one can help
      // it. Only the pixels inside it are compared.
      QImage again = full;
      again.fill(Qt::magenta);
      turned.repaint(again, marks, dirty);
      EXPECT_LE(testing::largestDifference(full, again, dirty), 2) << "rotation " << rotation;
    }
  }
}

TEST_F(MarkRenderer, ALongStrokePastTheRibbonLimitIsStillDrawn) {
  // 900 swings in a width of 0.9 x 400 = 360 points are 2.5 swings per point, with about 4.4
  // samples for each.
  const Mark stroke = testing::variableStroke(4000, 1, 900, {0.05, 0.2, 0.95, 0.8});
  std::vector<Point> pagePoints;
  // The ribbon is built in page points, while a mark stores fractions of the page.
  for (Point p : stroke.points) pagePoints.push_back({p.x * page.size.width, p.y * page.size.height});
  EXPECT_THROW(variableInkRibbon(pagePoints, stroke.widthFactors, stroke.smoothing, stroke.style.width, 0.02), Error)
      << "the whole ribbon of this stroke passes a limit";
  int failures = 0;
  const QImage image = page.render({stroke}, QRectF(QPointF(), QSizeF(page.canvas())), &failures);
  EXPECT_EQ(failures, 0);
  testing::saveScreenshot(image, "long-variable-stroke");
  int inked = 0;
  // Probes 39 places along the middle height, which the stroke crosses on each swing. More than 30
  // must be inked, so a stroke drawn only in part fails.
  for (int i = 1; i < 40; ++i) {
    const QPoint p = page.at(0.05 + 0.9 * i / 40.0, 0.5);
    if (!near(colourAt(image, p), Qt::white, 60)) ++inked;
  }
  EXPECT_GT(inked, 30);
}

TEST_F(MarkRenderer, StreamedAndWholeRibbonsDrawTheSamePicture) {
  // The two strokes differ by one sample in about eight thousand. Their shape is nearly the same,
  // so the pictures can be compared pixel by pixel.
  const Mark whole = testing::variableStroke(8192, 0.5, 3, {0.1, 0.3, 0.9, 0.7});
  Mark streamed = testing::variableStroke(8193, 0.5, 3, {0.1, 0.3, 0.9, 0.7});
  const QImage a = page.render({whole});
  const QImage b = page.render({streamed});
  // The samples do not fall on quite the same places, so antialiased edge pixels may differ more
  // than the inside of the stroke, which is held to 2 below.
  EXPECT_LE(testing::largestDifference(a, b, QRect(QPoint(), page.canvas())), 24);
  EXPECT_TRUE(looksLike(b, page.at(0.5, 0.5), colourAt(a, page.at(0.5, 0.5)), 2));
}

TEST_F(MarkRenderer, CullsAndSkipsWhatCannotShow) {
  const QImage blank = page.render({});
  // Nine equal points enclose no area and have no length, so even with a 10-point outline the page
  // must stay as it was.
  std::vector<Point> nine(9, Point{0.5, 0.5});
  Mark polygon = strokeMark(Tool::polygon, nine, inkStyle(0, 0, 0, 10));
  polygon.smoothing = InkSmoothing::cubic;
  EXPECT_EQ(page.render({polygon}), blank);
  // A stroke outside the dirty rectangle costs nothing and raises nothing, even with a broken pattern.
  Mark far = strokeMark(Tool::line, {{0.8, 0.8}, {0.9, 0.9}}, inkStyle(0, 0, 0, 2));
  far.style.pattern = 7;
  QImage canvas = blank;
  QPainter painter(&canvas);
  EXPECT_NO_THROW(drawMark(painter, far, page.box(), page.size, 0, page.zoom, QRectF(20, 20, 100, 100)));
  EXPECT_NO_THROW(drawMark(painter, far, page.box(), page.size, 0, page.zoom, QRectF(1000, 1000, 10, 10)));
  // The same mark throws as soon as the rectangle reaches it, which proves that the two calls
  // above left early and did not accept the pattern.
  EXPECT_THROW(drawMark(painter, far, page.box(), page.size, 0, page.zoom, QRectF(0, 0, 800, 800)), Error);
  // The painter has to finish before the image is read. The comparison also shows that the
  // throwing call left no pixel behind.
  painter.end();
  EXPECT_EQ(canvas, blank);
}

TEST_F(MarkRenderer, DotsAndArrows) {
  // A one-point pen is a dot as wide as the stroke: 6 points at zoom 1.5 is 9 view units.
  const QImage dot = page.render({strokeMark(Tool::pen, {{0.5, 0.5}}, inkStyle(0, 0, 0, 6))});
  const QPoint centre = page.at(0.5, 0.5);
  int wide = 0;
  // Counts the dark pixels in a row of 21 through the centre, which leaves room on both sides of
  // the expected 9.
  for (int x = centre.x() - 10; x <= centre.x() + 10; ++x) wide += qGray(dot.pixel(x, centre.y())) < 128;
  EXPECT_NEAR(wide, 9, 1);
  // A dotted rectangle is only dots: the midpoints between them stay white, and a fill lies under them.
  Mark dotted = strokeMark(Tool::rectangle, {{0.2, 0.2}, {0.8, 0.8}}, inkStyle(0, 0, 0, 2));
  dotted.style.pattern = 2;
  const QImage dots = page.render({dotted});
  int inked = 0;
  for (int x = page.at(0.3, 0.2).x(); x < page.at(0.7, 0.2).x(); ++x)
    inked += qGray(dots.pixel(x, page.at(0, 0.2).y())) < 128;
  // The stretch is 160 points, or 240 pixels. A solid edge would darken nearly all of them and a
  // missing one none.
  EXPECT_GT(inked, 10);
  EXPECT_LT(inked, 100);
  dotted.fill = ShapeFill{1, 1, 0};
  const QImage filled = page.render({dotted});
  EXPECT_TRUE(looksLike(filled, page.at(0.5, 0.5), Qt::yellow));
  // An arrow of zero length shows its shaft's round cap and no head.
  Mark stub = strokeMark(Tool::arrow, {{0.5, 0.5}, {0.5, 0.5}}, inkStyle(0, 0, 0, 4));
  const QImage shaft = page.render({stub});
  EXPECT_TRUE(looksLike(shaft, centre, Qt::black));
  // The cap reaches 2 points, or 3 view units, from the centre, so 8 units away must be paper.
  EXPECT_TRUE(looksLike(shaft, centre + QPoint(8, 0), Qt::white));
  // A loop over one arrow, taken by value so that its pattern can be changed below.
  for (Mark arrow : {strokeMark(Tool::arrow, {{0.2, 0.5}, {0.8, 0.5}}, inkStyle(0, 0, 0, 2))}) {
    const QImage head = page.render({arrow});
    // The barbs end 8 points before the tip and 4 points to either side.
    EXPECT_TRUE(looksLike(head, page.at(0.8 - 7.0 / 400, 0.5 - 3.5 / 300), Qt::black, 80));
    // Each barb runs from the tip to 8 points back and 4 aside. Seven back and 3.5 aside keeps
    // that ratio, so the probe sits on the barb near its end.
    EXPECT_TRUE(looksLike(head, page.at(0.8 - 7.0 / 400, 0.5 + 3.5 / 300), Qt::black, 80));
    arrow.style.pattern = 2;
    EXPECT_NO_THROW(page.render({arrow}));
  }
}

TEST_F(MarkRenderer, NoteIconsStayUprightInsideThePage) {
  // The example of the page box (0, 0, 100, 100): the icon is capped at the box and pushed back into it.
  const QRectF pushed = noteViewRect({0, 0, 100, 100}, 0, {0.9, 0.02, 1.1, 0.22}, {500, 500}, 1);
  // The bounds ask for 0.2 x 500 = 100 units each way, starting at (90, 2). That size fits the box
  // only at its origin.
  EXPECT_EQ(pushed, QRectF(0, 0, 100, 100));
  const QRectF right = noteViewRect({0, 0, 600, 600}, 0, {0.95, 0.5, 1.0, 0.55}, {600, 600}, 1);
  // 0.05 x 600 = 30 wide from 0.95 x 600 = 570 ends exactly at 600, so nothing is moved.
  EXPECT_EQ(right, QRectF(570, 300, 30, 30));
  for (int rotation = 0; rotation < 4; ++rotation) {
    const QRectF r = noteViewRect({0, 0, 300, 400}, rotation, {0.5, 0.5, 0.6, 0.55}, {400, 300}, 1);
    // 0.1 x 400 = 40 and 0.05 x 300 = 15 hold for all rotations: on a turned page the icon's width
    // and height do not swap.
    EXPECT_NEAR(r.width(), 40, 1e-9);
    EXPECT_NEAR(r.height(), 15, 1e-9);
  }
}

TEST_F(MarkRenderer, NoteGroupsShowTheirCount) {
  QImage one(40, 40, QImage::Format_ARGB32_Premultiplied);
  one.fill(Qt::white);
  QImage two = one;
  {
    // Both painters end with this block, before the images are read.
    QPainter painter(&one);
    drawNoteGroup(painter, QRectF(5, 5, 30, 30), 1, QRectF(0, 0, 40, 40));
    QPainter painter2(&two);
    drawNoteGroup(painter2, QRectF(5, 5, 30, 30), 12, QRectF(0, 0, 40, 40));
  }
  QImage blank(40, 40, QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::white);
  // A count of 1 is no group and draws nothing, while 12 must leave the paper's white.
  EXPECT_EQ(one, blank);
  EXPECT_NE(two.pixel(8, 20), qRgb(255, 255, 255));
  testing::saveScreenshot(two, "note-group-9plus");
}

TEST_F(MarkRenderer, StickyPaperRulesAndFadesAsOne) {
  drawing::StickyNoteData sticky;
  // Spacing 20 and margin 10 on paper 100 wide give rules from 10 to 90: 80 / 20 = 4 gaps, so 5
  // rules each way. The paper is yellow and the rules are blue.
  sticky.paper = {2, 20, 10, 2, {1, 1, 0}, {0, 0, 1}};
  sticky.width = 100;
  sticky.height = 100;
  // At zoom 1 a view unit is a point; the 20 in the probes is the space around the page.
  TestPage square{{400, 400}, 1, 0};
  Mark note = drawing::makeStickyNote(0, {0.25, 0.25, 0.5, 0.5}, sticky);
  const QImage paper = square.render({note});
  // Page (100, 100) is paper (0, 0); the rules lie at 10, 30, 50, 70 and 90.
  for (int at : {10, 30, 50, 70, 90}) {
    // Position 45 lies between the rules at 30 and 50, so each probe meets one rule and never a
    // crossing. The wide tolerance allows for antialiased lines.
    EXPECT_TRUE(looksLike(paper, QPoint(20 + 100 + 45, 20 + 100 + at), Qt::blue, 60)) << at;
    EXPECT_TRUE(looksLike(paper, QPoint(20 + 100 + at, 20 + 100 + 45), Qt::blue, 60)) << at;
  }
  EXPECT_TRUE(looksLike(paper, QPoint(20 + 100 + 20, 20 + 100 + 20), Qt::yellow));
  // This is the height of the rule at 50, but beyond the last upright rule at 90: the rules end at
  // the margin.
  EXPECT_TRUE(looksLike(paper, QPoint(20 + 100 + 95, 20 + 100 + 50), Qt::yellow)) << "no rule in the margin";
  note.style.opacity = 0.5;
  const QImage faded = square.render({note});
  EXPECT_TRUE(looksLike(faded, QPoint(20 + 100 + 20, 20 + 100 + 20), QColor(255, 255, 128)));
  // A line pixel fades against the page, not against the paper below it.
  const QColor line = colourAt(faded, QPoint(20 + 100 + 45, 20 + 100 + 50));
  // Blue at half strength over white gives about 128 in red and green, where full blue would give
  // 0.
  EXPECT_GE(line.red(), 120);
  EXPECT_GE(line.green(), 120);
  // 400 / 2 = 200 gaps make 201 positions each way, so 40,401 places and 161,604 dots in all. The
  // mark keeps its bounds on the page; only its sticky data grows.
  sticky.paper.spacing = 2;
  sticky.paper.kind = 3;
  sticky.paper.margin = 0;
  sticky.width = 400;
  sticky.height = 400;
  note.sticky = sticky;
  int failures = 0;
  square.render({note}, QRectF(0, 0, 440, 440), &failures);
  EXPECT_EQ(failures, 1) << "a pattern of 201 x 201 x 4 dots is refused";
}

TEST_F(MarkRenderer, TextBoxesCutTextAtTheirFrame) {
  text::Paragraph paragraph;
  paragraph.runs = {
      text::Run{"Line one of a text box that is taller than its frame and keeps on going well past "
                "the bottom edge of the box",
                {}}};
  paragraph.runs[0].style.fontSize = 20;
  // The frame is 160 x 30 points, too low for two lines of 20-point text.
  Mark box = strokeMark(Tool::textBox, {{0.1, 0.3}, {0.5, 0.3}, {0.5, 0.4}, {0.1, 0.4}});
  box.richText = std::make_shared<const text::RichText>(text::RichText::fromParagraphs({paragraph}));
  const QImage image = page.render({box});
  testing::saveScreenshot(image, "text-box-cut");
  // Counts dark pixels, with the rectangle's last row and column included, as QRect::bottom and
  // QRect::right name them.
  auto inkIn = [&](QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += qGray(image.pixel(x, y)) < 128;
    return n;
  };
  const QPoint topLeft = page.at(0.1, 0.3);
  const QPoint bottomRight = page.at(0.5, 0.4);
  EXPECT_GT(inkIn(QRect(topLeft, bottomRight)), 50);
  // The 40 rows below the frame must hold no ink at all, although the text runs on.
  EXPECT_EQ(inkIn(QRect(topLeft.x(), bottomRight.y() + 1, bottomRight.x() - topLeft.x(), 40)), 0);
  // The second line starts inside the frame and is cut by it: some of it shows in the frame's last rows.
  EXPECT_GT(inkIn(QRect(topLeft.x(), bottomRight.y() - 8, bottomRight.x() - topLeft.x(), 8)), 0);
}

TEST_F(MarkRenderer, TextBoxLinksAreFoundOnThePage) {
  text::Paragraph paragraph;
  paragraph.runs = {text::Run{"Visit ", {}}, text::Run{"the site", {}}};
  paragraph.runs[0].style.fontSize = 20;
  paragraph.runs[1].style.fontSize = 20;
  paragraph.runs[1].style.link = "https://example.org/";
  Mark box = strokeMark(Tool::textBox, {{0.1, 0.3}, {0.6, 0.3}, {0.6, 0.5}, {0.1, 0.5}});
  box.richText = std::make_shared<const text::RichText>(text::RichText::fromParagraphs({paragraph}));
  const std::vector<TextPDFLink> links = richTextLinkRegions(box, page.size);
  ASSERT_FALSE(links.empty());
  EXPECT_EQ(links.front().url, "https://example.org/");
  // Corners 0 and 2 are opposite ones, in page points. The frame spans x 40 to 240 and starts at y
  // = 90, and the link begins right of 40 because "Visit " stands before it.
  const Point a = links.front().corners[0];
  const Point c = links.front().corners[2];
  EXPECT_GT(a.x, 40);
  EXPECT_LT(c.x, 240);
  EXPECT_GE(a.y, 90);
  // The lookup takes fractions of the page, so the middle of the region is divided by the page
  // size.
  const Point inside{(a.x + c.x) / 2 / page.size.width, (a.y + c.y) / 2 / page.size.height};
  EXPECT_EQ(richTextLinkAtPoint(box, page.size, inside), QString("https://example.org/"));
  EXPECT_EQ(richTextLinkAtPoint(box, page.size, {0.11, 0.31}), std::nullopt) << "plain text is no link";
  EXPECT_EQ(richTextLinkAtPoint(box, page.size, {0.6, inside.y}), std::nullopt) << "the right edge is outside";
  Mark collinear = box;
  // The fourth corner now lies on the line through the first two, so the frame has no area. The
  // lookup answers with no link instead of an error.
  collinear.points.edit()[3] = {0.2, 0.3};
  EXPECT_EQ(richTextLinkAtPoint(collinear, page.size, inside), std::nullopt);
  Mark flat = box;
  // With the fourth corner on the first, one side has no length at all, and here asking for the
  // regions throws.
  flat.points.edit()[3] = flat.points[0];
  EXPECT_THROW(richTextLinkRegions(flat, page.size), Error);
}

TEST_F(MarkRenderer, PencilTilesStayInABoundedCache) {
  PencilRenderer renderer;
  QImage canvas(page.canvas(), QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  // Draws one short stroke in the given red at the given zoom. The box is taken from a page with
  // the same zoom, since the renderer refuses a box that does not match it.
  auto draw = [&](double red, double zoom) {
    TestPage at = page;
    at.zoom = zoom;
    const Mark m = testing::pencilStroke(page.size, {{0.2, 0.5}, {0.4, 0.5}}, 0, red);
    renderer.draw(painter, m.points, m.style, m.smoothing, m.pencil->appearance, m.pencil->frame, at.box(), page.size,
                  0, zoom, std::nullopt);
  };
  // Each red needs a tile of its own, so nine colours ask for nine tiles and the cache stops at
  // eight.
  for (int i = 0; i < 9; ++i) draw(0.1 * i, 1);
  EXPECT_EQ(renderer.cachedTileCount(), 8U) << "the ninth colour evicts the oldest";
  renderer.clearCache();
  EXPECT_EQ(renderer.cachedTileCount(), 0U);
  EXPECT_EQ(renderer.cachedBytes(), 0U);
  // Tiles of 1024 pixels (4 MiB): two fit, a third evicts the oldest.
  for (int i = 0; i < 3; ++i) draw(0.1 * i, 16);
  EXPECT_EQ(renderer.cachedTileCount(), 2U);
  // 1024 x 1024 pixels of 4 bytes are 4 MiB, so here the size in bytes limits the cache, long
  // before the count of eight.
  EXPECT_EQ(renderer.cachedBytes(), 2U * 4 * 1024 * 1024);
  // Of the reds 0, 0.1 and 0.2 the first was evicted, so 0.1 is still there.
  draw(0.1, 16);
  EXPECT_EQ(renderer.cachedTileCount(), 2U) << "a redraw finds its tile";

  const Mark m = testing::pencilStroke(page.size, {{0.2, 0.5}, {0.4, 0.5}}, 0);
  viewer::Box wider = page.box();
  // A box wider by a thousandth no longer agrees with page size times zoom, and that is enough to
  // be refused.
  wider.width *= 1.001;
  try {
    renderer.draw(painter, m.points, m.style, m.smoothing, m.pencil->appearance, m.pencil->frame, wider, page.size, 0,
                  page.zoom, std::nullopt);
    // Reached only when draw did not throw.
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Pencil viewport does not match physical scale");
  }
  // With a matching box, a rectangle far outside the stroke is no error.
  EXPECT_NO_THROW(renderer.draw(painter, m.points, m.style, m.smoothing, m.pencil->appearance, m.pencil->frame,
                                page.box(), page.size, 0, page.zoom, QRectF(2000, 2000, 5, 5)));
}

}  // namespace
}  // namespace tolvo_pdf::macos
