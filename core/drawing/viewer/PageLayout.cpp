/*
 * Places pages in a vertical strip and converts between strip, viewport and unrotated page
 * coordinates. `layoutPages` produces the boxes that the other functions work on: `pageAt`
 * searches them, the zoom anchor functions carry a point from one layout to the next, and the
 * mapping functions turn points within one box. Hit testing builds on the mapping, and text
 * selection then works on character indexes alone. Nothing is kept between calls, so box and
 * rotation must come from the same layout.
 */
#include "core/drawing/viewer/PageLayout.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/base/Utf8.h"

namespace tolvo_pdf::viewer {
namespace {

constexpr double kMaxPageSide = 65536;
constexpr double kMaxViewportWidth = 10'000'000;
constexpr double kMaxInset = 4096;
constexpr double kMaxStripExtent = 1e9;

bool finite(double v) { return std::isfinite(v); }
// The finite test is there for infinity; NaN already fails `v > 0`.
bool positive(double v) { return std::isfinite(v) && v > 0; }
bool validRotation(int rotation) { return rotation >= 0 && rotation <= 3; }

// An odd number of quarter-turns swaps the sides, so a 600 by 800 page turned once is shown 800
// wide and 600 high.
PageSize displayedSize(PageSize size, int rotation) {
  return rotation % 2 == 0 ? size : PageSize{size.height, size.width};
}

// Sizes must be above zero because `viewToPageUnit` divides by them.
void checkMapping(const Box& box, int rotation, Point point) {
  require(positive(box.width) && positive(box.height) && validRotation(rotation), "Invalid coordinate mapping");
  require(finite(point.x) && finite(point.y), "Invalid point");
}

void checkViewport(const Box& viewport) {
  require(positive(viewport.width) && positive(viewport.height), "Invalid zoom viewport");
}

}  // namespace

// Two passes are needed: centring a page takes the final strip width, which is known only once
// every page has been measured. Two 600 by 800 pages at zoom 0.5, viewport 500 and inset 0 get x =
// (500 - 300) / 2 = 100 and y = 24 and 448, and the strip ends at 872.
Layout layoutPages(const std::vector<PageSize>& sizes, double zoom, double viewportWidth,
                   const std::vector<int>& rotations, double inset) {
  // Written as a range that must hold, so NaN is refused too.
  require(zoom >= 0.25 && zoom <= 8, "Zoom must be 25–800%");
  require(positive(viewportWidth) && viewportWidth <= kMaxViewportWidth, "Invalid viewport width");
  require(rotations.size() == sizes.size() && std::all_of(rotations.begin(), rotations.end(), validRotation),
          "Invalid page rotations");
  require(inset >= 0 && inset <= kMaxInset, "Invalid overlay inset");
  require(sizes.size() <= kMaxViewerPages, "Viewer supports up to 10000 pages");

  Layout layout;
  layout.zoom = zoom;
  layout.width = viewportWidth;
  layout.sourceSizes = sizes;
  if (sizes.empty()) {
    layout.height = inset + kPageGap;
    return layout;
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const PageSize& size = sizes[i];
    require(positive(size.width) && size.width <= kMaxPageSide && positive(size.height) && size.height <= kMaxPageSide,
            "Invalid or unsupported PDF page dimensions");
    layout.width = std::max(layout.width, displayedSize(size, rotations[i]).width * zoom + kStripMargin);
  }
  layout.pages.reserve(sizes.size());
  double y = inset + kPageGap;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    PageSize shown = displayedSize(sizes[i], rotations[i]);
    double width = shown.width * zoom;
    double height = shown.height * zoom;
    layout.pages.push_back({(layout.width - width) / 2, y, width, height});
    y += height + kPageGap;
    // Checked as each page is added, so an overlong document stops early.
    require(!(y > kMaxStripExtent), "Document layout exceeds supported extent");
  }
  layout.height = y;
  return layout;
}

Layout layoutPages(const std::vector<PageSize>& sizes, double zoom, double viewportWidth, int rotation, double inset) {
  require(validRotation(rotation), "Invalid display rotation");
  return layoutPages(sizes, zoom, viewportWidth, std::vector<int>(sizes.size(), rotation), inset);
}

// Binary search over bottom edges, which ascend because pages are stacked downwards. With pages at
// 24..124 and 148..248, y = 124 still gives page 0, while y = 130 lies in the gap and gives page
// 1.
int pageAt(const Layout& layout, double y) {
  if (layout.pages.empty()) return -1;
  auto found = std::lower_bound(layout.pages.begin(), layout.pages.end(), y,
                                [](const Box& box, double at) { return box.y + box.height < at; });
  // Below the last page the search runs off the end; stepping back is valid because the empty list
  // has already returned.
  if (found == layout.pages.end()) --found;
  return static_cast<int>(found - layout.pages.begin());
}

std::optional<ZoomAnchor> captureZoomAnchor(const Layout& layout, const Box& viewport, Point point) {
  require(positive(viewport.width) && positive(viewport.height) && finite(viewport.x) && finite(viewport.y),
          "Invalid zoom viewport");
  require(finite(point.x) && finite(point.y), "Invalid zoom anchor");
  if (layout.pages.empty()) return std::nullopt;
  int page = pageAt(layout, point.y);
  const Box& box = layout.pages[static_cast<std::size_t>(page)];
  require(positive(box.width) && positive(box.height), "Invalid anchor page");
  // A point in a gap or margin gives a fraction below 0 or above 1, kept as it is so the point can
  // be found again. The offset records where the point sat in the viewport.
  return ZoomAnchor{static_cast<std::uint64_t>(page),
                    {(point.x - box.x) / box.width, (point.y - box.y) / box.height},
                    {point.x - viewport.x, point.y - viewport.y}};
}

