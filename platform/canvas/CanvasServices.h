#pragma once

#include <string>

#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos {

/// What the canvas offers the collaborators that act on it (input, gestures): redrawing, publication and the
/// cancels that span several collaborators. Implemented by `PDFCanvas`; main thread.
class CanvasServices {
 public:
  /// Marks a rectangle of the strip (view coordinates) for repainting.
  virtual void setNeedsDisplayInRect(const viewer::Box& rect) = 0;
  /// Marks the whole viewport for repainting.
  virtual void setNeedsDisplay() = 0;
  /// The common tail of every change of marks or selection: refreshes, tells the host, updates the status.
  virtual void publishDrawing() = 0;
  /// Cancels rich-text editing, then every other drawing in progress.
  virtual void cancelDrawing() = 0;
  virtual void cancelNonTextDrawing() = 0;
  virtual bool documentShown() const = 0;
  virtual bool editingRichText() const = 0;
  /// Whether the user is in the middle of something (a stroke, a gesture, an edit).
  virtual bool hasActiveDrawing() const = 0;
  /// A review Tape preview is shown: cut, paste and delete stand aside.
  virtual bool reviewTapeActive() const = 0;
  /// Hand navigation: presses pan instead of editing.
  virtual bool navigationMode() const = 0;
  /// Sends the status line again (after the drawing error changed), without publishing.
  virtual void notifyStatus() = 0;
  /// Tells the host why the stroke being drawn is refused, before it is taken off the page and published.
  virtual void strokeRefused(const std::string& reason) = 0;
  /// Ends every pointer interaction (magnification, Zoom View drag, drawing, pan, text selection).
  virtual void cancelPointerInteraction() = 0;

 protected:
  ~CanvasServices() = default;
};

}  // namespace tolvo_pdf::macos
