// What the host allows of the PDF's own text, whether comments anchor to it, and entering or leaving its selection
// tool.

#include "core/base/Error.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/pdftext/PdfTextGuards.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

// Values that pass are later read with `doubleValue()`, where zero means off.
bool flag(const FlutterValue& value) { return TPBoolean(value); }

}  // namespace

// All validation comes before the first setter, so a refused policy changes nothing but the review
// tape and the epoch.
void pdfTextPolicyMethod(TPDesktopEditor& editor, EditorCall& call) {
  TPGuardedCanvas& canvas = editor.canvas();
  // Before any check: even a refused policy makes every token taken under the old one stale.
  canvas.reveal().clearReviewTape();
  // OCR work compares this counter: a raster begun under the old epoch is answered as stale, and
  // lines of an earlier raster can no longer be revealed.
  ++editor.textPolicy().epoch;

  const FlutterValue& argument = call.argument();
  require(argument.isMap() && flag(argument["enabled"]) && flag(argument["allowCopy"]), "Invalid PDF text policy");
  const FlutterValue& allowComments = argument["allowComments"];
  // Absence is allowed and keeps the present comment setting; a value that is present but not a
  // flag is refused.
  require(allowComments.isAbsent() || flag(allowComments), "Invalid PDF comment policy");

  if (!allowComments.isAbsent()) editor.textPolicy().commentsDenied = allowComments.doubleValue() == 0;
  canvas.setBlocksSourceTextCopy(argument["allowCopy"].doubleValue() == 0);
  canvas.setBlocksSourceTextSelection(argument["enabled"].doubleValue() == 0);
  // If the selection tool is active when selection becomes forbidden, it must be left at once. The
  // selection is dropped and the canvas goes to the pen in navigation mode, the same state that
  // `pdfTextSelectionMethod` leaves when it switches the tool off.
  if (canvas.blocksSourceTextSelection() && canvas.drawing().tool() == drawing::Tool::none) {
    canvas.sourceText().clearSourceTextSelection();
    canvas.setDrawingTool(drawing::Tool::pen);
    canvas.setNavigationMode(true);
  }
  call.result(editor.state());
}

// Here the epoch moves only after the checks, so a refused request leaves existing OCR tokens
// usable.
void pdfTextAnchorsMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& argument = call.argument();
  require(argument.isMap() && flag(argument["enabled"]) && !editInProgress(editor) && !richTextEditOpen(editor),
          "PDF text anchor policy unavailable");
  ++editor.textPolicy().epoch;
  editor.canvas().sourceText().setSourceTextAnchorsEnabled(argument["enabled"].doubleValue() != 0);
  call.result(editor.state());
}

void pdfTextSelectionMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& argument = call.argument();
  require(argument.isMap() && flag(argument["enabled"]) && flag(argument["allowCopy"]),
          "Invalid PDF text selection options");
  require(!editInProgress(editor) && !richTextEditOpen(editor), "Finish the active edit before selecting PDF text");
  const bool enabled = argument["enabled"].doubleValue() != 0;
  TPGuardedCanvas& canvas = editor.canvas();
  // The policy stops only entering; leaving the tool works even while selection is blocked.
  require(!enabled || !canvas.blocksSourceTextSelection(), "PDF text selection is disabled by host policy");

  // Kept apart from the policy's copy flag, so a later policy that allows copying does not lift a
  // block set on entry.
  canvas.setBlocksSourceTextCopyOnEntry(argument["allowCopy"].doubleValue() == 0);
  canvas.sourceText().clearSourceTextSelection();
  // Tool and navigation mode change together: selecting has no tool and no navigation, and leaving
  // restores the pen with navigation on.
  canvas.setDrawingTool(enabled ? drawing::Tool::none : drawing::Tool::pen);
  canvas.setNavigationMode(!enabled);
  call.result(editor.state());
}

}  // namespace tolvo_pdf::macos
