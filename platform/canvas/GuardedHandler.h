#pragma once

// Internal to the canvas's own sources: how its handlers keep what they throw from reaching Qt.

#include <exception>

#include "platform/canvas/PDFCanvas.h"

namespace tolvo_pdf::macos {

template <typename Handler>
void PDFCanvas::guarded(Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    // Nothing leaves an event handler: the message becomes the drawing error and the gesture is dropped.
    drawing_.setError(error.what());
    try {
      cancelPointerInteraction();
      publishDrawing();
    } catch (const std::exception&) {
    }
  }
}

}  // namespace tolvo_pdf::macos
