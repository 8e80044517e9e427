#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/PageText.h"

namespace tolvo_pdf::viewer {

/// A rectangle in view units: one unit is one PDF point at zoom 1, y grows downwards from the top of the strip.
struct Box {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

/// The pages of a document laid out as one vertical strip, centred horizontally.
struct Layout {
  std::vector<Box> pages;             ///< displayed rectangle of each page, in page order
  std::vector<PageSize> sourceSizes;  ///< the unrotated page sizes the layout was made from
  double zoom = 1;
  double width = 0;   ///< of the strip
  double height = 0;  ///< of the strip
};

/// A strip point remembered across a zoom change.
struct ZoomAnchor {
  std::uint64_t page = 0;
  Point pageFraction;    ///< of the page's box, not clamped
  Point viewportOffset;  ///< from the viewport's top-left corner, in view units
};

constexpr std::size_t kMaxViewerPages = 10000;
constexpr double kPageGap = 24;      ///< above the first page, between pages and below the last
constexpr double kStripMargin = 48;  ///< the widest page keeps half of it on each side

/// Lays pages out at `zoom` (0.25..8) for a viewport `viewportWidth` wide, with `inset` view units kept free at the
/// top. `rotations` holds one quarter-turn (0..3) per page.
Layout layoutPages(const std::vector<PageSize>& sizes, double zoom, double viewportWidth,
                   const std::vector<int>& rotations, double inset);
/// The same with one display rotation for every page.
Layout layoutPages(const std::vector<PageSize>& sizes, double zoom, double viewportWidth, int rotation, double inset);

/// The page under strip position `y`: the first whose bottom edge is not above it (a y in the gap above a page
/// selects that page), the last page below the strip, -1 without pages.
int pageAt(const Layout& layout, double y);

std::optional<ZoomAnchor> captureZoomAnchor(const Layout& layout, const Box& viewport, Point point);
/// The viewport origin that puts the anchored page point back under the same viewport offset in `layout`.
Point anchoredViewportOrigin(const Layout& layout, const Box& viewport, const ZoomAnchor& anchor);

/// Maps between unit page coordinates of the unrotated page and view coordinates of a page shown in `box` at a
/// quarter-turn `rotation`. Neither direction clamps.
Point pageUnitToView(const Box& box, int rotation, Point unit);
Point viewToPageUnit(const Box& box, int rotation, Point view);
Box textBoxToView(const Box& box, int rotation, const TextBox& text);

/// The index of the character under `point` within `tolerance` view units, -1 for none. Spaces and control
/// characters are never hit; of equally near characters the later wins.
int hitCharacter(const PageText& text, const Box& box, int rotation, Point point, double tolerance);

/// The UTF-8 text of the characters from one index to the other, inclusive, in either order.
std::string selectedText(const PageText& text, int first, int second);

}  // namespace tolvo_pdf::viewer
