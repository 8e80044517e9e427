// Starting rich-text edits: the text tool's input mode, a new text box, the selected text, and flowing page text.

#include <algorithm>
#include <optional>
#include <vector>

#include "core/base/Error.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/navigation/NavigationMethods.h"
#include "platform/plugin/editor/state/EditorStateDictionary.h"
#include "platform/plugin/editor/text/CanvasRefusal.h"
#include "platform/plugin/editor/text/NewTextBox.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

/// The zero-based page and the unit point of a {"page", "point"} target, or nothing when either is missing or
/// out of range. The point's elements were range-checked by the shared argument checks.
struct TextTarget {
  std::size_t page = 0;
  Point point;
};

std::optional<TextTarget> textTarget(const EditorCall& call) {
  const FlutterValue& page = call.options["page"];
  const FlutterValue& point = call.options["point"];
  if (!TPInteger(page, 1, static_cast<double>(call.pages.size()))) return std::nullopt;
  if (!point.isList() || point.list().size() != 2) return std::nullopt;
  return TextTarget{static_cast<std::size_t>(integerOf(page) - 1),
                    {point.list()[0].doubleValue(), point.list()[1].doubleValue()}};
}

void answerAndPublish(TPDesktopEditor& editor, EditorCall& call) {
  call.result(editor.state());
  editor.publish();
}

}  // namespace

void textInputModeMethod(TPDesktopEditor& editor, EditorCall& call) {
  editor.canvas().switches().usesOrdinaryPageText = call.argument().string() == "page";
  answerAndPublish(editor, call);
}

void textBoxMethod(TPDesktopEditor& editor, EditorCall& call) {
  const std::optional<TextTarget> target = textTarget(call);
  require(target.has_value(), "Invalid text target");
  const drawing::Mark box = newTextBox(static_cast<std::int32_t>(target->page), target->point);
  TPGuardedCanvas& canvas = editor.canvas();
  requireCanvas(
      canvas, [&] { return canvas.beginRichTextEditing(box); }, "Cannot begin text box");
  answerAndPublish(editor, call);
}

void editSelectedTextMethod(TPDesktopEditor& editor, EditorCall& call) {
  TPGuardedCanvas& canvas = editor.canvas();
  const std::vector<drawing::MarkId> ids = canvas.drawingSelection().selectedDrawingIds();
  std::vector<drawing::Mark> selected;
  for (drawing::Mark& mark : canvas.drawingSnapshot()) {
    if (std::ranges::find(ids, mark.id) != ids.end()) selected.push_back(std::move(mark));
  }
  std::optional<drawing::Mark> target;
  if (selected.size() == 1 && selected.front().richText) {
    target = selected.front();
  } else {
    target = TPStickyText(selected);
  }
  require(target.has_value(), "Select editable text");
  requireCanvas(
      canvas, [&] { return canvas.beginRichTextEditing(*target); }, "Select editable text");
  answerAndPublish(editor, call);
}

void pageTextMethod(TPDesktopEditor& editor, EditorCall& call) {
  const std::optional<TextTarget> target = textTarget(call);
  require(target.has_value(), "Invalid text page");
  // Page points of the page as stored: a turned page still scales by its own width and height.
  const PageSize size = call.pages[target->page]->size;
  const Point point{target->point.x * size.width, target->point.y * size.height};
  TPGuardedCanvas& canvas = editor.canvas();
  requireCanvas(
      canvas, [&] { return canvas.beginPageTextEditingOnPage(static_cast<std::int64_t>(target->page), point); },
      "Cannot begin page text");
  answerAndPublish(editor, call);
}

}  // namespace tolvo_pdf::macos
