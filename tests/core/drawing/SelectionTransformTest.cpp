/*
 * Checks moving, resizing and rotating a selection, above all where the result touches the page
 * edge. The main test runs a table of transforms over the gallery marks, one by one and then
 * together, and feeds the results to a fresh Store, whose replace must admit them. Other tests pin
 * down the reported motion, the tolerance of the fit test, the refusals and the rewriting of
 * sampled strokes as cubic paths. Positions are page fractions, but rotation works in points, so
 * helpers convert between the two.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "core/drawing/SelectionFrame.h"
#include "core/drawing/SelectionTransform.h"
#include "core/drawing/geometry/InkPath.h"
#include "tests/core/drawing/MarkGallery.h"

namespace tolvo_pdf::drawing {
namespace {

using testing::expectError;
using testing::galleryMark;
using testing::kLetter;
using testing::markGallery;
using Marks = std::vector<Mark>;
using Transform = std::function<Marks(std::span<const Mark>)>;

constexpr double kPi = std::numbers::pi;

// Corners run clockwise on the page from the top left, which makes corner 0 the top left and
// corner 2 the bottom right. The drags below rely on that numbering.
SelectionFrame boundsFrame(std::span<const Mark> marks) {
  TextBox b = selectionBounds(marks);
  return {{Point{b.left, b.top}, Point{b.right, b.top}, Point{b.right, b.bottom}, Point{b.left, b.bottom}}};
}

// The frame of `marks` after `rotation`, as the canvas carries its overlay through the transform.
SelectionFrame rotatedFrame(const SelectionFrame& frame, const SelectionRotationTransform& rotation) {
  SelectionFrame out;
  for (std::size_t k = 0; k < 4; ++k) {
    // The transform works in points, so corners are scaled up by the page size first and back down
    // afterwards. Turning the fractions directly would skew the frame, because the page is not
    // square.
    Point p = rotation.apply({frame.corners[k].x * kLetter.width, frame.corners[k].y * kLetter.height});
    out.corners[k] = {p.x / kLetter.width, p.y / kLetter.height};
  }
  return out;
}

// Asks for a whole page of movement both ways; translation stops at the edge, so the selection
// ends flush with the bottom-right corner wherever it began.
Marks atCorner(std::span<const Mark> marks) { return translatedSelection(marks, {1, 1}); }

// Turning a selection that already touches the corner can make it overhang, so the rotation must
// also push it back onto the page.
Marks rotatedAtCorner(std::span<const Mark> marks, double radians) {
  Marks moved = atCorner(marks);
  return rotateSelection(moved, kLetter, radians).marks;
}

// A corner of a selection that was rotated against the page corner, dragged a hair towards the opposite one.
// The rotated frame may stick out of the page, and then the outline flush with the edge moves out by less than
// the fit slack: the fit test passes and the result must still be admitted.
Marks shrunkAfterRotation(std::span<const Mark> marks) {
  Marks moved = atCorner(marks);
  SelectionRotationResult rotated = rotateSelection(moved, kLetter, 0.4);
  // The frame is carried through the reported transform instead of being taken from the new
  // bounds, which would give an upright box.
  SelectionFrame frame = rotatedFrame(boundsFrame(moved), rotated.transform);
  Point c0 = frame.corners[0], c2 = frame.corners[2];
  // Moves corner 0 by a ten-billionth of the diagonal, a change small enough to fall within
  // rounding slack.
  Point target{c0.x + 1e-10 * (c2.x - c0.x), c0.y + 1e-10 * (c2.y - c0.y)};
  return resizedSelectionInFrame(rotated.marks, frame, 0, target).marks;
}

struct TransformCase {
  const char* name;
  Transform apply;
};

const std::vector<TransformCase>& transforms() {
  // Built once and returned by reference, so the callers in this file share one table. The lambdas
  // receive the selection as a span.
  static const std::vector<TransformCase> cases = {
      {"moved to the bottom-right corner", atCorner},
      {"moved to the top-left corner",
       [](auto m) {
         return translatedSelection(m, {-1, -1});
       }},
      {"moved to the top-right corner",
       [](auto m) {
         return translatedSelection(m, {1, -1});
       }},
      {"moved to the bottom-left corner",
       [](auto m) {
         return translatedSelection(m, {-1, 1});
       }},
      {"resized onto the page",
       [](auto m) {
         // Stretches the bounds of the selection over the whole page, so all four sides touch an
         // edge.
         return resizedSelection(m, {0, 0, 1, 1});
       }},
      {"resized into the bottom-right corner",
       [](auto m) {
         return resizedSelection(m, {0.55, 0.7, 1, 1});
       }},
      {"resized into the top-left corner",
       [](auto m) {
         return resizedSelection(m, {0, 0, 0.3, 0.7});
       }},
      {"rotated by 0.3 at the corner", [](auto m) { return rotatedAtCorner(m, 0.3); }},
      {"rotated by pi/2 at the corner", [](auto m) { return rotatedAtCorner(m, kPi / 2); }},
      {"rotated by 2.1 at the corner", [](auto m) { return rotatedAtCorner(m, 2.1); }},
      {"rotated by -1 at the corner", [](auto m) { return rotatedAtCorner(m, -1); }},
      {"rotated by pi at the corner", [](auto m) { return rotatedAtCorner(m, kPi); }},
      {"corner 2 dragged onto the page corner",
       [](auto m) {
         // Corner 2 is the bottom right of the upright frame and goes exactly to the page's
         // bottom-right corner.
         return resizedSelectionInFrame(m, boundsFrame(m), 2, {1, 1}).marks;
       }},
      {"corner 0 dragged onto the page origin",
       [](auto m) {
         return resizedSelectionInFrame(m, boundsFrame(m), 0, {0, 0}).marks;
       }},
      {"corner dragged after a rotation at the corner", shrunkAfterRotation},
  };
  return cases;
}

// Whatever a transform yields, also flush with the page edge, is a mark list that replace admits again.
TEST(SelectionTransforms, ResultsAtThePageEdgeAreAcceptedByReplace) {
  auto gallery = markGallery();
  for (const auto& [name, mark] : gallery) {
    for (const TransformCase& transform : transforms()) {
      SCOPED_TRACE(name + ", " + transform.name);
      Marks result;
      // A throw here ends the test, since there would be no result to hand to replace. A refusal
      // by replace is recorded and the loop goes on.
      ASSERT_NO_THROW(result = transform.apply(std::span<const Mark>(&mark, 1)));
      // A new store for each case keeps one result from affecting the next.
      Store store;
      EXPECT_NO_THROW(store.replace(result, 1));
    }
  }
  // The whole gallery as one selection, so that marks push one another off the edge.
  Marks all;
  for (const auto& entry : gallery) all.push_back(entry.mark);
  for (const TransformCase& transform : transforms()) {
    SCOPED_TRACE(std::string("gallery, ") + transform.name);
    Marks result;
    ASSERT_NO_THROW(result = transform.apply(all));
    Store store;
    EXPECT_NO_THROW(store.replace(result, 1));
  }
}

TEST(SelectionTransforms, TranslationStopsAtThePageEdge) {
  Mark rectangle = galleryMark("rectangle");
  // The request is a full page to the left, but the rectangle starts at 0.3, so it moves by -0.3
  // and stops at 0. The points must shift by the same amount as the bounds.
  Marks moved = translatedSelection(std::span<const Mark>(&rectangle, 1), {-1, 0});
  EXPECT_EQ(moved[0].bounds.left, 0);
  EXPECT_EQ(moved[0].points[0].x, rectangle.points[0].x - 0.3);
  EXPECT_THROW(translatedSelection(moved, {NAN, 0}), Error);
  Mark other = rectangle;
  other.page = 1;
  // Marks on two pages are refused by all three operations, even for a translation by zero.
  Marks twoPages{rectangle, other};
  for (auto run : std::vector<std::function<void()>>{[&] {
                                                       translatedSelection(twoPages, {0, 0});
                                                     },
                                                     [&] { rotateSelection(twoPages, kLetter, 1); },
                                                     [&] {
                                                       resizedSelection(twoPages, {0, 0, 1, 1});
                                                     }}) {
    expectError("Selection spans multiple pages", run);
  }
  Marks none;
  expectError("No drawings selected", [&] { selectionBounds(none); });
}

TEST(SelectionTransforms, RotationReportsItsMotion) {
  Mark rectangle = galleryMark("rectangle");
  std::span<const Mark> one(&rectangle, 1);

  // A full turn reduces to an angle of 0, so the mark keeps its two-point form instead of becoming
  // a cubic path.
  SelectionRotationResult full = rotateSelection(one, kLetter, 2 * kPi);
  EXPECT_EQ(full.transform.radians, 0);
  EXPECT_EQ(full.marks[0].smoothing, rectangle.smoothing);
  EXPECT_EQ(full.marks[0].points.size(), 2u);

  // Three quarters of a turn is reported as a quarter turn the other way: 3 * pi / 2 less 2 * pi
  // is -pi / 2.
  SelectionRotationResult quarter = rotateSelection(one, kLetter, 3 * kPi / 2);
  EXPECT_NEAR(quarter.transform.radians, -kPi / 2, 1e-15);
  EXPECT_EQ(quarter.marks[0].smoothing, InkSmoothing::cubic);
  EXPECT_EQ(quarter.marks[0].points.size(), 13u);

  // Against the page corner the selection comes back by exactly the overhang, and the transform carries the old
  // frame corners onto the new outline.
  Marks corner = atCorner(one);
  SelectionRotationResult turned = rotateSelection(corner, kLetter, 0.5);
  // The corner is at the bottom right, so the correction points left and up, which is negative on
  // both axes.
  EXPECT_LT(turned.transform.offset.x, 0);
  EXPECT_LT(turned.transform.offset.y, 0);
  const TextBox& b = turned.marks[0].bounds;
  EXPECT_NEAR(b.right, 1, 1e-12);
  EXPECT_NEAR(b.bottom, 1, 1e-12);
  SelectionFrame frame = rotatedFrame(boundsFrame(corner), turned.transform);
  const std::vector<Point>& outline = turned.marks[0].points;
  // Each segment of the cubic outline takes three points, so the rectangle's corners sit at
  // indices 0, 3, 6 and 9, with control points between them.
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(frame.corners[k].x, outline[3 * k].x, 1e-12);
    EXPECT_NEAR(frame.corners[k].y, outline[3 * k].y, 1e-12);
  }
}

TEST(SelectionTransforms, RotationFitsThePageWithinSlack) {
  // A horizontal line across the whole page width turned by a quarter needs the page height: on a page exactly
  // as tall as it is long it fits, on a page a micro-point shorter it does not.
  Mark line = testing::twoPoint(Tool::line, {0, 0.5}, {1, 0.5});
  std::span<const Mark> one(&line, 1);
  // The turned line is 500 points long. Being 1e-9 short is taken as rounding and passes, while
  // 1e-6 short is a real misfit.
  EXPECT_NO_THROW(rotateSelection(one, {500, 500 - 1e-9}, kPi / 2));
  EXPECT_THROW(rotateSelection(one, {500, 500 - 1e-6}, kPi / 2), RotationFitError);
}

TEST(SelectionTransforms, RotationRefusals) {
  Mark image = galleryMark("image");
  image.locked = true;
  Mark note;
  note.tool = Tool::note;
  Mark highlight;
  highlight.tool = Tool::textHighlight;
  Mark textBox = galleryMark("text box");
  textBox.textMode = 1;
  // Four separate reasons share one message: a locked image, two tools that do not rotate, and a
  // text box whose text mode is 1.
  for (const Mark& mark : {image, note, highlight, textBox}) {
    expectError("This selection cannot be rotated", [&] {
      rotateSelection(std::span<const Mark>(&mark, 1), kLetter, 1, {0, 0});
    });
  }
  Mark pen = galleryMark("pen");
  std::span<const Mark> one(&pen, 1);
  // An empty selection, an infinite angle and a page without width are each refused, even with a
  // pivot given.
  EXPECT_THROW(rotateSelection({}, kLetter, 1, {0, 0}), Error);
  EXPECT_THROW(rotateSelection(one, kLetter, INFINITY, {0, 0}), Error);
  EXPECT_THROW(rotateSelection(one, {0, 792}, 1, {0, 0}), Error);
  // The pivot is finite but far too large, so a check for finite numbers alone would let it
  // through.
  expectError("Invalid selection rotation pivot", [&] { rotateSelection(one, kLetter, 1, {2e7, 0}); });
  Mark profiled = pen;
  // The value list has one entry for each point, so the refusal comes from the pen data being
  // present and not from a length mismatch.
  profiled.pen = PenStrokeData{1, {}, std::vector<double>(pen.points.size(), 0.5)};
  expectError("Profiled Pen rotation is not integrated yet",
              [&] { rotateSelection(std::span<const Mark>(&profiled, 1), kLetter, 1); });
  // A transform holding a NaN throws when applied instead of passing NaN on to the points.
  SelectionRotationTransform broken{{0, 0}, {0, 0}, NAN};
  EXPECT_THROW(broken.apply({1, 1}), Error);
}

TEST(SelectionTransforms, ExplicitGeometryKeepsTheCurve) {
  // A sampled stroke rewritten as a cubic path traces the same curve, and its width factors stay aligned.
  for (const char* name : {"pen", "straight pen", "variable pen"}) {
    Mark mark = galleryMark(name);
    SCOPED_TRACE(name);
    // Taken before the call because explicitGeometry rewrites the mark in place.
    TextBox before = inkBounds(mark.points, mark.smoothing);
    explicitGeometry(mark);
    EXPECT_EQ(mark.smoothing, InkSmoothing::cubic);
    TextBox after = inkBounds(mark.points, mark.smoothing);
    EXPECT_NEAR(before.left, after.left, 1e-15);
    EXPECT_NEAR(before.bottom, after.bottom, 1e-15);
    // The rewrite changes the number of points, so a stroke with width factors needs them expanded
    // to one per point again. Strokes without factors skip the check.
    if (!mark.widthFactors.empty()) {
      EXPECT_EQ(mark.widthFactors.size(), mark.points.size());
    }
  }
}

TEST(SelectionTransforms, ResizeKeepsZeroExtents) {
  // The line is vertical, so its width is zero and there is no horizontal scale to apply. Both
  // ends go to the target's left side at 0.1, while y is mapped as usual: 0.2 to 0.3 and 0.8 to
  // 0.5.
  Mark line = testing::twoPoint(Tool::line, {0.4, 0.2}, {0.4, 0.8});
  std::span<const Mark> one(&line, 1);
  Marks resized = resizedSelection(one, {0.1, 0.3, 0.9, 0.5});
  EXPECT_EQ(resized[0].points[0].x, 0.1);
  EXPECT_EQ(resized[0].points[1].x, 0.1);
  EXPECT_EQ(resized[0].points[1].y, 0.5);
  Mark flat = testing::twoPoint(Tool::line, {0.2, 0.4}, {0.8, 0.4});
  // In turn: a target without width, one reaching past the page, one with its sides swapped, and
  // one with a NaN side.
  for (TextBox bad : {TextBox{0.5, 0, 0.5, 1}, TextBox{0, 0, 1.1, 1}, TextBox{0.6, 0, 0.5, 1}, TextBox{NAN, 0, 1, 1}})
    expectError("Invalid selection resize", [&] { resizedSelection(std::span<const Mark>(&flat, 1), bad); });
}

}  // namespace
}  // namespace tolvo_pdf::drawing
