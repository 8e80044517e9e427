/*
 * Composes one line of text from the canvas's state, without changing any of it. The first
 * matching render state gives the base text, so a render error hides the text status and a missing
 * document hides "Rendering…". Drawing count and tool hints are then appended, and the drawing
 * error is put in front last but one.
 */
#include "platform/canvas/status/StatusLine.h"

#include "platform/canvas/CanvasNumbers.h"
#include "platform/canvas/state/DrawingState.h"
#include "platform/canvas/tiles/TilePipeline.h"

namespace tolvo_pdf::macos {

std::string statusLine(const StatusParts& parts) {
  const TilePipeline& tiles = parts.tiles;
  const DrawingState& drawing = parts.drawing;
  std::string text;
  if (tiles.renderError()) {
    text = "Could not render page: " + *tiles.renderError();
  } else if (!parts.document) {
    text = "Open a PDF to begin";
  } else if (parts.textStatus) {
    text = *parts.textStatus;
  } else if (tiles.busy() || tiles.pending() > 0) {
    text = "Rendering…";
  } else {
    text = "Ready";
  }
  const drawing::Tool tool = drawing.tool();
  const std::size_t drawings = drawing.store().marks().size();
  // A count of zero shows only while a tool is chosen, as in "Ready · 0 drawings".
  if (parts.document && (drawings > 0 || tool != drawing::Tool::none)) text += " · " + decimal(drawings) + " drawings";
  // Vertex editing replaces the select tool's hint, since dragging then moves points.
  if (parts.editingPolygonVertices) {
    text += " · Edit points · Drag a circle · Done to resize or rotate";
  } else if (tool == drawing::Tool::select) {
    text += " · " + decimal(parts.selectedCount) + " selected · Drag around drawings · Shift to add · Delete to remove";
  }
  if (tool == drawing::Tool::eraser) {
    text += drawing.eraser().mode == EraserSettings::partialInk ? " · Partial ink eraser · Escape to cancel"
                                                                : " · Whole eraser · Escape to cancel";
  }
  if (drawing.error()) text = *drawing.error() + " · " + text;
  if (parts.importingClipboardImage) text += " · Preparing clipboard image…";
  return text;
}

}  // namespace tolvo_pdf::macos
