/*
 * Checks one drawing record against the rules that tie its tool to its other fields, and refuses
 * it at the first breach. `checkRecord` first matches optional content such as stickers, fills,
 * images and rich text to the tool, then runs the helpers for pencil, miter outline, profiles,
 * geometry and style. Nothing is changed or repaired, and several calls have their results dropped
 * because they serve as checks only. `admission` decides whether the count limits for points
 * apply.
 */
#include "core/drawing/store/RecordRules.h"

#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/StickyNote.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/Polygon.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing::detail {
namespace {

const char* const kBadRecord = "Invalid drawing record";
constexpr double kMiterTolerance = 1e-9;
constexpr double kMiterEpsilon = 1e-12;

// False for NaN as well, as both comparisons fail.
bool unit(double v) { return v >= 0 && v <= 1; }
bool isImageLike(Tool t) { return t == Tool::image || t == Tool::textBox || t == Tool::stickyNote; }

Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }

void checkMiterOutline(const Mark& r) {
  const auto& p = r.points;
  if (r.smoothing != InkSmoothing::cubic) {
    // Without cubic smoothing the two points are opposite corners; they must differ in x and in y,
    // or the rectangle has no area.
    require(p.size() == 2 && p[0].x != p[1].x && p[0].y != p[1].y, "Empty miter rectangle");
    return;
  }
  // Four cubic edges share their corners: 1 + 4 * 3 = 13 points, with corners at 0, 3, 6, 9 and
  // again at 12.
  require(p.size() == 13, "Invalid miter rectangle outline");
  require(std::hypot(p[12].x - p[0].x, p[12].y - p[0].y) <= kMiterTolerance, "Open miter rectangle outline");
  auto edge = [&](int k) { return minus(p[3 * k + 3], p[3 * k]); };
  const Point nextEdge[4] = {minus(p[6], p[3]), minus(p[9], p[6]), minus(p[0], p[9]), minus(p[3], p[12])};
  double previousTurn = 0;
  for (int k = 0; k < 4; ++k) {
    Point e = edge(k);
    double length = std::hypot(e.x, e.y);
    require(length > kMiterEpsilon, "Empty miter rectangle edge");
    for (int c = 1; c <= 2; ++c) {
      Point d = minus(p[3 * k + c], p[3 * k]);
      double t = (e.x * d.x + e.y * d.y) / (length * length);
      // The cross product divided by the length is the control point's distance from the edge, and
      // t is its place along it. Both control points must lie on the edge between its corners,
      // which makes the cubic a straight line.
      require(!(std::fabs(cross(e, d)) > kMiterTolerance * length) && t >= 0 && t <= 1, "Curved miter rectangle edge");
    }
    double turn = cross(e, nextEdge[k]);
    // Turns must all have the same sign, which rules out a dent or a crossed outline. The unit
    // square gives a cross product of 1 at each corner. Right angles are not tested: page units
    // scale x and y separately, so a turned rectangle need not have them here.
    require(std::fabs(turn) >= kMiterEpsilon && (k == 0 || turn * previousTurn > 0), "Nonconvex miter rectangle");
    previousTurn = turn;
  }
}

void checkPencil(const Mark& r) {
  require(r.pencil.has_value() == (r.tool == Tool::pencil), "Pencil material/type mismatch");
  if (!r.pencil) return;
  validate(r.pencil->appearance);
  validate(r.pencil->frame);
  TextBox b = normalizedInkBounds(r.points, r.smoothing);
  // The corners of the ink's bounds are mapped to the texture and the results dropped.
  for (Point corner : {Point{b.left, b.top}, Point{b.right, b.top}, Point{b.left, b.bottom}, Point{b.right, b.bottom}})
    pencilPageToTexture(r.pencil->frame, corner);
}

void checkProfiles(const Mark& r) {
  if (!r.widthFactors.empty()) {
    // Each point needs its own factor, because the width curve is built from the factors the way
    // the path is built from the points. Profiles and dashes exclude each other. A NaN factor
    // fails the range test.
    bool valid = r.tool == Tool::pen && r.style.pattern == 0 && r.style.dashPhase == 0 &&
                 r.widthFactors.size() == r.points.size();
    for (double f : r.widthFactors) valid = valid && f >= 0.05 && f <= 1;
    require(valid, "Invalid ink width profile");
  }
  if (r.pen) {
    validate(r.pen->style);
    // Pen material needs a straight, solid path with one pressure per point, and cannot be
    // combined with width factors. A pressure is either the marker for none or a value from 0 to
    // 1.
    bool valid = r.pen->version == 1 && r.tool == Tool::pen && r.smoothing == InkSmoothing::straight &&
                 r.style.pattern == 0 && r.style.dashPhase == 0 && r.widthFactors.empty() &&
                 r.pen->pressures.size() == r.points.size();
    for (double pressure : r.pen->pressures) valid = valid && (pressure == kNoPenPressure || unit(pressure));
    require(valid, "Invalid profiled Pen material");
  }
}

