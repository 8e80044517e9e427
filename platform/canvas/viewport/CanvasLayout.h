#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "core/drawing/Geometry.h"
#include "core/drawing/viewer/PageLayout.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/CanvasTypes.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

class HandNavigation;
class RichTextHost;
class SelectionActionBar;
class TilePipeline;

/// Applying layouts to the canvas's viewport while keeping the user's place: zoom (to a value, at a point, with an
/// anchor, by a pinch), fit to width, rotation, the overlay insets, a widget that changed size, a change of the
/// host's that resizes the widget, and jumps to a page or an outline destination.
///
/// Every layout goes through one step: the pending source navigation is dropped, so are the drawings in progress
/// but the text edit; while page text is edited over continuation papers the place is held in the layout that
/// shows the papers as pages; tiles are asked for only once the viewport has settled; then the text editor and the
/// selection's action bar follow the pages. A layout that cannot be made leaves the viewport as it was and shows
/// its message as the render error; operations the host calls with bad values throw `Error` before anything
/// changes. Main thread.
class CanvasLayout {
 public:
  /// What the step needs of the canvas beyond its services.
  struct Host {
    /// The viewport takes the widget's size (a widget never shown defers its resize events).
    std::function<void()> syncSize;
    /// Asks for the tiles of the viewport.
    std::function<void()> schedule;
    /// Scrolls the viewport to a strip origin and moves what is painted with it.
    std::function<void(Point)> scrollTo;
    /// Asks for tiles and repaints on the next turn of the main queue, unless the canvas is gone by then.
    std::function<void()> refreshNextTurn;
    /// Advances with every document shown.
    std::function<std::uint64_t()> documentGeneration;
    /// Clears the review Tape preview and the laser trail, which belong to the place a jump leaves.
    std::function<void()> clearJumpTraces;
  };

  CanvasLayout(CanvasViewport& viewport, TilePipeline& tiles, RichTextHost& richText, SelectionActionBar& actionBar,
               HandNavigation& hand, GenerationToken& sourceNavigation, CanvasServices& canvas, Host host);

  // ---- Zoom, fit and rotation --------------------------------------------------------------------------------
  /// Clamped to 25–800%, keeping the page point under the viewport's centre.
  void setZoomValue(double zoom);
  /// Zooms keeping the page point under `point` (strip coordinates) where it is.
  void setZoomValue(double zoom, Point point);
  void zoomTo(double zoom, std::optional<viewer::ZoomAnchor> anchor);
  void fitWidth();
  void rotateClockwise();
  /// Lays the pages out again at `zoom`, display rotation `rotation` and `fit`, keeping the place.
  void relayout(double zoom, int rotation, bool fit);
  /// Whether there is something to pinch: pages, and a viewport that is not empty.
  bool canPinch();
  /// A pinch step of the page zoom (see `PDFCanvas::magnify`); `widget` in widget coordinates. The first step
  /// ends every other pointer interaction and anchors the page point under `widget` for the whole pinch.
  void pinch(double magnification, Point widget, bool began, bool ended, bool cancelled);

  // ---- Insets and size ---------------------------------------------------------------------------------------
  /// "Invalid overlay inset" outside 0..4096.
  void setTopOverlayInset(double inset);
  void setBottomOverlayInset(double inset);
  /// The viewport changed size: lays out again when its width changed or the strip no longer fills it, else only
  /// asks for tiles.
  void viewportChanged();
  /// Runs `change` (which may resize the widget) and keeps the page point under the probe line in place.
  void preserveViewportDuringLayout(const std::function<void()>& change);

  // ---- Jumps -------------------------------------------------------------------------------------------------
  /// Clears the review Tape and the laser trail even for a page that is not laid out, which moves nothing.
  void goToPage(std::int64_t page);
  /// "Outline page out of range", "Invalid outline point", "Invalid outline zoom".
  void goToOutlineDestination(const OutlineDestination& destination);

  // ---- Page text over continuation papers --------------------------------------------------------------------
  /// Puts back the layout without continuation papers once a page-text edit ends, keeping the scroll position.
  void restoreBaseLayout(viewer::Layout layout);

 private:
  void applyLayout(viewer::Layout layout, bool preserve, const std::optional<viewer::ZoomAnchor>& anchor = {});
  /// The part of applying `layout` that keeps the user's place while page text is edited over continuation
  /// papers: with `preserve` and no anchor, the anchor under the viewport's centre; the anchor carried over to
  /// the papers needed now (a pinch in progress ends when their number changes); then the papers projected into
  /// `layout`.
  void holdPlaceOverPapers(viewer::Layout& layout, bool preserve, std::optional<viewer::ZoomAnchor>& anchor);
  /// The zoom anchor under strip point `strip` in the interaction layout (continuation papers count as pages).
  std::optional<viewer::ZoomAnchor> interactionAnchorAt(Point strip) const;
  /// Syncs the size; true when the viewport is not empty.
  bool viewportShown();
  void failLayout(const std::exception& error);

  CanvasViewport& viewport_;
  TilePipeline& tiles_;
  RichTextHost& richText_;
  SelectionActionBar& actionBar_;
  HandNavigation& hand_;
  GenerationToken& sourceNavigation_;
  CanvasServices& canvas_;
  Host host_;
};

}  // namespace tolvo_pdf::macos
