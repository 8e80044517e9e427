/*
 * Turns zoom, fit, rotation, inset and size changes into a page layout, and jumps into a scroll
 * origin. A zoom or rotation builds its layout first, then stores the zoom state, then hands the
 * layout to `applyLayout`, so a layout that cannot be built is caught before the state moves. The
 * viewport does the arithmetic; tiles, text editor and action bar are brought up to date after it.
 * Jumps scroll through the host and record the page last, when the position is final.
 */
#include "platform/canvas/viewport/CanvasLayout.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/base/Error.h"
#include "platform/canvas/actions/SelectionActionBar.h"
#include "platform/canvas/input/HandNavigation.h"
#include "platform/canvas/text/RichTextHost.h"
#include "platform/canvas/tiles/TilePipeline.h"

namespace tolvo_pdf::macos {

namespace {

/// The least scale a pinch step applies: a step that would shrink to nothing or below shrinks this far.
constexpr double kPinchFloor = 0.01;

/// Tiles are asked for once the viewport has settled: while `run` moves it, the pipeline waits.
template <typename Run>
void withTilesSuppressed(TilePipeline& tiles, Run&& run) {
  // The earlier value is put back, not `false`, so a call nested in a suppressed stretch does not
  // let tiles through early.
  const bool suppressed = tiles.suppressed();
  tiles.setSuppressed(true);
  try {
    run();
  } catch (...) {
    tiles.setSuppressed(suppressed);
    throw;
  }
  tiles.setSuppressed(suppressed);
}

}  // namespace

CanvasLayout::CanvasLayout(CanvasViewport& viewport, TilePipeline& tiles, RichTextHost& richText,
                           SelectionActionBar& actionBar, HandNavigation& hand, GenerationToken& sourceNavigation,
                           CanvasServices& canvas, Host host)
    : viewport_(viewport),
      tiles_(tiles),
      richText_(richText),
      actionBar_(actionBar),
      hand_(hand),
      sourceNavigation_(sourceNavigation),
      canvas_(canvas),
      host_(std::move(host)) {}

// ---- The layout step --------------------------------------------------------------------------------------------

void CanvasLayout::applyLayout(viewer::Layout layout, bool preserve, const std::optional<viewer::ZoomAnchor>& anchor) {
  sourceNavigation_.advance();
  canvas_.cancelNonTextDrawing();
  // A copy, since holding the place over papers may fill in or change the anchor.
  std::optional<viewer::ZoomAnchor> held = anchor;
  if (richText_.editingPageText()) holdPlaceOverPapers(layout, preserve, held);
  withTilesSuppressed(tiles_, [&] { viewport_.apply(std::move(layout), preserve, held, richText_.expandedLayout()); });
  richText_.layoutRichTextEditor();
  // Comes after the suppression is lifted, because the pipeline ignores a schedule while
  // suppressed.
  host_.schedule();
  canvas_.setNeedsDisplay();
  actionBar_.update();
}

// Has to run before the viewport takes `layout`: the centre and the anchor under it are read from
// the position still on screen. Both `layout` and `anchor` are changed in place.
void CanvasLayout::holdPlaceOverPapers(viewer::Layout& layout, bool preserve,
                                       std::optional<viewer::ZoomAnchor>& anchor) {
  // The place is held in the layout that shows the papers as pages: the page strip alone has no page under a
  // point on paper, and papers come and go between the pages.
  if (preserve && !anchor) anchor = interactionAnchorAt(viewport_.centre());
  if (anchor && richText_.carryAnchorToAddedPapers(*anchor)) hand_.endPinch();
  richText_.projectPageTextDraft(layout);
}

std::optional<viewer::ZoomAnchor> CanvasLayout::interactionAnchorAt(Point strip) const {
  return viewport_.anchorAt(strip, &richText_.interactionLayout());
}

void CanvasLayout::restoreBaseLayout(viewer::Layout layout) {
  // Applying with neither `preserve` nor an anchor disregards the old position, so it is read
  // first and scrolled back to; the scroll clamps it if the strip is shorter without the papers.
  const Point origin = viewport_.origin();
  const bool suppressed = tiles_.suppressed();
  tiles_.setSuppressed(true);
  viewport_.apply(std::move(layout), false, std::nullopt);
  viewport_.scrollTo(origin);
  tiles_.setSuppressed(suppressed);
  // The requests made for the layout with papers are replaced on the next turn; cached tiles stay.
  host_.refreshNextTurn();
}

void CanvasLayout::failLayout(const std::exception& error) {
  tiles_.setRenderError(std::string(error.what()));
  canvas_.notifyStatus();
}

bool CanvasLayout::viewportShown() {
  host_.syncSize();
  const viewer::Box v = viewport_.visible();
  return v.width > 0 && v.height > 0;
}

// ---- Zoom, fit and rotation -------------------------------------------------------------------------------------

void CanvasLayout::relayout(double zoom, int rotation, bool fit) {
  if (!viewportShown()) return;
  try {
    viewer::Layout layout = viewport_.layoutFor(zoom, rotation, fit);
    // Stores the layout's zoom, not the argument: with `fit` the layout works out its own from the
    // viewport width.
    viewport_.setZoomState(layout.zoom, rotation, fit);
    applyLayout(std::move(layout), true);
  } catch (const std::exception& error) {
    failLayout(error);
  }
}

void CanvasLayout::setZoomValue(double zoom) {
  // Passing false leaves fit mode, so a later change of width keeps this zoom instead of fitting
  // again.
  relayout(std::clamp(zoom, kMinZoom, kMaxZoom), viewport_.displayRotation(), false);
}

void CanvasLayout::setZoomValue(double zoom, Point point) {
  if (!viewportShown() || !std::isfinite(zoom) || !std::isfinite(point.x) || !std::isfinite(point.y)) return;
  try {
    // `zoomTo` reports its own layout failures; the catch here covers taking the anchor.
    zoomTo(zoom, interactionAnchorAt(point));
  } catch (const std::exception& error) {
    failLayout(error);
  }
}

void CanvasLayout::zoomTo(double zoom, std::optional<viewer::ZoomAnchor> anchor) {
  if (!viewportShown() || !std::isfinite(zoom)) return;
  try {
    viewer::Layout layout =
        viewport_.layoutFor(std::clamp(zoom, kMinZoom, kMaxZoom), viewport_.displayRotation(), false);
    viewport_.setZoomState(layout.zoom, viewport_.displayRotation(), false);
    // Without an anchor, `preserve` makes the viewport hold the page point under its centre.
    applyLayout(std::move(layout), true, anchor);
  } catch (const std::exception& error) {
    failLayout(error);
  }
}

// The current zoom is a fallback, used when no fitting zoom can be worked out, as with pages of no
// width.
void CanvasLayout::fitWidth() { relayout(viewport_.zoom(), viewport_.displayRotation(), true); }

void CanvasLayout::rotateClockwise() {
  // Quarter turns wrap from 3 back to 0. Fit mode is carried over, so fitted pages are fitted
  // again to their turned widths.
  relayout(viewport_.zoom(), (viewport_.displayRotation() + 1) % 4, viewport_.fit());
}

bool CanvasLayout::canPinch() { return viewportShown() && !viewport_.layout().pages.empty(); }

void CanvasLayout::pinch(double magnification, Point widget, bool began, bool ended, bool cancelled) {
  // Zoom steps already applied stay; a cancel does not return to the zoom the pinch started from.
  if (cancelled) {
    hand_.endPinch();
    return;
  }
  // A step also starts a pinch when none is in progress, for example after a new top inset ended
  // it midway, so that the zoom below has an anchor.
  if (!hand_.pinching() || began) {
    canvas_.cancelPointerInteraction();
    const Point origin = viewport_.origin();
    // Adding the scroll origin turns widget into strip coordinates: y 200 in a widget scrolled to
    // 1000 is strip y 1200.
    hand_.beginPinch(interactionAnchorAt({widget.x + origin.x, widget.y + origin.y}));
  }
  if (std::isfinite(magnification) && magnification != 0) {
    // The step is relative to the current zoom: 0.1 at zoom 2 gives 2.2. A step of -1.5 would make
    // the factor -0.5, so the floor gives 2 * 0.01 = 0.02, which `zoomTo` raises to the least
    // zoom.
    zoomTo(viewport_.zoom() * std::max(1 + magnification, kPinchFloor), hand_.pinchAnchor());
  }
  // Ended after the zoom, so that the last step still uses the pinch's anchor.
  if (ended) hand_.endPinch();
}

// ---- Insets and size --------------------------------------------------------------------------------------------

void CanvasLayout::setTopOverlayInset(double inset) {
  host_.syncSize();
  require(std::isfinite(inset) && inset >= 0 && inset <= kMaxOverlayInset, "Invalid overlay inset");
  if (inset == viewport_.topInset()) return;
  const viewer::Box v = viewport_.visible();
  // An empty viewport has no place to keep. The inset is just stored, and the next `layoutFor`
  // reads it.
  if (!(v.width > 0 && v.height > 0)) {
    viewport_.setTopInset(inset);
    return;
  }
  // Built with the new inset passed in, because `layoutFor` would use the stored one. The inset is
  // stored after this succeeds, so a throw leaves the old one in force.
  viewer::Layout layout =
      CanvasViewport::makeLayout(viewport_.sizes(), viewport_.zoom(), v.width,
                                 viewport_.effectiveRotations(viewport_.displayRotation()), viewport_.fit(), inset);
  viewport_.setTopInset(inset);
  hand_.endPinch();
  canvas_.cancelPointerInteraction();
  applyLayout(std::move(layout), true);
}

void CanvasLayout::setBottomOverlayInset(double inset) {
  require(std::isfinite(inset) && inset >= 0 && inset <= kMaxOverlayInset, "Invalid overlay inset");
  if (inset == viewport_.bottomInset()) return;
  viewport_.setBottomInset(inset);
  // The bottom inset adds to the content height and not to the page boxes, so the present layout
  // is applied again to bring the scroll position within the new limits.
  if (viewport_.pageCount() > 0) applyLayout(viewport_.layout(), true);
}

void CanvasLayout::viewportChanged() {
  // While a layout is being applied the pipeline is suppressed; reacting here would start another
  // layout inside it.
  if (tiles_.suppressed()) return;
  const viewer::Box v = viewport_.visible();
  // Compared with the width at the last applied layout, not the last resize, so a run of small
  // changes adds up until it passes the threshold.
  if (std::abs(v.width - viewport_.layoutWidth()) > kRelayoutWidthChange || viewport_.contentHeight() < v.height) {
    relayout(viewport_.zoom(), viewport_.displayRotation(), viewport_.fit());
  } else {
    host_.schedule();
  }
}

void CanvasLayout::preserveViewportDuringLayout(const std::function<void()>& change) {
  if (!change) return;
  // Noted before `change` runs: an anchor names a place in this document at this rotation, and is
  // dropped below if either differs afterwards.
  const std::uint64_t generation = host_.documentGeneration();
  const int rotation = viewport_.displayRotation();
  const viewer::Box before = viewport_.visible();
  std::optional<viewer::ZoomAnchor> anchor;
  if (before.width > 0 && before.height > 0)
    anchor = interactionAnchorAt({before.x + before.width / 2, viewport_.probeY()});
  change();
  // Settles the layout for the new size first, since the anchor is then resolved against the
  // result.
  viewportChanged();
  const viewer::Box after = viewport_.visible();
  if (anchor && generation == host_.documentGeneration() && rotation == viewport_.displayRotation() &&
      after.width > 0 && after.height > 0) {
    // The offset taken before belongs to the old size. A viewport that went from 1000 to 600 wide
    // now holds the point at x 300, and at the probe line's new distance from the top.
    anchor->viewportOffset = {after.width / 2, viewport_.probeY() - after.y};
    host_.scrollTo(viewer::anchoredViewportOrigin(richText_.interactionLayout(), after, *anchor));
  }
}

// ---- Jumps ------------------------------------------------------------------------------------------------------

void CanvasLayout::goToPage(std::int64_t page) {
  // Done before the range check, so a page that is not laid out still drops a pending navigation.
  sourceNavigation_.advance();
  host_.clearJumpTraces();
  if (page < 0 || page >= static_cast<std::int64_t>(viewport_.layout().pages.size())) return;
  const viewer::Box& box = viewport_.layout().pages[static_cast<std::size_t>(page)];
  host_.scrollTo(viewport_.jumpOrigin({box.x, box.y}));
  // Recorded after the scroll, because the viewport is stored with the page: this page then counts
  // as current even if the strip ends too soon to bring it to the top.
  viewport_.recordJump(page);
}

void CanvasLayout::goToOutlineDestination(const OutlineDestination& destination) {
  sourceNavigation_.advance();
  require(destination.page >= 0 && destination.page < viewport_.pageCount(), "Outline page out of range");
  if (destination.point) {
    const Point p = *destination.point;
    require(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1, "Invalid outline point");
  }
  if (destination.zoom) require(std::isfinite(*destination.zoom) && *destination.zoom > 0, "Invalid outline zoom");
  canvas_.cancelNonTextDrawing();
  // A positive zoom beyond the limits is clamped here, not refused.
  if (destination.zoom) setZoomValue(*destination.zoom);
  if (!destination.point) {
    goToPage(destination.page);
    return;
  }
  // Read after the zoom, which replaces the layout and with it every page box.
  const viewer::Box& box = viewport_.layout().pages[static_cast<std::size_t>(destination.page)];
  const Point at = viewer::pageUnitToView(box, viewport_.rotationForPage(destination.page), *destination.point);
  host_.scrollTo(viewport_.jumpOrigin(at));
  viewport_.recordJump(destination.page);
}

}  // namespace tolvo_pdf::macos
