// The drawing tool and its style, the shape-hold recogniser, the drawing history and the gesture in progress.

#include <array>
#include <string_view>

#include "core/base/Error.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/methods/ToolArguments.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::Tool;

// The names the tool call accepts. `toolNamed` turns an unknown word into the pen, so this list is
// what makes a misspelt name an error. A new tool needs an entry here as well as a mapping there.
constexpr std::array<std::string_view, 12> kToolNames{"pen",   "marker", "tape",   "rectangle", "ellipse",    "line",
                                                      "arrow", "select", "eraser", "textBox",   "stickyNote", "hand"};
// Limits of the width as given, before scaling. A marker at 8 is drawn 8 * 5 = 40 wide, the same
// as the widest pen.
constexpr double kMinWidth = 0.5, kMaxWidth = 40, kMaxWideWidth = 8;
/// Marker and Tape widths are given in a fifth of the drawn width.
constexpr double kWideScale = 5;
constexpr double kMinMarkerOpacity = 0.05, kMaxMarkerOpacity = 1;
constexpr double kDefaultMarkerOpacity = 0.45;
constexpr double kMaxStrokePattern = 2, kMaxTapePattern = 8;
constexpr double kMaxShapeHoldSeconds = 5;
// The shared prologue's bounds of "width", checked again here with this method's own message.
constexpr double kPrologueMinWidth = 0.25, kPrologueMaxWidth = 96;

// Handles the names that `TPTool` does not know. "pen" and "hand" both fall through to its
// default, so the hand carries the pen as its tool and differs only by the navigation mode set in
// `toolMethod`.
Tool toolNamed(std::string_view name) {
  if (name == "select") return Tool::select;
  if (name == "eraser") return Tool::eraser;
  if (name == "textBox") return Tool::textBox;
  if (name == "stickyNote") return Tool::stickyNote;
  return TPTool(name);
}

/// The tool call's arguments, all checked before anything changes on the canvas.
struct ToolChoice {
  // A view, not a copy: the text it points at has to outlive the choice.
  std::string_view name;
  Tool tool = Tool::pen;
  StrokeStyle style;
  EraserSettings eraser;
  std::int32_t selectionMode = 0;
  std::uint8_t tapePattern = 0;
  bool constrainShape = false;
};

// Checks run from the general to the particular, and each group has its own message, so their
// order decides which error a call with several bad values reports.
ToolChoice readToolChoice(const FlutterValue& options) {
  const FlutterValue& name = options["tool"];
  const FlutterValue& color = options["color"];
  const FlutterValue& width = options["width"];
  // These width bounds are looser than the tool's own. A pen width of 100 fails here as "Invalid
  // tool style", while 50 passes and fails below as "Invalid tool width".
  require(name.isString() && color.isList() && color.list().size() == 3 &&
              TPNumber(width, kPrologueMinWidth, kPrologueMaxWidth),
          "Invalid tool style");
  for (const FlutterValue& part : color.list()) require(TPNumber(part, 0, 1), "Invalid tool color");
  const FlutterValue& markerOpacity = options["markerOpacity"];
  require(markerOpacity.isAbsent() || TPNumber(markerOpacity, kMinMarkerOpacity, kMaxMarkerOpacity),
          "Invalid marker opacity");
  ToolChoice choice;
  choice.name = name.string();
  const bool wide = choice.name == "marker" || choice.name == "tape";
  // The limit depends on the name, so the width is checked again once the name is known. A width
  // of 20 is fine for a pen and refused for a tape.
  require(TPNumber(width, kMinWidth, wide ? kMaxWideWidth : kMaxWidth), "Invalid tool width");
  // Required for every tool, even one that uses none of them, because `toolMethod` hands the
  // eraser and tape settings to the canvas on each call.
  require(TPInteger(options["strokePattern"], 0, kMaxStrokePattern) &&
              TPInteger(options["tapePattern"], 0, kMaxTapePattern) &&
              TPNumber(options["eraserRadius"], kMinEraserRadius, kMaxEraserRadius),
          "Invalid tool options");
  require(std::ranges::find(kToolNames, choice.name) != kToolNames.end(), "Unsupported tool");

  choice.tool = toolNamed(choice.name);
  const auto& rgb = color.list();
  choice.style.red = rgb[0].doubleValue();
  choice.style.green = rgb[1].doubleValue();
  choice.style.blue = rgb[2].doubleValue();
  choice.style.width = width.doubleValue() * (wide ? kWideScale : 1);
  // Only the marker is translucent. The tape shares its width scale but stays at opacity 1, as
  // does any other tool, whatever "markerOpacity" says.
  choice.style.opacity =
      choice.name == "marker" ? (markerOpacity.isAbsent() ? kDefaultMarkerOpacity : markerOpacity.doubleValue()) : 1.0;
  choice.style.pattern = static_cast<std::int32_t>(options["strokePattern"].doubleValue());
  choice.style.dashPhase = 0;
  choice.style.cap = 0;
  choice.style.join = 0;
  const FlutterValue& eraserMode = options["eraserMode"];
  // Any other value, a missing one included, selects whole marks rather than an error;
  // "selectionMode" below falls back to 0 in the same way.
  choice.eraser.mode = eraserMode.isString() && eraserMode.string() == "partialInk" ? EraserSettings::partialInk
                                                                                    : EraserSettings::wholeMarks;
  choice.eraser.radius = options["eraserRadius"].doubleValue();
  const FlutterValue& selectionMode = options["selectionMode"];
  choice.selectionMode = selectionMode.isString() && selectionMode.string() == "freeform" ? 1 : 0;
  choice.tapePattern = static_cast<std::uint8_t>(options["tapePattern"].doubleValue());
  choice.constrainShape = TPBoolValue(options["constrainShape"]);
  return choice;
}

