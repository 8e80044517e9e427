#pragma once

#include <cstdint>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf::macos {

/// Who receives a press that is not a pan: the drawing input itself, or one of these collaborators.
enum class PointerRole : std::uint8_t {
  editGesture = 0,  ///< select and eraser tools
  textSelection,    ///< no tool: PDF text selection
  note,             ///< the note tool
  richTextGesture,  ///< the text-box tool
  zoomTarget,       ///< any tool while a Zoom View region is set
  count,
};

/// A collaborator that takes a press, its drags and its release in strip coordinates. The dispatch never
/// remembers the receiver of a press: drags and releases go to whoever the current tool and flags name, so
/// `extend` and `end` must do nothing when their gesture is not in progress. Main thread; nothing may throw out:
/// a failure becomes the drawing error and the half-made gesture is dropped.
class PointerReceiver {
 public:
  struct Press {
    Point point;
    int clickCount = 1;
    bool shift = false;
  };
  virtual ~PointerReceiver() = default;
  virtual void begin(const Press& press) = 0;
  virtual void extend(Point point, bool shift) = 0;
  virtual void end(Point point, bool shift) = 0;
  /// Whether a gesture is unfinished (it then counts in `hasActiveDrawing`).
  virtual bool active() const = 0;
  /// Drops the gesture without committing.
  virtual void cancel() = 0;
};

}  // namespace tolvo_pdf::macos
