/*
 * Turns checked legacy records into marks whose points are fractions of the displayed page, and
 * refuses the whole list at the first broken rule. Each record passes the metadata budget, then
 * `checkShape` and `checkKind`, before `placedPoints` maps its points and `markOf` fills in the
 * mark. The order matters: placing a record indexes its page and reads its first points, which
 * only the checks make valid. `Totals` carries the budgets from one record to the next. A `Store`
 * has the last word on the finished list.
 */
#include "platform/legacy/LegacyInkImport.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/Polygon.h"
#include "core/drawing/store/Store.h"
#include "platform/legacy/LegacyCoordinates.h"

namespace tolvo_pdf::drawing {
namespace {

/// A legacy comment becomes a note box of this many points, at most this share of its page.
constexpr double kCommentWidth = 180;
constexpr double kCommentHeight = 100;
constexpr double kMaxCommentWidthShare = 0.75;
constexpr double kMaxCommentHeightShare = 0.4;

constexpr std::size_t kPlacementCorners = 4;
constexpr std::size_t kHighlightQuad = 4;

// An explicit list, so a tool added to the enum is refused here until someone decides how its
// points are to be placed.
bool acceptedTool(Tool tool) {
  switch (tool) {
    case Tool::pen:
    case Tool::rectangle:
    case Tool::ellipse:
    case Tool::line:
    case Tool::arrow:
    case Tool::marker:
    case Tool::textHighlight:
    case Tool::image:
    case Tool::textBox:
    case Tool::polygon: return true;
    default: return false;
  }
}

// These tools are given by two corners, take the `shapeCorners` path and may carry a fill. A
// polygon is not among them, so a polygon with a fill is refused.
bool closedShape(Tool tool) { return tool == Tool::rectangle || tool == Tool::ellipse; }

/// The running totals of one import.
struct Totals {
  std::uint64_t metadata = 0;
  // Counts the points of the records, not of the marks: a highlight quad is charged four points
  // although it leaves only two.
  std::uint64_t points = 0;
};

// Makes the record fit to be placed: the page indexes a geometry and there is at least one point.
// A grouped record must have an opacity of exactly 1. The point budget compares with what is left,
// so after 499000 points a record of 1000 passes and one of 1001 is refused.
void checkShape(const LegacyInk& record, std::size_t pageCount, const Totals& totals) {
  bool grouped = !record.groupId.isZero();
  std::size_t n = record.points.size();
  bool valid = record.page >= 0 && std::size_t(record.page) < pageCount && !record.id.isZero() && n > 0 &&
               !(grouped && record.style.opacity != 1.0) && n <= kMaxLegacyRecordPoints &&
               n <= kMaxLegacyImportPoints - totals.points;
  require(valid, "Invalid legacy ink record");
}

void checkKind(const LegacyInk& record) {
  require(acceptedTool(record.tool), "Unsupported legacy stroke type");
  // Comparing the two truth values refuses both mistakes: a text box without rich text, and
  // another tool that carries some. Images follow the same rule.
  require((record.tool == Tool::textBox) == (record.richText != nullptr) &&
              (record.tool == Tool::image) == (record.image != nullptr),
          "Legacy placement payload mismatch");
  bool grouped = !record.groupId.isZero();
  // A comment is a text box too, so it needs four points here even though `commentBox` reads only
  // the first.
  if (record.tool == Tool::image || record.tool == Tool::textBox)
    require(record.points.size() == kPlacementCorners && !grouped, "Invalid legacy placement");
  require(!record.fill || closedShape(record.tool), "Legacy fill requires a closed shape");
  if (record.tool == Tool::line) {
    // The count is tested first, so the two points are read only when they exist. Only identical
    // ends are refused; a very short line passes.
    bool distinct = record.points.size() == 2 &&
                    !(record.points[0].x == record.points[1].x && record.points[0].y == record.points[1].y);
    require(distinct && !grouped, "Invalid legacy line");
  }
}

/// The four corners of the note box of a comment anchored at the record's first point.
std::vector<Point> commentBox(const LegacyInk& record, const LegacyPageGeometry& g) {
  require(record.tool == Tool::textBox, "Legacy comment requires editable text");
  Point first = record.points.front();
  // An anchor outside the visible box is first pulled to its nearest edge: with a box from 0 to
  // 600, an x of 700 becomes 600.
  Point anchor = legacyPDFPoint({std::clamp(first.x, g.minX, g.maxX), std::clamp(first.y, g.minY, g.maxY)}, g);
  PageSize shown = legacyDisplayedSize(g);
  // The fixed size in points becomes a share of the displayed page: 600 by 800 gives 180 / 600 =
  // 0.3 and 100 / 800 = 0.125. On a page 200 wide, 0.9 is cut to 0.75.
  double sx = std::min(kCommentWidth / shown.width, kMaxCommentWidthShare);
  double sy = std::min(kCommentHeight / shown.height, kMaxCommentHeightShare);
  // Moves the box back so that it ends at the page edge: an anchor at 0.9 with a share of 0.3
  // starts at 0.7. The shares stay below 1, so the limit cannot become negative.
  double ox = anchor.x < 0 ? 0 : std::min(anchor.x, 1 - sx);
  double oy = anchor.y < 0 ? 0 : std::min(anchor.y, 1 - sy);
  return {{ox, oy}, {ox + sx, oy}, {ox + sx, oy + sy}, {ox, oy + sy}};
}

std::vector<Point> mappedPoints(const LegacyInk& record, const LegacyPageGeometry& g) {
  std::vector<Point> mapped;
  mapped.reserve(record.points.size());
  for (Point p : record.points) mapped.push_back(legacyPDFPoint(p, g));
  return mapped;
}

/// The legacy rectangle is the outer edge of its stroke; the mark's is the stroke's centre line.
std::vector<Point> shapeCorners(const LegacyInk& record, const LegacyPageGeometry& g) {
  require(record.points.size() == 2 && record.groupId.isZero(), "Invalid legacy shape");
  double h = record.style.width * 0.5;
  Point p0 = record.points[0], p1 = record.points[1];
  // The strict comparison also demands that the first point is the lower corner on both axes, as a
  // negative difference fails. With a width of 4, h is 2: a side from 10 to 30 becomes 12 to 28,
  // while one from 10 to 14 is refused because nothing would remain.
  bool room = std::isfinite(h) && h > 0 && p1.x - p0.x > 2 * h && p1.y - p0.y > 2 * h;
  require(room, "Invalid legacy shape rectangle");
  // The inset is made before mapping, while corners and stroke width are both still in PDF points.
  Point q0 = legacyPDFPoint({p0.x + h, p0.y + h}, g);
  Point q1 = legacyPDFPoint({p1.x - h, p1.y - h}, g);
  // Mapping can swap the corners, for instance on a rotated page, so they are sorted again on each
  // axis.
  return {{std::min(q0.x, q1.x), std::min(q0.y, q1.y)}, {std::max(q0.x, q1.x), std::max(q0.y, q1.y)}};
}

/// Each axis-aligned quad (a, b, c, d) of a highlight becomes its two extreme corners.
std::vector<Point> highlightBoxes(const LegacyInk& record, const std::vector<Point>& mapped) {
  require(mapped.size() % kHighlightQuad == 0 && record.groupId.isZero(), "Invalid legacy highlight");
  std::vector<Point> boxes;
  boxes.reserve(mapped.size() / 2);
  for (std::size_t i = 0; i < mapped.size(); i += kHighlightQuad) {
    Point a = mapped[i], b = mapped[i + 1], c = mapped[i + 2], d = mapped[i + 3];
    // The corners run in a zigzag, not around the edge: (0.1, 0.2), (0.4, 0.2), (0.1, 0.3), (0.4,
    // 0.3) is `across` and gives (0.1, 0.2) and (0.4, 0.3). `upright` is the same quad with a to b
    // running vertically. In both, a and d are opposite corners, so they alone define the box.
    // Equality is exact, without tolerance.
    bool across = a.y == b.y && c.y == d.y && a.x == c.x && b.x == d.x && a.x != b.x && a.y != c.y;
    bool upright = a.x == b.x && c.x == d.x && a.y == c.y && b.y == d.y && a.y != b.y && a.x != c.x;
    require(across || upright, "Unsupported skewed legacy highlight");
    boxes.push_back({std::min(a.x, d.x), std::min(a.y, d.y)});
    boxes.push_back({std::max(a.x, d.x), std::max(a.y, d.y)});
  }
  return boxes;
}

std::vector<Point> placedPoints(const LegacyInk& record, const LegacyPageGeometry& g) {
  // Comments go first because their tool is a text box, whose four points would otherwise be
  // mapped as they are.
  if (record.comment) return commentBox(record, g);
  std::vector<Point> mapped = mappedPoints(record, g);
  if (closedShape(record.tool)) return shapeCorners(record, g);
  if (record.tool == Tool::textHighlight) return highlightBoxes(record, mapped);
  return mapped;
}

/// Every member of the mark is set here: `Mark`'s own defaults are those of a stroke being drawn, not of an
/// imported record.
Mark markOf(const LegacyInk& record, std::vector<Point> points) {
  Mark mark;
  mark.tool = record.tool;
  mark.page = record.page;
  mark.style = record.style;
  mark.style.cap = record.tool == Tool::line ? 1 : 0;
  mark.style.join = record.tool == Tool::rectangle ? 1 : 0;
  if (record.tool == Tool::image || record.tool == Tool::textBox) {
    // A placement does not keep the colour or width of its record, but it does keep the opacity.
    mark.style.red = mark.style.green = mark.style.blue = 0;
    mark.style.width = 1.0;
  }
  if (record.tool == Tool::polygon) {
    // The points become a cubic path here, so the smoothing must change with them; the bounds
    // below are computed from both.
    mark.points = polygonCubicPath(points);
    mark.smoothing = InkSmoothing::cubic;
  } else {
    mark.points = std::move(points);
    mark.smoothing = InkSmoothing::straight;
  }
  mark.bounds = normalizedInkBounds(mark.points, mark.smoothing);
  mark.text.clear();
  mark.id = record.id;
  mark.groupId = record.groupId;
  mark.tapeRevealed = false;
  mark.tapePattern = TapePattern::none;
  mark.widthFactors.clear();
  mark.pencil.reset();
  mark.image = record.image;
  mark.imageCrop = ImageCrop{0, 0, 1, 1};
  mark.locked = false;
  mark.richText = record.richText;
  mark.textMode = 0;
  mark.fill = record.fill;
  mark.sticky.reset();
  mark.stickyParent = MarkId{};
  mark.legacyMetadata = record.legacyMetadata;
  mark.sourceAnchor.reset();
  mark.pen.reset();
  return mark;
}

}  // namespace

std::vector<Mark> importLegacyInk(std::span<const LegacyInk> records, std::span<const LegacyPageGeometry> geometries) {
  require(!geometries.empty() && geometries.size() <= kMaxLegacyPages && records.size() <= kMaxLegacyRecords,
          "Legacy ink limits exceeded");
  // Called only for its check, as the result is dropped. A rotation it refuses stops the import
  // even when no record lies on that page.
  for (const LegacyPageGeometry& geometry : geometries) legacyRotation(geometry);

  std::vector<Mark> marks;
  marks.reserve(records.size());
  Totals totals;
  for (const LegacyInk& record : records) {
    std::uint64_t charge = legacyMetadataStorageCharge(record.legacyMetadata);
    // The total never passes the limit, so the unsigned subtraction cannot wrap. It is raised only
    // after the record has been placed.
    require(charge <= kMaxLegacyMetadataCharge - totals.metadata, "Legacy metadata budget exceeded");
    checkShape(record, geometries.size(), totals);
    checkKind(record);
    marks.push_back(markOf(record, placedPoints(record, geometries[std::size_t(record.page)])));
    totals.metadata += charge;
    totals.points += record.points.size();
  }

  // The store's own record rules and budgets hold the whole list once; the store itself is not kept.
  Store admission;
  admission.replace(marks, geometries.size());
  return marks;
}

}  // namespace tolvo_pdf::drawing
