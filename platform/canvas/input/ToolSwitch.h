#pragma once

#include <functional>

#include "core/drawing/Mark.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/CanvasTypes.h"

namespace tolvo_pdf::macos {

class AnnotationReveal;
class DrawingState;
class HandNavigation;
class RichTextHost;
struct SelectionState;

/// Changing the drawing tool and its input settings.
///
/// A new tool commits the open text edit first, and stays out when the commit does not finish at once; it leaves
/// navigation mode and ends a pan, drops every drawing in progress, the drawing selection, the review Tape, the
/// drawing error and the pending PDF text work, then repaints and publishes. The tool already in use, chosen while
/// the canvas is idle and not navigating, changes nothing. The object commands switch to the select tool without
/// touching the marks: navigation ends, the PDF text selection is dropped and the host is told. A changed input
/// setting drops the stroke in progress, which never reads the settings again. Main thread.
class ToolSwitch {
 public:
  /// What the switch needs of the canvas beyond its services.
  struct Host {
    /// The pointer's shape follows the tool and the hand.
    std::function<void()> resetCursor;
    /// Drops the PDF text selection.
    std::function<void()> dropPdfTextSelection;
    /// Tells the host the object commands activated `tool`.
    std::function<void(drawing::Tool)> toolActivated;
  };

  ToolSwitch(DrawingState& drawing, SelectionState& selection, HandNavigation& hand, RichTextHost& richText,
             AnnotationReveal& reveal, GenerationTokens& tokens, CanvasServices& canvas, Host host);

  void setDrawingTool(drawing::Tool tool);
  void activateSelectTool();
  void setPenInputSettings(const PenInputSettings& settings);
  void setPencilInputSettings(const PencilStrokeSettings& settings);
  void setEraserSettings(const EraserSettings& settings);

 private:
  DrawingState& drawing_;
  SelectionState& selection_;
  HandNavigation& hand_;
  RichTextHost& richText_;
  AnnotationReveal& reveal_;
  GenerationTokens& tokens_;
  CanvasServices& canvas_;
  Host host_;
};

}  // namespace tolvo_pdf::macos
