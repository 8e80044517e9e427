#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/state/DrawingState.h"
#include "platform/canvas/state/GestureState.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

/// What the object commands (clipboard, images, sticky notes, the selection action bar) need of the canvas
/// beyond `CanvasServices`. Implemented by `PDFCanvas`; main thread.
class ObjectHost {
 public:
  /// The canvas widget: the parent of the crop view and the action bar.
  virtual QWidget& canvasWidget() = 0;
  /// Advances with every document shown, replaced or closed.
  virtual std::uint64_t shownGeneration() const = 0;
  virtual std::int64_t shownCurrentPage() = 0;
  /// What follows every insertion and paste: the select tool becomes active, panning and navigation mode end,
  /// the PDF text selection is dropped, the cursor is recomputed and the host hears of the tool.
  virtual void activateSelectTool() = 0;
  /// The text of the PDF text selection, if any.
  virtual std::optional<std::string> selectedPdfText() const = 0;
  virtual bool hasPdfTextSelection() const = 0;
  /// Refreshes the selection action bar (after the crop view opens or closes).
  virtual void refreshSelectionActions() = 0;

 protected:
  ~ObjectHost() = default;
};

/// The edit-menu actions whose availability the canvas answers (`PDFCanvas::validateMenuItem`).
enum class EditMenuAction : std::int32_t {
  openIdleTextLink,
  copyIdleTextLink,
  undo,
  redo,
  highlightSelection,
  copy,
  cut,
  duplicate,
  bringToFront,
  sendToBack,
  group,
  ungroup,
  paste,
  other,
};

/// What the PDF text features lend the object commands: the text selection, the review Tape and the text-menu
/// items. Each is empty until the feature installs it; an empty one answers "none" (no text, no review, disabled).
struct PdfTextLinks {
  std::function<std::optional<std::string>()> selectedText;
  std::function<bool()> hasSelection;
  /// Drops the PDF text selection (after an insertion switched to the select tool).
  std::function<void()> dropSelection;
  std::function<bool()> reviewTapeActive;
  /// Availability of the link and highlight items.
  std::function<bool(EditMenuAction)> validate;
};

/// The collaborators the object commands share, all owned by the canvas.
struct ObjectContext {
  DrawingState& drawing;
  SelectionState& selection;
  const EditGestureState& gesture;
  const CanvasViewport& viewport;
  CanvasServices& canvas;
  ObjectHost& host;
};

/// Where an insertion lands: a page and a centre in its unit coordinates.
struct PageTarget {
  std::int32_t page = 0;
  Point center;
};

/// Where something inserted without a position lands, so that it is seen whole: on `currentPage` when that page
/// shows whole, else on the page that shows most (the current page on a tie); at the middle of what shows of it,
/// below and above the host's overlays. Nothing when `currentPage` has no view box.
std::optional<PageTarget> insertionTarget(const CanvasViewport& viewport, std::int64_t currentPage);

/// The middle of what shows of `page` in page units, clamped to 0..1 (a value that is not a number becomes 0): the
/// page's own middle when it shows whole or not at all. Something of at most what shows, placed there, is seen whole.
Point insertionCenter(const CanvasViewport& viewport, std::int64_t page);

/// Adds `marks` (whose ids are set) as one undoable command and selects exactly them, then does what follows a
/// paste: the revision grows, the error clears, the select tool becomes active, the canvas redisplays and
/// publishes. Throws the store's and the selection's messages before anything changes.
void insertAndSelect(const ObjectContext& context, const std::vector<drawing::Mark>& marks);

/// A box of `width` x `height` page units centred on `center` and pushed back inside the page where it would
/// stick out; the picture or note keeps its size.
TextBox placedBox(Point center, double width, double height);

/// Replaces `mark` by a copy whose `locked` flag is inverted, as one undoable change; the revision grows and the
/// error clears. Throws the store's messages.
void toggleLocked(const ObjectContext& context, const drawing::Mark& mark);

/// What every failed object command does: its message becomes the drawing error and the canvas publishes.
/// Answers false, the command's answer.
bool reportFailure(const ObjectContext& context, const std::exception& error);

/// Whether any of `marks` is locked.
bool anyLocked(const std::vector<drawing::Mark>& marks);

}  // namespace tolvo_pdf::macos
