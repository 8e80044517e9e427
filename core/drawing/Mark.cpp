/*
 * Classifies marks by tool, computes the bytes they are charged for text, and derives edited
 * copies of polygons and images. Each edit first requires an unlocked mark of the right kind and
 * then changes only a copy, so the caller's mark survives a thrown error unchanged. Edits that
 * move the outline also recompute bounds, which are stored separately from the points.
 */
#include "core/drawing/Mark.h"

#include <algorithm>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/Polygon.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::size_t kMaxLegacyMetadataEntries = 5;
constexpr std::uint64_t kLegacyEntryOverhead = 96;
// Corners that rounding puts this far outside the page are moved onto its edge.
constexpr double kCropEdgeSlack = 1e-10;

bool isLegacyKey(const std::string& key) {
  return std::find(legacyMetadataKeys.begin(), legacyMetadataKeys.end(), key) != legacyMetadataKeys.end();
}

// The size check lets the image edits index points 0 to 3 without further tests.
bool editableImage(const Mark& mark) {
  return mark.tool == Tool::image && mark.image && mark.points.size() == 4 && !mark.locked;
}

// With the slack of 1e-10, -5e-11 becomes 0 while -1e-9 comes back unchanged, leaving larger
// overshoots to the placement check.
double clampedToPage(double v) {
  if (v < 0 && v >= -kCropEdgeSlack) return 0;
  if (v > 1 && v <= 1 + kCropEdgeSlack) return 1;
  return v;
}

}  // namespace

StrokeStyle noteStyle() {
  StrokeStyle style;
  style.red = 1.0;
  style.green = 224.0 / 255.0;
  style.blue = 77.0 / 255.0;
  style.width = 1;
  style.opacity = 1;
  return style;
}

bool isFreehandTool(Tool tool) {
  return tool == Tool::pen || tool == Tool::marker || tool == Tool::tape || tool == Tool::pencil;
}

bool isClosedShapeTool(Tool tool) { return tool == Tool::rectangle || tool == Tool::ellipse || tool == Tool::polygon; }

bool isInkPathMark(const Mark& mark) {
  return isFreehandTool(mark.tool) || (isClosedShapeTool(mark.tool) && mark.smoothing == InkSmoothing::cubic);
}

bool canAttachToSticky(const Mark& mark) {
  switch (mark.tool) {
    case Tool::pen:
    case Tool::rectangle:
    case Tool::ellipse:
    case Tool::line:
    case Tool::arrow:
    case Tool::marker:
    case Tool::pencil:
    case Tool::polygon: return true;
    case Tool::textBox: return mark.textMode == 0;
    default: return false;
  }
}

std::uint64_t legacyMetadataStorageCharge(const LegacyMetadata& metadata) {
  require(metadata.size() <= kMaxLegacyMetadataEntries, "Too many legacy metadata fields");
  std::uint64_t charge = 0;
  for (const auto& [key, value] : metadata) {
    require(isLegacyKey(key) && value.size() <= kMaxLegacyMetadataValueBytes,
            "Unsupported or oversized legacy metadata");
    // A 5-byte key with a 10-byte value is charged 5 + 10 + 96 = 111.
    charge += key.size() + value.size() + kLegacyEntryOverhead;
  }
  return charge;
}

std::uint64_t drawingTextStorageCharge(const Mark& mark) {
  std::uint64_t charge = mark.text.size() + legacyMetadataStorageCharge(mark.legacyMetadata);
  if (mark.sourceAnchor) charge += mark.sourceAnchor->pageTextDigest.size();
  return charge;
}

Mark movedPolygonVertex(const Mark& mark, std::size_t vertex, Point to) {
  require(mark.tool == Tool::polygon && mark.smoothing == InkSmoothing::cubic && !mark.locked,
          "Select an editable polygon");
  // The mark stores a cubic path, so its vertices are extracted, one is moved, and the path is
  // rebuilt from them.
  std::vector<Point> vertices = tolvo_pdf::movedPolygonVertex(polygonVertices(mark.points), vertex, to);
  Mark copy = mark;
  copy.points = polygonCubicPath(vertices);
  copy.bounds = normalizedInkBounds(copy.points, copy.smoothing);
  return copy;
}

Mark flippedImage(const Mark& mark, ImageFlip axis) {
  require(editableImage(mark), "Select an unlocked image to flip");
  require(axis == ImageFlip::leftRight || axis == ImageFlip::topBottom, "Invalid image flip axis");
  Mark copy = mark;
  // edit() detaches the copy's points from those it still shares with the source mark, so the
  // swaps cannot show there.
  std::vector<Point>& p = copy.points.edit();
  // Exchanging the corners that the image's edges map to mirrors the picture inside the same
  // frame, so bounds need no update and a second flip restores the order.
  if (axis == ImageFlip::leftRight) {
    std::swap(p[0], p[1]);
    std::swap(p[2], p[3]);
  } else {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  }
  return copy;
}

Mark croppedImage(const Mark& mark, const ImageCrop& crop) {
  require(editableImage(mark), "Select an unlocked image to crop");
  validateImageCrop(crop);
  // The stored crop is checked too because its width and height are divisors below.
  validateImageCrop(mark.imageCrop);
  const ImageCrop& old = mark.imageCrop;
  Point p0 = mark.points[0];
  Point ex{mark.points[1].x - p0.x, mark.points[1].y - p0.y};
  Point ey{mark.points[3].x - p0.x, mark.points[3].y - p0.y};
  // Maps an image coordinate into the current frame: with an old crop of 0.2 to 0.8, a new left
  // edge of 0.35 gives 0.25, a quarter of the way along ex. An edge at 0 gives -1/3, outside the
  // frame, which is how hidden content comes back.
  auto u = [&](double a) { return (a - old.left) / (old.right - old.left); };
  auto v = [&](double b) { return (b - old.top) / (old.bottom - old.top); };
  auto corner = [&](double a, double b) {
    return Point{clampedToPage(p0.x + ex.x * u(a) + ey.x * v(b)), clampedToPage(p0.y + ex.y * u(a) + ey.y * v(b))};
  };
  std::array<Point, 4> framed = {corner(crop.left, crop.top), corner(crop.right, crop.top),
                                 corner(crop.right, crop.bottom), corner(crop.left, crop.bottom)};
  validateImagePlacement(framed, mark.style.opacity);
  Mark copy = mark;
  copy.points.assign(framed.begin(), framed.end());
  copy.bounds = normalizedInkBounds(copy.points, InkSmoothing::straight);
  copy.imageCrop = crop;
  return copy;
}

}  // namespace tolvo_pdf::drawing
