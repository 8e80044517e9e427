#include <exception>
#include <string_view>

#include "core/base/Error.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/EditorMessages.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorArguments.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {

namespace {

/// Refuses a document method unless a document is open, accessible and not held by a reviewed note. True when the
/// call was answered with the state instead (a preserved text draft holds it).
bool heldAtTheGate(TPDesktopEditor& editor, const EditorMethod* method, std::string_view name, FlutterResult& result) {
  const EditorDocument& document = editor.document();
  require(!document.closing, "Editor is closing");
  require(document.owner != nullptr && !document.suspended, "Document access unavailable");
  const bool held = method != nullptr ? method->heldByDraft : name != "state";
  if (document.preservedDraft.has_value() && held) {
    result(editor.state());
    return true;
  }
  require(!editor.reviewedNotes().busy, "Reviewed note adoption is pending");
  return false;
}

void dispatch(TPDesktopEditor& editor, const FlutterMethodCall& call, FlutterResult& result) {
  const FlutterValue empty = FlutterValue(FlutterValue::Map{});
  const FlutterValue& options = call.arguments.isMap() ? call.arguments : empty;
  checkEditorArguments(call.method, call.arguments, options);

  const EditorMethod* method = findEditorMethod(call.method);
  EditorCall editorCall{call, options, result, nullptr, {}};
  if (method != nullptr && method->stage == EditorMethodStage::ungated) {
    method->body(editor, editorCall);
    return;
  }
  if (heldAtTheGate(editor, method, call.method, result)) return;
  if (method != nullptr && method->stage == EditorMethodStage::document) {
    method->body(editor, editorCall);
    return;
  }
  // One call sees one page list, however the catalog changes while it runs.
  editorCall.catalog = editor.document().owner->catalog();
  if (editorCall.catalog != nullptr) editorCall.pages = editorCall.catalog->pages();
  if (method != nullptr && method->stage == EditorMethodStage::catalog) {
    method->body(editor, editorCall);
    return;
  }
  require(!editor.document().preview, "Revision preview is read-only");
  if (method == nullptr) {
    result(FlutterMethodNotImplemented);
    return;
  }
  method->body(editor, editorCall);
}

}  // namespace

void TPDesktopEditor::handle(const FlutterMethodCall& call, FlutterResult result) {
  // Every failure of the synchronous part becomes the call's one answer; a method that answered already keeps its
  // answer, since a result answers once.
  try {
    dispatch(*this, call, result);
  } catch (const ChannelValueError&) {
    result(TPError(kInvalidEditorCommand));
  } catch (const std::exception& error) {
    result(TPError(error.what()));
  } catch (...) {
    result(TPError(kInvalidEditorCommand));
  }
}

}  // namespace tolvo_pdf::macos
