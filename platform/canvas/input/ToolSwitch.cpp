/*
 * Switches the canvas between drawing tools and passes new pen, pencil and eraser settings to the
 * drawing state. A tool request can be turned away by the idle test or by an open text edit before
 * it touches the tool, the hand or the selection. A settings change drops the stroke in progress
 * only when the drawing state's setter returns true.
 */
#include "platform/canvas/input/ToolSwitch.h"

#include <utility>

#include "platform/canvas/input/HandNavigation.h"
#include "platform/canvas/reveal/AnnotationReveal.h"
#include "platform/canvas/state/DrawingState.h"
#include "platform/canvas/state/GestureState.h"
#include "platform/canvas/text/RichTextHost.h"

namespace tolvo_pdf::macos {

ToolSwitch::ToolSwitch(DrawingState& drawing, SelectionState& selection, HandNavigation& hand, RichTextHost& richText,
                       AnnotationReveal& reveal, GenerationTokens& tokens, CanvasServices& canvas, Host host)
    : drawing_(drawing),
      selection_(selection),
      hand_(hand),
      richText_(richText),
      reveal_(reveal),
      tokens_(tokens),
      canvas_(canvas),
      host_(std::move(host)) {}

void ToolSwitch::setDrawingTool(drawing::Tool tool) {
  // Any tool request ends a Tape review, even one that changes nothing else.
  reveal_.clearReviewTape();
  // Asking for the tool in use still goes through while navigating or drawing: it then ends
  // navigation and drops the stroke.
  if (tool == drawing_.tool() && !hand_.navigationMode() && !canvas_.hasActiveDrawing()) return;
  // The commit can refuse, so it runs before the changes below; on refusal the tool, selection and
  // navigation mode stay.
  if (richText_.editingRichText() && !richText_.commitRichTextEditing()) return;
  hand_.setNavigationMode(false);
  hand_.stopPan();
  canvas_.cancelDrawing();
  selection_.selection = {};
  drawing_.setTool(tool);
  drawing_.setError(std::nullopt);
  host_.resetCursor();
  tokens_.advanceSelection();
  canvas_.setNeedsDisplay();
  canvas_.publishDrawing();
}

// Asks for no text commit and drops no drawing, so unlike setDrawingTool it cannot be refused.
void ToolSwitch::activateSelectTool() {
  drawing_.setTool(drawing::Tool::select);
  hand_.stopPan();
  hand_.setNavigationMode(false);
  tokens_.advanceSelection();
  host_.dropPdfTextSelection();
  host_.resetCursor();
  host_.toolActivated(drawing::Tool::select);
}

// Storing comes first: the stroke dropped next is the one that would never read the new setting.
void ToolSwitch::setPenInputSettings(const PenInputSettings& settings) {
  if (drawing_.setPenInput(settings)) canvas_.cancelNonTextDrawing();
}

void ToolSwitch::setPencilInputSettings(const PencilStrokeSettings& settings) {
  if (drawing_.setPencilInput(settings)) canvas_.cancelNonTextDrawing();
}

void ToolSwitch::setEraserSettings(const EraserSettings& settings) {
  if (!drawing_.setEraser(settings)) return;
  canvas_.cancelNonTextDrawing();
  host_.resetCursor();
  canvas_.notifyStatus();
}

}  // namespace tolvo_pdf::macos
