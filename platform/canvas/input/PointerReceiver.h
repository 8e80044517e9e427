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
  /// Whether the receiver takes every press, whatever the tool (the Zoom View target while a region is set). Its
  /// drags and release then go to it while it is `active`.
  virtual bool claimsPress() const { return false; }
};

/// Installs a receiver that lives elsewhere (a member of the canvas) without handing over its ownership.
class BorrowedReceiver final : public PointerReceiver {
 public:
  explicit BorrowedReceiver(PointerReceiver& target) : target_(target) {}
  void begin(const Press& press) override { target_.begin(press); }
  void extend(Point point, bool shift) override { target_.extend(point, shift); }
  void end(Point point, bool shift) override { target_.end(point, shift); }
  bool active() const override { return target_.active(); }
  void cancel() override { target_.cancel(); }
  bool claimsPress() const override { return target_.claimsPress(); }

 private:
  PointerReceiver& target_;
};

}  // namespace tolvo_pdf::macos
