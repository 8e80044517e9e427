/*
 * Holds the checked setters of the canvas's drawing settings and decides who answers for undo and
 * redo. Each setter checks its input before it assigns, so a rejected value leaves the stored one
 * as it was. The pen, Pencil and eraser setters then compare with the current value and return
 * false without storing when nothing differs. An external history, once installed, takes the place
 * of the store's own counts.
 */
#include "platform/canvas/state/DrawingState.h"

#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/geometry/PencilTexture.h"

namespace tolvo_pdf::macos {

namespace {

bool unitInterval(double value) { return value >= 0 && value <= 1; }  // false for NaN

bool sameWidths(const InkWidthSettings& a, const InkWidthSettings& b) {
  return a.minimum == b.minimum && a.maximum == b.maximum && a.start == b.start && a.speedScale == b.speedScale &&
         a.responseSeconds == b.responseSeconds;
}

bool samePencil(const PencilStrokeSettings& a, const PencilStrokeSettings& b) {
  return a.texture.version == b.texture.version && a.texture.seed == b.texture.seed &&
         a.texture.scale == b.texture.scale && a.texture.baseOpacity == b.texture.baseOpacity &&
         a.texture.grainOpacity == b.texture.grainOpacity && a.edgeSoftness == b.edgeSoftness;
}

}  // namespace

void DrawingState::setShapeFill(const std::optional<ShapeFill>& fill) {
  require(!fill || (unitInterval(fill->red) && unitInterval(fill->green) && unitInterval(fill->blue)),
          "Invalid shape fill");
  fill_ = fill;
}

void DrawingState::setPolygonSides(std::uint64_t sides) {
  require(sides >= kMinPolygonSides && sides <= kMaxPolygonSides, "Polygon requires 3 to 32 vertices");
  polygonSides_ = sides;
}

// The widths are checked before the comparison and whatever `variable` says, so invalid widths
// fail even with variable width off.
bool DrawingState::setPenInput(const PenInputSettings& settings) {
  validate(settings.widths);
  if (settings.variable == pen_.variable && sameWidths(settings.widths, pen_.widths)) return false;
  pen_ = settings;
  return true;
}

bool DrawingState::setPencilInput(const PencilStrokeSettings& settings) {
  validate(settings);
  if (samePencil(settings, pencil_)) return false;
  pencil_ = settings;
  return true;
}

bool DrawingState::setEraser(const EraserSettings& settings) {
  require((settings.mode == EraserSettings::wholeMarks || settings.mode == EraserSettings::partialInk) &&
              settings.radius >= kMinEraserRadius && settings.radius <= kMaxEraserRadius,
          "Invalid eraser settings");
  if (settings.mode == eraser_.mode && settings.radius == eraser_.radius) return false;
  eraser_ = settings;
  return true;
}

// `setExternalHistory` stores without this check, and `ExternalHistory` tests true on `request`
// alone. A request without `available` would make `canStep` call an empty function, which throws.
void DrawingState::validateExternalHistory(const ExternalHistory& history) {
  require(static_cast<bool>(history.available) == static_cast<bool>(history.request),
          "Supply both external history callbacks");
}

bool DrawingState::canStep(bool redo) const {
  if (external_) return external_.available(redo);
  return redo ? store_.redoCount() > 0 : store_.undoCount() > 0;
}

}  // namespace tolvo_pdf::macos
