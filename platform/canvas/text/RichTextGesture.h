#pragma once

#include <QPainter>
#include <QRectF>
#include <cstdint>
#include <optional>

#include "core/drawing/Geometry.h"
#include "platform/canvas/input/PointerReceiver.h"

namespace tolvo_pdf::macos {

class PDFCanvas;

/// The press of the text tool: opens the rich text under the pointer, starts page text (when the host asked for
/// ordinary page text and no sticky note is there), refuses a locked sticky note, or drags out a new text box,
/// inside a sticky note in the note's own frame. The box enters the store only when its edit is committed.
/// Main thread.
class RichTextGesture final : public PointerReceiver {
 public:
  explicit RichTextGesture(PDFCanvas& canvas) : canvas_(canvas) {}

  void begin(const Press& press) override;
  void extend(Point point, bool shift) override;
  void end(Point point, bool shift) override;
  bool active() const override { return start_.has_value(); }
  void cancel() override { start_.reset(); }

  /// Strokes the rectangle of a running gesture.
  void draw(QPainter& painter, const QRectF& dirty) const;

 private:
  Point unitOnPage(Point strip) const;

  PDFCanvas& canvas_;
  std::optional<Point> start_;  ///< page units of `page_`
  Point end_;
  std::int32_t page_ = 0;
};

}  // namespace tolvo_pdf::macos