// The reply goes out before the publish, and each takes place after the canvas has changed, so the
// caller gets the new state.
void replyAndPublish(TPDesktopEditor& editor, EditorCall& call) {
  call.result(editor.state());
  editor.publish();
}

}  // namespace

void toolMethod(TPDesktopEditor& editor, EditorCall& call) {
  // Everything that can be refused is refused here, before the first call on the canvas, so a bad
  // argument leaves the old tool and any gesture in progress untouched.
  const ToolChoice choice = readToolChoice(call.options);
  TPGuardedCanvas& canvas = editor.canvas();
  // The gesture in progress is cancelled before the settings change, so it does not go on with a
  // mixture of old and new ones.
  canvas.cancelPointerInteraction();
  // Choosing a tool leaves navigation mode, so the hand's navigation comes after the tool.
  canvas.setDrawingTool(choice.tool);
  canvas.setDrawingStyle(choice.style);
  // Set on every call, so that any tool other than "hand" also switches navigation off.
  canvas.setNavigationMode(choice.name == "hand");
  canvas.drawingSelection().setSelectionMode(choice.selectionMode);
  canvas.setEraserSettings(choice.eraser);
  canvas.setTapePattern(choice.tapePattern);
  canvas.switches().constrainDrawnShapes = choice.constrainShape;
  replyAndPublish(editor, call);
}

void writingConfigurationMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& argument = call.argument();
  // The map test guards the key lookup. Zero seconds is accepted.
  require(argument.isMap() && TPNumber(argument["shapeHoldSeconds"], 0, kMaxShapeHoldSeconds),
          "Invalid writing configuration");
  // Refused rather than queued while the document's owner is busy or an image is being cropped;
  // the caller has to send the configuration again afterwards.
  require(!editor.document().owner->busy() && !editor.canvas().imageCropping(),
          "Finish the active edit before changing writing configuration");
  editor.canvas().holds().setShapeHoldDuration(argument["shapeHoldSeconds"].doubleValue());
  // Answers with the state but does not publish, unlike the other methods here.
  call.result(editor.state());
}

// Makes no check of its own for an empty history; the reply carries whatever state the canvas is
// left in.
void undoMethod(TPDesktopEditor& editor, EditorCall& call) {
  editor.canvas().undoDrawing();
  replyAndPublish(editor, call);
}

void redoMethod(TPDesktopEditor& editor, EditorCall& call) {
  editor.canvas().redoDrawing();
  replyAndPublish(editor, call);
}

void cancelGestureMethod(TPDesktopEditor& editor, EditorCall& call) {
  editor.canvas().cancelPointerInteraction();
  replyAndPublish(editor, call);
}

}  // namespace tolvo_pdf::macos
