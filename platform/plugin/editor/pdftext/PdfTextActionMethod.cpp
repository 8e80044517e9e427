// Copy, highlight or clear the selected PDF text.

#include "core/base/Error.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/pdftext/PdfTextGuards.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

constexpr double kMinHighlightOpacity = 0.05, kMaxHighlightOpacity = 1;
/// The highlight's stroke width; the marks follow the characters' boxes, so only the pen's look depends on it.
constexpr double kHighlightWidth = 2.0;

// Refuses when either copy block is set, the one from the host policy or the one taken when the
// tool was entered, and when the selection is empty. The check comes first because `copy()` is
// called without looking at any result.
void copySelection(TPGuardedCanvas& canvas) {
  require(!canvas.blocksSourceTextCopy() && !canvas.blocksSourceTextCopyOnEntry() &&
              !canvas.sourceText().selectedText().isEmpty(),
          "PDF text copy unavailable");
  canvas.copy();
}

// Goes by the `published` reading that the caller matched the token against, so permission and
// selection come from the same state.
void highlightSelection(TPGuardedCanvas& canvas, const FlutterValue& options, const FlutterValue& published) {
  require(published["canHighlight"] == FlutterValue(true), "PDF text highlight unavailable");
  const FlutterValue& opacity = options["opacity"];
  const FlutterValue& color = options["color"];
  // The length test must precede the indexing of `rgb[0]` to `rgb[2]` below. An opacity of 0.04 is
  // refused, not raised to the minimum.
  require(TPNumber(opacity, kMinHighlightOpacity, kMaxHighlightOpacity) && color.isList() && color.list().size() == 3,
          "Invalid PDF highlight style");
  const auto& rgb = color.list();
  StrokeStyle style;
  style.red = rgb[0].doubleValue();
  style.green = rgb[1].doubleValue();
  style.blue = rgb[2].doubleValue();
  style.width = kHighlightWidth;
  style.opacity = opacity.doubleValue();
  style.pattern = 0;
  style.dashPhase = 0;
  style.cap = 0;
  style.join = 0;
  // The canvas builds the marks on the worker and reports in its status; the call does not wait.
  canvas.sourceText().highlightSourceTextWithStyle(style);
}

}  // namespace

// Checks the token before anything else, so a request made for an earlier selection fails without
// touching the canvas. An open rich-text edit is not among the refusals here.
void pdfTextActionMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue published = publishedPdfTextSelection(editor);
  require(call.argument().isMap() && namesPublishedSelection(editor, call.argument(), published),
          "PDF text selection changed");
  require(!editInProgress(editor), "Finish the active edit before using selected PDF text");
  TPGuardedCanvas& canvas = editor.canvas();
  const FlutterValue& action = call.options["action"];
  // An action that is not a string becomes an empty name, matches no branch and ends in the throw.
  const std::string name = action.isString() ? action.string() : std::string();
  if (name == "copy") {
    copySelection(canvas);
  } else if (name == "highlight") {
    highlightSelection(canvas, call.options, published);
  } else if (name == "clear") {
    canvas.sourceText().clearSourceTextSelection();
  } else {
    throw Error("Unsupported PDF text action");
  }
  // The state is read again after the action, so the reply shows a cleared selection; new
  // highlight marks may still be under construction.
  call.result(editor.state());
}

}  // namespace tolvo_pdf::macos
