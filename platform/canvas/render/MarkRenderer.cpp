/*
 * Paints one mark by rejecting it as early as possible and then handing it to the painter of its
 * family. The page's box is tested against the dirty rectangle first, then the mark's own
 * rectangle grown by its paint reach; what survives is dispatched by tool, then by whether it
 * carries width factors, and the rest goes to the vector branch.
 */
#include "platform/canvas/render/MarkRenderer.h"

#include <algorithm>

#include "core/base/Error.h"
#include "platform/canvas/render/ImageDrawing.h"
#include "platform/canvas/render/MarkParts.h"
#include "platform/canvas/render/NoteDrawing.h"
#include "platform/canvas/render/Painting.h"
#include "platform/canvas/render/PencilRenderer.h"
#include "platform/canvas/render/VariableInk.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::Mark;
using drawing::Tool;

// Fewer points than the closed cubic path of a triangle.
constexpr std::size_t kMinPolygonPoints = 10;
// View units added around a mark's rectangle before culling, beyond its half stroke width.
constexpr double kCullMargin = 3;

// A note takes its upright icon's rectangle instead of its turned bounds, so culling tests the
// place where the icon is painted.
QRectF markRectangle(const Mark& mark, const viewer::Box& box, PageSize page, int rotation, double zoom) {
  if (mark.tool == Tool::note) return noteViewRect(box, rotation, mark.bounds, page, zoom);
  const viewer::Box r = viewer::textBoxToView(box, rotation, mark.bounds);
  return render::toRect(r);
}

}  // namespace

PencilRenderer& threadPencilRenderer() {
  thread_local PencilRenderer renderer;
  return renderer;
}

// The head's reach has a floor of 8 points: at zoom 2 an arrow 1 wide reaches 2 * (0.5 + 8) = 17
// view units, one 3 wide 2 * (1.5 + 12) = 27.
double markPaintReach(Tool tool, double width, double zoom) {
  // An arrow's head may reach this far beyond its points, in page points.
  const double head = tool == Tool::arrow ? std::max(4 * width, 8.0) : 0;
  return zoom * (width / 2 + head);
}

void drawMark(QPainter& painter, const Mark& mark, const viewer::Box& box, PageSize pageSize, int rotation, double zoom,
              const QRectF& dirty) {
  require(!mark.pen.has_value(), "Profiled Pen macOS presentation is not integrated yet");
  // A triangle needs a start and three points for each side, 1 + 3 * 3 = 10; a shorter polygon
  // draws nothing and raises no error.
  if (mark.tool == Tool::polygon && mark.points.size() < kMinPolygonPoints) return;
  if (!render::meets(render::toRect(box), dirty)) return;

  render::MarkPlacement at{box, pageSize, rotation, zoom, dirty, markRectangle(mark, box, pageSize, rotation, zoom)};
  const double grow = kCullMargin + markPaintReach(mark, zoom);
  if (!render::meets(at.markRect.adjusted(-grow, -grow, grow, grow), dirty)) return;

  switch (mark.tool) {
    case Tool::pencil:
      require(mark.pencil.has_value(), "Missing Pencil material");
      threadPencilRenderer().draw(painter, mark.points, mark.style, mark.smoothing, mark.pencil->appearance,
                                  mark.pencil->frame, box, pageSize, rotation, zoom, dirty);
      return;
    case Tool::image:
      drawImage(painter, mark.image, mark.points, mark.style.opacity, box, rotation, dirty, mark.imageCrop);
      return;
    case Tool::textBox: render::drawTextBoxMark(painter, mark, at); return;
    case Tool::stickyNote: render::drawStickyNoteMark(painter, mark, at); return;
    default: break;
  }
  // Reached only by tools that the switch did not return for, so width factors on a Pencil mark
  // have no effect here.
  if (!mark.widthFactors.empty()) {
    drawVariableInk(painter, mark.points, mark.widthFactors, mark.style, mark.smoothing, box, pageSize, rotation, zoom,
                    dirty);
    return;
  }
  render::drawVectorMark(painter, mark, at);
}

}  // namespace tolvo_pdf::macos