Point anchoredViewportOrigin(const Layout& layout, const Box& viewport, const ZoomAnchor& anchor) {
  // The anchor holds a page index from an earlier layout, which the new one may not have.
  require(anchor.page < layout.pages.size(), "Zoom anchor page is missing");
  checkViewport(viewport);
  require(finite(layout.width) && finite(layout.height), "Invalid zoom viewport");
  require(finite(anchor.pageFraction.x) && finite(anchor.pageFraction.y) && finite(anchor.viewportOffset.x) &&
              finite(anchor.viewportOffset.y),
          "Invalid zoom anchor");
  const Box& box = layout.pages[anchor.page];
  require(finite(box.x) && finite(box.y) && positive(box.width) && positive(box.height), "Invalid anchor page");
  // Keeps the viewport inside the strip: extent 1000 with 800 visible allows origins 0 to 200.
  // When the viewport is larger than the strip, the inner `max` makes the only origin 0.
  auto clamp = [](double candidate, double extent, double visible) {
    if (candidate < 0) return 0.0;
    return std::min(candidate, std::max(0.0, extent - visible));
  };
  // Solves for the origin: a page at y 24 and 400 high, fraction 0.5 and offset 100 give 24 + 200
  // - 100 = 124 before clamping.
  return {clamp(box.x + anchor.pageFraction.x * box.width - anchor.viewportOffset.x, layout.width, viewport.width),
          clamp(box.y + anchor.pageFraction.y * box.height - anchor.viewportOffset.y, layout.height, viewport.height)};
}

Point pageUnitToView(const Box& box, int rotation, Point unit) {
  checkMapping(box, rotation, unit);
  double u = unit.x, v = unit.y;
  double a, b;
  // Turns are clockwise: at rotation 1 the page's top-left (0, 0) lands at (1, 0), the top right
  // of the box. Each case must stay the inverse of the same case in `viewToPageUnit`.
  switch (rotation) {
    case 0: a = u, b = v; break;
    case 1: a = 1 - v, b = u; break;
    case 2: a = 1 - u, b = 1 - v; break;
    default: a = v, b = 1 - u; break;
  }
  return {box.x + a * box.width, box.y + b * box.height};
}

Point viewToPageUnit(const Box& box, int rotation, Point view) {
  checkMapping(box, rotation, view);
  double a = (view.x - box.x) / box.width;
  double b = (view.y - box.y) / box.height;
  switch (rotation) {
    case 0: return {a, b};
    case 1: return {b, 1 - a};
    case 2: return {1 - a, 1 - b};
    default: return {1 - b, a};
  }
}

Box textBoxToView(const Box& box, int rotation, const TextBox& text) {
  Point first = pageUnitToView(box, rotation, {text.left, text.top});
  Point second = pageUnitToView(box, rotation, {text.right, text.bottom});
  // A turn can swap which corner is left or top, so the rectangle is rebuilt from minimum and
  // absolute difference.
  return {std::min(first.x, second.x), std::min(first.y, second.y), std::abs(first.x - second.x),
          std::abs(first.y - second.y)};
}

int hitCharacter(const PageText& text, const Box& box, int rotation, Point point, double tolerance) {
  require(tolerance >= 0 && std::isfinite(tolerance), "Invalid hit tolerance");
  // Starting at the tolerance makes it inclusive: a character exactly that far away still counts.
  double best = tolerance;
  int result = -1;
  for (std::size_t i = 0; i < text.characters.size(); ++i) {
    const TextCharacter& character = text.characters[i];
    if (!character.box || character.unicode < 33) continue;
    Box rect = textBoxToView(box, rotation, *character.box);
    // Zero while the point is within the rectangle's horizontal span, otherwise the gap to the
    // nearer side.
    double dx = std::max({0.0, rect.x - point.x, point.x - (rect.x + rect.width)});
    double dy = std::max({0.0, rect.y - point.y, point.y - (rect.y + rect.height)});
    double distance = std::hypot(dx, dy);
    if (distance > best) continue;
    if (distance == 0) return static_cast<int>(i);
    result = static_cast<int>(i);
    best = distance;
  }
  return result;
}

std::string selectedText(const PageText& text, int first, int second) {
  // A negative index, such as the -1 of a missed hit, selects nothing instead of failing.
  if (first < 0 || second < 0) return {};
  auto [from, to] = std::minmax(first, second);
  // Checking the larger index is enough, since both are known not to be negative.
  require(static_cast<std::size_t>(to) < text.characters.size(), "Selection outside page text");
  std::string out;
  for (int i = from; i <= to; ++i) {
    const TextCharacter& character = text.characters[static_cast<std::size_t>(i)];
    if (character.offPage || character.unicode == 0) continue;
    char32_t scalar = character.unicode;
    // The engine reports a character beyond the basic plane either as one value or as a surrogate pair on two
    // indexes; a high surrogate directly followed by a low one is written as the one character they encode.
    if (scalar >= 0xD800 && scalar <= 0xDBFF && i < to) {
      char32_t low = text.characters[static_cast<std::size_t>(i) + 1].unicode;
      if (low >= 0xDC00 && low <= 0xDFFF && !text.characters[static_cast<std::size_t>(i) + 1].offPage) {
        // For example 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        utf8::append(out, 0x10000 + ((scalar - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // Half a surrogate pair, as when the selection ends between the two, cannot be written as
    // UTF-8 and becomes the replacement character.
    utf8::append(out, utf8::isScalar(scalar) ? scalar : U'\uFFFD');
  }
  return out;
}

}  // namespace tolvo_pdf::viewer