void checkGeometry(const Mark& r, DrawingAdmission admission, std::uint64_t pointsBefore) {
  bool complete = admission != DrawingAdmission::standard;
  std::size_t count = r.points.size();
  // Under `standard` the point count is checked by `validInkPointCount`; otherwise only the
  // topology is, and the session total below is skipped.
  require(complete ? validInkTopology(count, r.smoothing) : validInkPointCount(count, r.smoothing), kBadRecord);
  if (r.smoothing == InkSmoothing::cubic) {
    if (r.tool == Tool::polygon) {
      polygonVertices(r.points);
    } else if (r.tool == Tool::rectangle || r.tool == Tool::ellipse) {
      // The closing point must equal the first one exactly. A miter rectangle has passed a looser
      // check with a tolerance by now, but must meet this one too.
      require(count == 13 && r.points.back().x == r.points.front().x && r.points.back().y == r.points.front().y,
              "Invalid closed shape outline");
    } else {
      require(isFreehandTool(r.tool), kBadRecord);
    }
  } else if (!isFreehandTool(r.tool) && r.tool != Tool::textHighlight && !isImageLike(r.tool)) {
    // Only two-point shapes get here. Image-like tools and highlights are let through and have
    // their counts checked in `checkToolStyle`.
    require(count == 2, kBadRecord);
    require(r.tool != Tool::polygon, "Polygon requires explicit boundary");
  }
  if (!complete) require(pointsBefore + count <= Store::kMaxPoints, "Session point limit reached");
  if (r.smoothing == InkSmoothing::cubic) {
    normalizedInkBounds(r.points, InkSmoothing::cubic);
  } else {
    // Applies to straight points only: the control points of a cubic can lie off the page while
    // its curve stays on it.
    for (const Point& p : r.points) require(unit(p.x) && unit(p.y), "Drawing point outside page");
  }
}

void checkToolStyle(const Mark& r) {
  const StrokeStyle& s = r.style;
  if (r.tool == Tool::note) {
    // A note has one fixed look, so its stored style must match it exactly.
    StrokeStyle n = noteStyle();
    require(r.smoothing == InkSmoothing::straight && s.red == n.red && s.green == n.green && s.blue == n.blue &&
                s.width == 1 && s.opacity == 1 && s.pattern == 0 && s.dashPhase == 0,
            "Invalid note style");
  } else {
    require(r.text.empty(), "Unexpected text on a drawing");
  }
  if (isImageLike(r.tool)) {
    // Everything but opacity is fixed; opacity is checked together with the four corners.
    require(r.points.size() == 4 && r.smoothing == InkSmoothing::straight && s.red == 0 && s.green == 0 &&
                s.blue == 0 && s.width == 1 && s.pattern == 0 && s.dashPhase == 0,
            "Invalid image record");
    validateImagePlacement({r.points[0], r.points[1], r.points[2], r.points[3]}, s.opacity);
    validateImageCrop(r.imageCrop);
  }
  if (r.tool == Tool::textHighlight) {
    // Highlight boxes are stored as pairs of points, so an odd count would leave half a box.
    require(r.points.size() % 2 == 0 && r.smoothing == InkSmoothing::straight, "Invalid highlight record");
  }
}

}  // namespace

void checkRecord(const Mark& r, DrawingAdmission admission, std::size_t pageCount, std::uint64_t pointsBefore) {
  legacyMetadataStorageCharge(r.legacyMetadata);
  if (r.sourceAnchor) {
    require(r.tool == Tool::note, "Source anchor requires a comment");
    validatePdfTextAnchor(*r.sourceAnchor);
  }
  // Comparing the two truth values refuses both a sticky note without its content and content on
  // another tool.
  require(r.sticky.has_value() == (r.tool == Tool::stickyNote), "Sticky paper content/type mismatch");
  if (r.sticky) validateStickyNotes(std::span<const Mark>(&r, 1), DrawingAdmission::standard);
  if (!r.stickyParent.isZero()) require(canAttachToSticky(r), "Invalid sticky content type");
  if (r.fill) {
    require((r.tool == Tool::rectangle || r.tool == Tool::ellipse || r.tool == Tool::polygon) && unit(r.fill->red) &&
                unit(r.fill->green) && unit(r.fill->blue),
            "Invalid shape fill");
  }
  // Other tools must carry the crop of a whole image, 0, 0, 1, 1. A lock is also allowed on text
  // boxes and sticky notes.
  if (r.tool != Tool::image) {
    const ImageCrop& c = r.imageCrop;
    bool wholeImage = c.left == 0 && c.top == 0 && c.right == 1 && c.bottom == 1;
    require(wholeImage && (r.tool == Tool::textBox || r.tool == Tool::stickyNote || !r.locked),
            "Image edit metadata on another tool");
  }
  require((r.richText != nullptr) == (r.tool == Tool::textBox), "Rich text content/type mismatch");
  require(static_cast<std::uint32_t>(r.textMode) <= 1 && (r.textMode == 0 || r.tool == Tool::textBox),
          "Invalid text input mode");
  require((r.image != nullptr) == (r.tool == Tool::image), "Image asset/type mismatch");
  checkPencil(r);
  if (r.style.join != 0) {
    require(r.tool == Tool::rectangle, "Miter joins require a rectangle");
    if (r.style.join == 1) {
      require(r.style.pattern == 0, "Miter rectangle requires a solid border");
      checkMiterOutline(r);
    }
  }
  if (r.style.cap != 0) require(r.tool == Tool::line, "Butt caps require a straight line");
  checkProfiles(r);
  auto tape = static_cast<std::uint8_t>(r.tapePattern);
  require(tape <= kMaxTapePattern && (tape == 0 || r.tool == Tool::tape), "Invalid Tape pattern");
  require(!r.tapeRevealed || r.tool == Tool::tape, "Reveal state requires Tape");
  // Pages count from 0: in a document of 3 pages, 0 to 2 pass.
  require(r.page >= 0 && static_cast<std::size_t>(r.page) < pageCount, kBadRecord);
  require(!r.points.empty(), kBadRecord);
  checkGeometry(r, admission, pointsBefore);
  checkToolStyle(r);
}

}  // namespace tolvo_pdf::drawing::detail
