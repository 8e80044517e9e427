#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos {

constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 8;
constexpr double kMaxOverlayInset = 4096;
/// A viewport width change of more than this many points lays the pages out again.
constexpr double kRelayoutWidthChange = 0.5;
/// Room left of and above a jump target, in view points (and the top inset).
constexpr double kJumpMargin = 24;
/// How far below the top of the visible rectangle the current page is probed, at most (beyond the top inset).
constexpr double kCurrentPageProbe = 80;

/// The page strip and the window onto it: page sizes and rotations, the layout at the current zoom, the host's
/// overlay insets, and the viewport: its size and its origin in strip coordinates (doubles).
///
/// Qt widgets end at 16,777,215 pixels and a strip of 10,000 pages does not, so the canvas widget stays the size of
/// the viewport and this model says which part of the strip it shows. Strip ("view") coordinates have their
/// origin at the top-left of the strip, y downwards, one unit one PDF point at zoom 1. A plain value: no Qt, no
/// side effects beyond itself; the canvas sequences it with its other collaborators. Main thread.
class CanvasViewport {
 public:
  // ---- Pages -------------------------------------------------------------------------------------------------
  const std::vector<PageSize>& sizes() const { return sizes_; }
  const std::vector<int>& pageRotations() const { return pageRotations_; }
  int pageCount() const { return static_cast<int>(sizes_.size()); }
  /// Quarter turns of the whole display, added to every page's own rotation.
  int displayRotation() const { return rotation_; }
  /// The rotation page `page` is shown at; "Rotation page out of range".
  int rotationForPage(std::int64_t page) const;
  /// Every page's rotation plus `displayRotation`, modulo 4.
  std::vector<int> effectiveRotations(int displayRotation) const;

  // ---- Layout ------------------------------------------------------------------------------------------------
  const viewer::Layout& layout() const { return layout_; }
  double zoom() const { return zoom_; }
  bool fit() const { return fit_; }
  double layoutWidth() const { return layoutWidth_; }
  double topInset() const { return topInset_; }
  double bottomInset() const { return bottomInset_; }
  /// Advances with every applied layout.
  std::uint64_t layoutRevision() const { return layoutRevision_; }

  /// The layout rule: one rotation 0..3 per page ("Invalid page rotations"), in fit mode the zoom that fills the
  /// width (clamped to 25–800%), then the strip of `viewer::layoutPages`. Without pages the strip is empty and
  /// the width is not checked, so that a document can always be closed.
  static viewer::Layout makeLayout(const std::vector<PageSize>& sizes, double zoom, double viewportWidth,
                                   const std::vector<int>& rotations, bool fit, double topInset);
  /// `makeLayout` for the current pages and insets at `zoom`, display rotation `rotation` and `fit`.
  viewer::Layout layoutFor(double zoom, int rotation, bool fit) const;

  /// Takes new pages and the layout made for them, at display rotation 0, in fit mode, at the layout's zoom.
  void showPages(std::vector<PageSize> sizes, std::vector<int> rotations, viewer::Layout layout);
  void setZoomState(double zoom, int rotation, bool fit);
  void setTopInset(double inset) { topInset_ = inset; }
  void setBottomInset(double inset) { bottomInset_ = inset; }

  /// Installs `layout` and moves the origin: to the anchored point when `anchor` is given, else (with
  /// `preserve`) so that the page point under the viewport's centre stays there, else to the top left.
  /// `interaction`, when given, is the layout that the anchor's page index counts in (the new layout with extra
  /// pages shown between its own, such as continuation paper); else it is `layout` itself.
  void apply(viewer::Layout layout, bool preserve, const std::optional<viewer::ZoomAnchor>& anchor,
             const viewer::Layout* interaction = nullptr);

  // ---- Viewport ----------------------------------------------------------------------------------------------
  /// The visible rectangle in strip coordinates.
  viewer::Box visible() const { return {origin_.x, origin_.y, width_, height_}; }
  Point origin() const { return origin_; }
  Point centre() const { return {origin_.x + width_ / 2, origin_.y + height_ / 2}; }
  void resize(double width, double height);
  /// The scrollable extent: the strip's width, and its height with the bottom inset (at least the viewport's).
  double contentWidth() const;
  double contentHeight() const;
  /// Moves the origin, clamped per axis to 0 .. max(0, extent − viewport).
  void scrollTo(Point origin);
  Point clampedOrigin(Point origin) const;
  /// The origin that brings strip rectangle `rect` into view by the least movement (its top left where it does
  /// not fit); none when it is in view already.
  std::optional<Point> revealingOrigin(const viewer::Box& rect) const;
  /// The origin that follows a drag to strip point `point` beyond the viewport's edge (or into the band under the
  /// top inset) by as far as it went beyond; none while the point is inside.
  std::optional<Point> autoscrollOrigin(Point point) const;
  /// The origin of a jump to strip point `target`: the jump margin left of and above it (and the top inset),
  /// never before the strip's start.
  Point jumpOrigin(Point target) const;

  /// The anchor under strip point `point` in `interaction` (see `apply`), else in the current layout; none without
  /// pages or with an empty viewport.
  std::optional<viewer::ZoomAnchor> anchorAt(Point point, const viewer::Layout* interaction = nullptr) const;
  /// The probe line of the current page: min(half the visible height, top inset + 80) below the visible top.
  double probeY() const;
  /// The recorded jump page while the visible rectangle has not moved since; else the page under the probe
  /// line; −1 without pages.
  std::int64_t currentPage();
  void recordJump(std::int64_t page);

 private:
  std::vector<PageSize> sizes_;
  std::vector<int> pageRotations_;
  int rotation_ = 0;
  viewer::Layout layout_;
  double layoutWidth_ = 0;
  double zoom_ = 1;
  bool fit_ = true;
  double topInset_ = 0;
  double bottomInset_ = 0;
  std::uint64_t layoutRevision_ = 0;
  Point origin_;
  double width_ = 0;
  double height_ = 0;
  std::optional<std::int64_t> navigationPage_;
  viewer::Box navigationViewport_;
};

}  // namespace tolvo_pdf::macos
