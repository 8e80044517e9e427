/*
 * Places, resizes and steps the page region being written into, and maps pane points back to the
 * page. Regions are stored in unit coordinates of the unrotated page. Creating, transferring and
 * advancing work in displayed fractions and return through placed(), which validates the result,
 * while moving and scaling stay in unit coordinates. No state is kept: the caller passes a region
 * in and stores the one it gets back. The frame from zoomWritingContent is what zoomWritingPoint
 * expects as its content box for the same region and rotation.
 */
#include "core/drawing/viewer/ZoomView.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf::editor {
namespace {

using viewer::Box;

constexpr double kMinSide = 0.02;
// Slightly under kMinSide, so that a side made exactly 0.02 long still passes once right - left
// has been rounded.
constexpr double kMinValidSide = 0.019999999999;  // 0.02 less 1e-12
constexpr int kMaxPage = 9999;

bool finite(double v) { return std::isfinite(v); }
bool positive(double v) { return std::isfinite(v) && v > 0; }
bool within(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }
bool positiveSize(PageSize s) { return positive(s.width) && positive(s.height); }

void checkRotation(int rotation) { require(rotation >= 0 && rotation <= 3, "Invalid Zoom View rotation"); }

// Passed as the page's box, it makes the viewer conversions yield fractions of the page instead of
// points.
const Box kUnit{0, 0, 1, 1};

/// The region's rectangle in displayed fractions of its page.
Box displayed(const ZoomRegion& region, int rotation) { return viewer::textBoxToView(kUnit, rotation, region.bounds); }

/// A rectangle of displayed fractions converted back to unit page bounds.
TextBox unitBounds(double x, double y, double w, double h, int rotation) {
  // Rotation can exchange corners, so two opposite ones are converted and then sorted into left,
  // top, right and bottom.
  Point a = viewer::viewToPageUnit(kUnit, rotation, {x, y});
  Point b = viewer::viewToPageUnit(kUnit, rotation, {x + w, y + h});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

ZoomRegion placed(int page, double x, double y, double w, double h, int rotation) {
  ZoomRegion region{page, unitBounds(x, y, w, h, rotation)};
  validate(region);
  return region;
}

/// The region's displayed size in points on a page of `size` shown at `rotation`.
PageSize displayedPoints(const ZoomRegion& region, PageSize size, int rotation) {
  Box page = rotation % 2 == 0 ? Box{0, 0, size.width, size.height} : Box{0, 0, size.height, size.width};
  Box shown = viewer::textBoxToView(page, rotation, region.bounds);
  return {shown.width, shown.height};
}

}  // namespace

void validate(const ZoomRegion& region) {
  const TextBox& b = region.bounds;
  // The cast turns a negative page into a huge unsigned number, so one comparison holds the page
  // to 0..9999. Only the side lengths have a tolerance; the edges must lie exactly within 0..1.
  require(static_cast<unsigned>(region.page) <= kMaxPage && finite(b.left) && finite(b.top) && finite(b.right) &&
              finite(b.bottom) && b.left >= 0 && b.top >= 0 && b.right <= 1 && b.bottom <= 1 &&
              b.right - b.left >= kMinValidSide && b.bottom - b.top >= kMinValidSide,
          "Invalid Zoom View target");
}

void validate(const ZoomWritingSettings& s) {
  require(within(s.advance, 0.1, 1) && within(s.lineAdvance, 0.1, 1) && within(s.reservedRatio, 0.1, 1),
          "Invalid Zoom View advance settings");
  require(within(s.margin, 0, 0.5), "Invalid Zoom View margin");
}

ZoomRegion makeZoomRegion(int page, PageSize pageSize, int rotation, PageSize paneSize, double width) {
  checkRotation(rotation);
  require(positiveSize(pageSize) && positiveSize(paneSize) && within(width, kMinSide, 1),
          "Invalid initial Zoom View geometry");
  double pageRatio = rotation % 2 == 0 ? pageSize.width / pageSize.height : pageSize.height / pageSize.width;
  // Displayed height fraction per width fraction that gives the region the pane's shape in points.
  // A 400x200 pane on an unrotated 600x800 page gives 0.5 * 0.75 = 0.375, so width 0.5 gets height
  // 0.1875, which is 300x150 points.
  double aspect = paneSize.height / paneSize.width * pageRatio;
  require(positive(aspect), "Zoom View aspect ratio is unsupported");
  double w = width;
  if (w * aspect > 1) {
    w = 1 / aspect;
  } else if (w * aspect < kMinSide) {
    w = kMinSide / aspect;
  }
  // For extreme shapes the side limits win over the aspect: with aspect 0.01 the width becomes 2,
  // is cut to 1, and the height is raised from 0.01 to 0.02.
  w = std::clamp(w, kMinSide, 1.0);
  double h = std::clamp(aspect * w, kMinSide, 1.0);
  return placed(page, std::min(1 - w, 0.05), std::min(1 - h, 0.1), w, h, rotation);
}

ZoomRegion moveZoomRegion(const ZoomRegion& region, Point centre) {
  validate(region);
  require(finite(centre.x) && finite(centre.y), "Invalid Zoom View position");
  double w = region.bounds.right - region.bounds.left;
  double h = region.bounds.bottom - region.bounds.top;
  // Keeps one axis on the page without changing the size: centre 0.95 with size 0.2 starts at 0.85
  // and is pulled back to 0.8.
  auto place = [](double start, double size) { return start < 0 ? 0.0 : std::min(start, 1 - size); };
  double left = place(centre.x - w / 2, w);
  double top = place(centre.y - h / 2, h);
  return {region.page, {left, top, left + w, top + h}};
}

ZoomRegion scaleZoomRegion(const ZoomRegion& region, double factor) {
  validate(region);
  require(positive(factor), "Invalid Zoom View scale");
  double w = region.bounds.right - region.bounds.left;
  double h = region.bounds.bottom - region.bounds.top;
  double largest = std::min(1 / w, 1 / h);
  // A region of 0.5 by 0.1 may scale by 0.2 to 2, so factor 3 gives 1 by 0.2. The cap at `largest`
  // keeps the range from inverting when a side is a hair under 0.02 and the other is 1.
  double smallest = std::min(std::max(kMinSide / w, kMinSide / h), largest);
  double scale = factor < smallest ? smallest : std::min(factor, largest);
  Point centre{(region.bounds.left + region.bounds.right) / 2, (region.bounds.top + region.bounds.bottom) / 2};
  ZoomRegion scaled{region.page, {0, 0, w * scale, h * scale}};
  return moveZoomRegion(scaled, centre);
}

ZoomRegion transferZoomRegion(const ZoomRegion& region, PageSize fromSize, int fromRotation, int toPage,
                              PageSize toSize, int toRotation) {
  validate(region);
  checkRotation(fromRotation);
  checkRotation(toRotation);
  require(positiveSize(fromSize) && positiveSize(toSize), "Invalid Zoom View page geometry");
  PageSize points = displayedPoints(region, fromSize, fromRotation);
  PageSize target = toRotation % 2 == 0 ? toSize : PageSize{toSize.height, toSize.width};
  // Fractions of the target page at unchanged size in points. 300x150 points on a displayed
  // 200x400 page give 1.5 and 0.375; hi is then 2/3, and the region becomes 1 by 0.25.
  double fw = points.width / target.width;
  double fh = points.height / target.height;
  require(positive(fw) && positive(fh), "Zoom View aspect does not fit target page");
  double lo = std::max(kMinSide / fw, kMinSide / fh);
  double hi = std::min(1 / fw, 1 / fh);
  // No scale puts both sides in range here. The largest one that fits is accepted only if the
  // short side misses 0.02 by no more than rounding.
  if (lo > hi)
    require(fw * hi >= kMinValidSide && fh * hi >= kMinValidSide, "Zoom View aspect does not fit target page");
  double scale = std::min(std::max(lo, 1.0), hi);
  // The trim to 1 removes a rounding excess that validate would reject.
  return placed(toPage, 0, 0, std::min(fw * scale, 1.0), std::min(fh * scale, 1.0), toRotation);
}

ZoomAdvance advanceZoomRegion(const ZoomRegion& region, int rotation, const ZoomWritingSettings& settings,
                              bool nextLine, bool backwards) {
  validate(region);
  validate(settings);
  checkRotation(rotation);
  Box d = displayed(region, rotation);
  double x = d.x, y = d.y, w = d.width, h = d.height;

  auto toNextLine = [&]() -> ZoomAdvance {
    double top = y + h * settings.lineAdvance;
    // The tolerance lets a last line that ends at the page bottom count as fitting despite
    // accumulated rounding; the next statement then pulls it back inside. With h = 0.25 and
    // lineAdvance 1, the tops run 0, 0.25, 0.5, 0.75, then pageEnd.
    if (top + h > 1.000000001) return {region, true};
    top = std::min(top, 1 - h);
    double left = settings.rightToLeft ? std::max(1 - settings.margin - w, 0.0) : std::min(settings.margin, 1 - w);
    return {placed(region.page, left, top, w, h, rotation), false};
  };
  if (nextLine) return toNextLine();

  // True for left-to-right going forwards and for right-to-left going backwards.
  bool rightward = settings.rightToLeft == backwards;
  double left = rightward ? x + w * settings.advance : x - w * settings.advance;
  if (left >= 0 && left + w <= 1) return {placed(region.page, left, y, w, h, rotation), false};
  // A step that would overshoot stops at the page edge first, and only a call made from the edge
  // wraps. With w = 0.4 and advance 0.5, x = 0.5 goes to 0.6, and the next call starts a new line.
  // Going backwards, the region stays at the edge.
  double edge = rightward ? 1 - w : 0;
  if (std::abs(x - edge) > 1e-9) return {placed(region.page, edge, y, w, h, rotation), false};
  if (!backwards) return toNextLine();
  return {region, false};
}

Box zoomWritingContent(const ZoomRegion& region, PageSize pageSize, int rotation, const Box& pane) {
  validate(region);
  checkRotation(rotation);
  require(finite(pane.x) && finite(pane.y) && positive(pane.width) && positive(pane.height) && positiveSize(pageSize),
          "Invalid Zoom View geometry");
  PageSize points = displayedPoints(region, pageSize, rotation);
  // The tighter direction decides: 300x150 points in a 400x400 pane are shown as 400x200, with 100
  // left free above and below.
  double scale = std::min(pane.width / points.width, pane.height / points.height);
  double width = points.width * scale;
  double height = points.height * scale;
  return {pane.x + (pane.width - width) / 2, pane.y + (pane.height - height) / 2, width, height};
}

std::optional<Point> zoomWritingPoint(const ZoomRegion& region, int rotation, const Box& content, Point point) {
  validate(region);
  checkRotation(rotation);
  require(finite(content.x) && finite(content.y) && positive(content.width) && positive(content.height),
          "Invalid Zoom View content frame");
  // A bad frame throws, but a bad or outside point is an ordinary miss. Points on the frame's edge
  // count as inside.
  if (!finite(point.x) || !finite(point.y)) return std::nullopt;
  if (point.x < content.x || point.x > content.x + content.width || point.y < content.y ||
      point.y > content.y + content.height)
    return std::nullopt;
  Box d = displayed(region, rotation);
  Point fraction{(point.x - content.x) / content.width, (point.y - content.y) / content.height};
  return viewer::viewToPageUnit(kUnit, rotation, {d.x + fraction.x * d.width, d.y + fraction.y * d.height});
}

}  // namespace tolvo_pdf::editor
