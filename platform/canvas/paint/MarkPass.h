#pragma once

#include <QPainter>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/Identity.h"
#include "core/drawing/Mark.h"
#include "platform/canvas/gestures/CanvasSelection.h"
#include "platform/canvas/paint/LiveInk.h"
#include "platform/canvas/state/DrawingState.h"
#include "platform/canvas/state/GestureState.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

/// Presentation-issue tags of marks that failed to draw.
inline constexpr const char* kInkRenderIssue = "ink_render";
inline constexpr const char* kImageRenderIssue = "image_render";
inline constexpr const char* kPencilMaterialIssue = "pencil_material";

/// Draws one stored or previewed mark as the pass does, inside a saved painter state. Answers the presentation-issue
/// tag of a mark that failed to draw (and is left out), else null. Any thread, for a mark that `MarkPass::baseMarks`
/// allows off the main thread; the main thread for every other.
const char* drawPassMark(QPainter& painter, const drawing::Mark& mark, const viewer::Box& box, PageSize size,
                         int rotation, double zoom, const QRectF& dirty);

/// What a painter draws, for the pixels a stroke in progress keeps from frame to frame: the viewport's kept frame,
/// the Zoom View's pane, or anything else (a picture of the view), which gets the stroke painted afresh.
enum class LiveInkTarget : std::uint8_t { none, viewport, zoomView };

/// What one pass reads of the canvas.
struct MarkPassInputs {
  const DrawingState& drawing;
  const SelectionState& selection;
  const EditGestureState& gesture;
  const CanvasViewport& viewport;
  /// The mark being edited in the rich-text editor, which shows it itself.
  drawing::MarkId hiddenId;
  /// The Tape copy under review, drawn in place of the stored strip of the same id.
  const std::optional<drawing::Mark>* reviewTape = nullptr;
  /// The selection's handle and frame geometry; without it the chrome is derived from the marks alone.
  const CanvasSelection* geometry = nullptr;
  /// While coincident notes are grouped: each member's store index mapped to 0 (not drawn), or, for the group's
  /// last member, to the group's size (drawn as the numbered badge).
  const std::map<std::uint64_t, std::uint64_t>* noteGroups = nullptr;
  /// What lies on the pages beneath every mark (committed page text), drawn first by the base.
  std::function<void(QPainter&, const QRectF&)> underlay;
  /// The underlay changes without a change of marks: the base is drawn live.
  bool liveUnderlay = false;
  LiveInkTarget liveInk = LiveInkTarget::none;
};

/// Draws the marks of the pages that meet a dirty rectangle, with gesture previews, the stroke in progress and the
/// selection chrome. Tape lies above every other mark; the stroke in progress above the stored marks of its pass.
///
/// Ink must never lag however full the document is: marks are indexed by page and their view rectangles kept,
/// both rebuilt only when the drawing revision, the layout or the mark count changes, so a frame touches only the
/// marks whose rectangles meet the dirty rectangle. A stroke in progress keeps its pixels from frame to frame
/// (`LiveInk`), so a frame at its 8,000th sample costs what one at its 100th does, even where all of them lie under
/// the frame's rectangle. A mark that fails to draw is left out and reported once by its tag. Main thread.
class MarkPass {
 public:
  std::function<void(const std::string& tag)> reportIssue;

  /// The whole pass: `drawBase`, then `drawOverlay`.
  void draw(QPainter& painter, const QRectF& dirty, const MarkPassInputs& in);
  /// The stored marks below Tape (with their previews and erase fragments): what lies on the pages under
  /// everything that moves.
  void drawBase(QPainter& painter, const QRectF& dirty, const MarkPassInputs& in);
  /// What lies above the base: the stroke in progress below Tape, Tape, a Tape stroke in progress, the selection
  /// chrome and the region being selected.
  void drawOverlay(QPainter& painter, const QRectF& dirty, const MarkPassInputs& in);
  /// Draws stored mark `index` alone, as the base would when it is the last mark below Tape.
  void drawAppended(QPainter& painter, const QRectF& dirty, const MarkPassInputs& in, std::size_t index);
  /// The strip rectangle stored mark `index` may paint.
  QRectF paintRectOf(const MarkPassInputs& in, std::size_t index);
  /// Whether a stored mark below Tape whose pixels depend on where the device grid starts (Pencil grain is sampled
  /// from the device origin) may paint in `rect`: such pixels cannot be kept and moved.
  bool holdsGridBoundMark(const MarkPassInputs& in, const QRectF& rect);
  /// Whether the base shows the stored marks as they are: no preview, erase or hidden mark replaces any.
  bool plain(const MarkPassInputs& in) const;
  /// What this pass has drawn so far beyond the pixels that it and the content cells keep: marks drawn whole from
  /// their points, and pieces of strokes in progress filled.
  std::uint64_t marksDrawn() const { return marksDrawn_; }
  std::uint64_t liveInkPieces() const { return liveInkPieces_; }

  /// One stored mark the base draws: the `position`-th of `marksOfPage(page)`.
  struct BaseMark {
    std::uint32_t page = 0;
    std::uint32_t position = 0;
  };
  /// The stored marks that a plain base (see `plain`) draws in `rect`, in the order it draws them; false when one
  /// of them may be drawn only on the main thread (text and its layouts, images from the main thread's decoded
  /// images, device-bound Pencil grain, a note group's badge).
  bool baseMarks(const MarkPassInputs& in, const QRectF& rect, std::vector<BaseMark>& marks);
  /// The store indices of the marks of `page`, in list order.
  const std::vector<std::uint32_t>& marksOfPage(const MarkPassInputs& in, std::size_t page);

 private:
  void walk(QPainter& painter, const QRectF& dirty, const MarkPassInputs& in, bool tapePass, bool paint,
            std::vector<const drawing::Mark*>* selected);
  void refreshIndex(const MarkPassInputs& in);
  void drawOne(QPainter& painter, const drawing::Mark& mark, const QRectF& dirty, const MarkPassInputs& in);
  void drawActive(QPainter& painter, const drawing::Mark& mark, const QRectF& dirty, const MarkPassInputs& in);
  void drawNoteBadge(QPainter& painter, const drawing::Mark& mark, std::uint64_t count, const QRectF& dirty,
                     const MarkPassInputs& in);
  void drawChrome(QPainter& painter, const MarkPassInputs& in, const std::vector<const drawing::Mark*>& selected);
  void drawRegion(QPainter& painter, const MarkPassInputs& in);

  // The index, valid for one revision, layout and zoom.
  std::uint64_t revision_ = ~0ull;
  std::uint64_t layoutRevision_ = ~0ull;
  std::size_t markCount_ = 0;
  double zoom_ = 0;
  std::vector<std::vector<std::uint32_t>> byPage_;  ///< mark indices of each page, in list order
  std::vector<QRectF> rects_;                       ///< each mark's rectangle grown by what its stroke may paint

  LiveInk live_;      ///< the stroke in progress as the viewport last showed it
  LiveInk zoomLive_;  ///< and as the Zoom View's pane last showed it
  std::uint64_t marksDrawn_ = 0;
  std::uint64_t liveInkPieces_ = 0;
};

}  // namespace tolvo_pdf::macos
