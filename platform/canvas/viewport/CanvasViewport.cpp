/*
 * Keeps the page strip's layout, zoom state and scroll origin, and does the arithmetic between
 * them. `layoutFor` computes a layout without storing it; the caller then sets the zoom state and
 * calls `apply`, which swaps the layout in and picks the new origin. Applying, resizing and
 * scrolling all clamp the origin to the content, whereas the functions that return an origin
 * merely propose one and move nothing. A recorded jump overrides the page found by position until
 * the viewport moves or a layout is applied.
 */
#include "platform/canvas/viewport/CanvasViewport.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf::macos {

namespace {

// Odd quarter turns lay the page on its side: a 600 by 800 page at rotation 1 is 800 wide.
double rotatedWidth(PageSize size, int rotation) { return rotation % 2 == 1 ? size.height : size.width; }

double clampAxis(double value, double extent, double viewport) {
  const double limit = std::max(0.0, extent - viewport);
  // Written as a negation so that NaN also gives 0. With extent 1000 and viewport 400, a value of
  // 700 becomes 600; content smaller than the viewport stays at 0.
  if (!(value > 0)) return 0;
  return std::min(value, limit);
}

bool sameBox(const viewer::Box& a, const viewer::Box& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

int CanvasViewport::rotationForPage(std::int64_t page) const {
  require(page >= 0 && page < static_cast<std::int64_t>(pageRotations_.size()), "Rotation page out of range");
  return (rotation_ + pageRotations_[static_cast<std::size_t>(page)]) % 4;
}

std::vector<int> CanvasViewport::effectiveRotations(int displayRotation) const {
  std::vector<int> rotations;
  rotations.reserve(pageRotations_.size());
  // `%` keeps the sign in C++, hence the second step: -1 becomes 3, and 3 + 2 becomes 1.
  for (int own : pageRotations_) rotations.push_back(((own + displayRotation) % 4 + 4) % 4);
  return rotations;
}

viewer::Layout CanvasViewport::makeLayout(const std::vector<PageSize>& sizes, double zoom, double viewportWidth,
                                          const std::vector<int>& rotations, bool fit, double topInset) {
  // Rotations must be reduced to 0..3 beforehand, as `effectiveRotations` does, one for each page.
  require(rotations.size() == sizes.size() &&
              std::all_of(rotations.begin(), rotations.end(), [](int r) { return r >= 0 && r <= 3; }),
          "Invalid page rotations");
  if (sizes.empty()) {
    // Nothing to lay out: an empty strip needs no viewport, and closing a document must not depend on one.
    viewer::Layout empty;
    empty.width = std::isfinite(viewportWidth) && viewportWidth > 0 ? viewportWidth : 0;
    empty.height = (std::isfinite(topInset) && topInset > 0 ? topInset : 0) + viewer::kPageGap;
    return empty;
  }
  if (fit) {
    double widest = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) widest = std::max(widest, rotatedWidth(sizes[i], rotations[i]));
    if (widest > 0 && std::isfinite(viewportWidth)) {
      // Fits the widest page as rotated, so narrower ones fit too. The zoom limits win, so in a
      // very narrow viewport pages can still be wider than it.
      zoom = std::clamp((viewportWidth - viewer::kStripMargin) / widest, kMinZoom, kMaxZoom);
    }
  }
  return viewer::layoutPages(sizes, zoom, viewportWidth, rotations, topInset);
}

viewer::Layout CanvasViewport::layoutFor(double zoom, int rotation, bool fit) const {
  return makeLayout(sizes_, zoom, width_, effectiveRotations(rotation), fit, topInset_);
}

void CanvasViewport::showPages(std::vector<PageSize> sizes, std::vector<int> rotations, viewer::Layout layout) {
  sizes_ = std::move(sizes);
  pageRotations_ = std::move(rotations);
  // New pages start unturned and in fit mode; `layout` has to be made for these same sizes and
  // rotations.
  rotation_ = 0;
  fit_ = true;
  zoom_ = layout.zoom;
  apply(std::move(layout), false, std::nullopt);
}

void CanvasViewport::setZoomState(double zoom, int rotation, bool fit) {
  zoom_ = zoom;
  rotation_ = rotation;
  fit_ = fit;
}

void CanvasViewport::apply(viewer::Layout layout, bool preserve, const std::optional<viewer::ZoomAnchor>& anchor,
                           const viewer::Layout* interaction) {
  // Taken before anything changes, as the place to keep is measured in the old layout.
  const viewer::Box before = visible();
  ++layoutRevision_;
  navigationPage_.reset();

  // The point of the page under the viewport's centre, as fractions of that page's box; without pages before, the
  // middle of the first page's top edge.
  int page = 0;
  Point fraction{0.5, 0};
  if (preserve && !layout_.pages.empty()) {
    page = std::clamp(viewer::pageAt(layout_, before.y + before.height / 2), 0,
                      static_cast<int>(layout_.pages.size()) - 1);
    const viewer::Box& box = layout_.pages[static_cast<std::size_t>(page)];
    // Clamped because the centre can lie in a gap or beside the page.
    fraction = {std::clamp((before.x + before.width / 2 - box.x) / box.width, 0.0, 1.0),
                std::clamp((before.y + before.height / 2 - box.y) / box.height, 0.0, 1.0)};
  }

  layout_ = std::move(layout);
  layoutWidth_ = width_;

  Point target;
  if (anchor) {
    // The anchor is resolved in the layout it was captured in, if one is given; the stored layout
    // is still the one applied.
    target = viewer::anchoredViewportOrigin(interaction ? *interaction : layout_, before, *anchor);
  } else if (preserve && !layout_.pages.empty()) {
    const int last = static_cast<int>(layout_.pages.size()) - 1;
    const viewer::Box& box = layout_.pages[static_cast<std::size_t>(std::min(page, last))];
    // The new layout may have fewer pages, so the last one stands in. Example: a centre at y 1200
    // on a page at 1000, 800 high, is fraction 0.25; with the page now at 2000, 1600 high, and a
    // viewport 600 high, the origin is 2000 + 400 - 300 = 2100.
    target = {box.x + fraction.x * box.width - width_ / 2, box.y + fraction.y * box.height - height_ / 2};
  }
  origin_ = clampedOrigin(target);
}

void CanvasViewport::resize(double width, double height) {
  width_ = std::max(0.0, width);
  height_ = std::max(0.0, height);
  // A larger viewport lowers the scroll limit, so an origin near the end of the strip is pulled
  // back.
  origin_ = clampedOrigin(origin_);
}

double CanvasViewport::contentWidth() const { return std::max(layout_.width, width_); }

double CanvasViewport::contentHeight() const { return std::max(layout_.height + bottomInset_, height_); }

Point CanvasViewport::clampedOrigin(Point origin) const {
  return {clampAxis(origin.x, contentWidth(), width_), clampAxis(origin.y, contentHeight(), height_)};
}

void CanvasViewport::scrollTo(Point origin) { origin_ = clampedOrigin(origin); }

std::optional<Point> CanvasViewport::revealingOrigin(const viewer::Box& rect) const {
  const viewer::Box v = visible();
  Point origin = origin_;
  if (rect.x < v.x) origin.x = rect.x;
  // The minimum favours the left edge of a rectangle too wide to show whole: in a viewport 400
  // wide, one at 500 that is 100 wide gives 200, but 600 wide gives 500.
  if (rect.x + rect.width > v.x + v.width) origin.x = std::min(rect.x, rect.x + rect.width - v.width);
  if (rect.y < v.y) origin.y = rect.y;
  if (rect.y + rect.height > v.y + v.height) origin.y = std::min(rect.y, rect.y + rect.height - v.height);
  if (origin.x == v.x && origin.y == v.y) return std::nullopt;
  return origin;
}

std::optional<Point> CanvasViewport::autoscrollOrigin(Point point) const {
  const viewer::Box v = visible();
  // The band under the top overlay counts as outside. At least one point stays inside: inset 80 in
  // a height of 50 puts the edge at 49.
  const double top = v.y + std::min(topInset_, std::max(v.height - 1, 0.0));
  Point origin = origin_;
  if (point.x < v.x) {
    origin.x -= v.x - point.x;
  } else if (point.x > v.x + v.width) {
    origin.x += point.x - (v.x + v.width);
  }
  if (point.y < top) {
    origin.y -= top - point.y;
  } else if (point.y > v.y + v.height) {
    // The step equals the overshoot, so a pointer further out scrolls faster.
    origin.y += point.y - (v.y + v.height);
  }
  if (origin.x == v.x && origin.y == v.y) return std::nullopt;
  return origin;
}

Point CanvasViewport::jumpOrigin(Point target) const {
  // Leaves a margin before the target and clears the top overlay. Just the lower bound is kept
  // here; `scrollTo` applies the upper one.
  return {std::max(target.x - kJumpMargin, 0.0), std::max(target.y - kJumpMargin - topInset_, 0.0)};
}

std::optional<viewer::ZoomAnchor> CanvasViewport::anchorAt(Point point, const viewer::Layout* interaction) const {
  const viewer::Layout& layout = interaction ? *interaction : layout_;
  if (layout.pages.empty() || !(width_ > 0 && height_ > 0)) return std::nullopt;
  return viewer::captureZoomAnchor(layout, visible(), point);
}

// Half the height caps the probe, so a short viewport or a tall inset does not push it past the
// middle.
double CanvasViewport::probeY() const { return origin_.y + std::min(height_ / 2, topInset_ + kCurrentPageProbe); }

std::int64_t CanvasViewport::currentPage() {
  if (navigationPage_) {
    // Exact comparison is intended: any scroll or resize, however small, ends the recorded jump.
    if (sameBox(navigationViewport_, visible())) return *navigationPage_;
    navigationPage_.reset();
  }
  if (layout_.pages.empty()) return -1;
  return viewer::pageAt(layout_, probeY());
}

void CanvasViewport::recordJump(std::int64_t page) {
  navigationPage_ = page;
  // Call after scrolling; a viewport stored earlier would not match and the jump would be
  // forgotten.
  navigationViewport_ = visible();
}

}  // namespace tolvo_pdf::macos
