// Inserting a sticky note, and a new paper for the selected one.

#include "core/base/Error.h"
#include "platform/canvas/objects/ObjectHost.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/methods/ToolArguments.h"
#include "platform/plugin/editor/state/EditorStateDictionary.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"

namespace tolvo_pdf::macos {

namespace {

/// The note that "stickyNote" inserts without a "paper": plain paper of the given colour, 200 points square.
constexpr double kDefaultStickySide = 200;
constexpr double kDefaultStickySpacing = 24, kDefaultStickyMargin = 24, kDefaultStickyLineWidth = 0.5;
constexpr PaperColor kDefaultStickyLine{0.75, 0.8, 0.9};

drawing::StickyNoteData defaultStickyData(const FlutterValue& color) {
  require(color.isList() && color.list().size() == 3, "Invalid sticky color");
  const auto& rgb = color.list();
  drawing::StickyNoteData data;
  data.paper.kind = 0;
  data.paper.spacing = kDefaultStickySpacing;
  data.paper.margin = kDefaultStickyMargin;
  data.paper.lineWidth = kDefaultStickyLineWidth;
  data.paper.background = {rgb[0].doubleValue(), rgb[1].doubleValue(), rgb[2].doubleValue()};
  data.paper.line = kDefaultStickyLine;
  data.width = kDefaultStickySide;
  data.height = kDefaultStickySide;
  return data;
}

}  // namespace

void stickyNoteMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& paper = call.options["paper"];
  const drawing::StickyNoteData data =
      paper.isAbsent() ? defaultStickyData(call.options["color"]) : TPStickyPaperData(paper, true);
  TPGuardedCanvas& canvas = editor.canvas();
  const FlutterValue& page = call.options["page"];
  const FlutterValue& point = call.options["point"];
  const bool positioned = point.isList() && point.list().size() == 2;
  bool inserted = false;
  if (page.isNumber() || positioned) {
    const std::int64_t index =
        page.isNumber() ? static_cast<std::int64_t>(page.doubleValue()) - 1 : canvas.currentPage();
    // Without a point, in the middle of what shows of the page, so that the note is seen whole.
    const Point center = positioned ? Point{point.list()[0].doubleValue(), point.list()[1].doubleValue()}
                                    : insertionCenter(canvas.viewport(), index);
    inserted = canvas.stickyNotes().insertStickyNote(data, index, center);
  } else {
    // Neither page nor point: on the page in view, of which the current page may show only a strip above it.
    inserted = canvas.stickyNotes().insertStickyNote(data);
  }
  require(inserted, "Sticky insertion rejected");
  call.result(editor.state());
  editor.publish();
}

void stickyPaperMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& token = call.options["token"];
  require(token.isString() && token.string() == TPSelectionToken(editor), "Selection changed");
  const drawing::StickyNoteData data = TPStickyPaperData(call.options["paper"], false);
  require(editor.canvas().stickyNotes().applySelectedStickyPaper(data.paper), "Sticky paper rejected");
  call.result(editor.state());
  editor.publish();
}

}  // namespace tolvo_pdf::macos
