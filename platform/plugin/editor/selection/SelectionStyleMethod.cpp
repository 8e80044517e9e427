// A new colour, fill, width or opacity for the selected drawings.

#include "core/base/Error.h"
#include "core/drawing/SelectionStyle.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/state/EditorStateDictionary.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"

namespace tolvo_pdf::macos {

namespace {

std::array<double, 3> rgbOf(const FlutterValue& value) {
  const auto& parts = value.list();
  return {parts[0].doubleValue(), parts[1].doubleValue(), parts[2].doubleValue()};
}

/// The change the options ask for; the prologue has checked every range, this checks only the shape.
drawing::SelectionStyleChange styleChange(const FlutterValue& options) {
  drawing::SelectionStyleChange change;
  const FlutterValue& color = options["color"];
  if (!color.isAbsent()) {
    require(color.isList() && color.list().size() == 3, "Invalid selection color");
    change.color = rgbOf(color);
  }
  const FlutterValue& fill = options["fill"];
  if (fill.isNull()) {
    change.fill = std::optional<ShapeFill>();  // present but empty: the fill is removed
  } else if (fill.isList() && fill.list().size() == 3) {
    const auto rgb = rgbOf(fill);
    change.fill = ShapeFill{rgb[0], rgb[1], rgb[2]};
  }
  if (options["width"].isNumber()) change.width = options["width"].doubleValue();
  if (options["opacity"].isNumber()) change.opacity = options["opacity"].doubleValue();
  return change;
}

}  // namespace

void selectionStyleMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& token = call.options["token"];
  require(token.isString() && token.string() == TPSelectionToken(editor), "Selection changed");
  const drawing::SelectionStyleChange change = styleChange(call.options);
  require(editor.canvas().selectionCommands().applySelectedDrawingStyle(change), "Selection style rejected");
  call.result(editor.state());
  editor.publish();
}

}  // namespace tolvo_pdf::macos
