// A comment attached to the selected PDF text.

#include "core/base/Error.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/pdftext/PdfTextGuards.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"

namespace tolvo_pdf::macos {

namespace {

/// A comment's text, in UTF-16 units.
constexpr std::size_t kMaxCommentTextUnits = 4096;
// Serves both the preconditions and a refusal by the canvas, so the caller cannot tell the two
// apart.
constexpr char kTargetChanged[] = "PDF comment target changed";

}  // namespace

// Adds the comment first and schedules the save only when the canvas accepted it; any failed check
// throws before the document changes.
void pdfTextCommentMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue published = publishedPdfTextSelection(editor);
  TPGuardedCanvas& canvas = editor.canvas();
  require(call.argument().isMap() && namesPublishedSelection(editor, call.argument(), published) &&
              !editInProgress(editor) && !richTextEditOpen(editor) && !editor.textPolicy().commentsDenied &&
              !canvas.blocksSourceTextSelection() && published["canComment"] == FlutterValue(true),
          kTargetChanged);
  const FlutterValue& value = call.options["text"];
  const QString text = value.isString() ? QString::fromStdString(value.string()) : QString();
  // Text of 4096 units passes and 4097 fails; a character outside the basic plane counts as two
  // units.
  require(value.isString() && textWithinUnits(text, 1, kMaxCommentTextUnits) && hasVisibleCharacters(text),
          "Invalid comment text");
  // A false result means that no comment was attached, and the throw skips `scheduleSave()`.
  require(canvas.sourceText().addCommentAtSourceSelection(text), kTargetChanged);
  editor.scheduleSave();
  call.result(editor.state());
}

}  // namespace tolvo_pdf::macos
