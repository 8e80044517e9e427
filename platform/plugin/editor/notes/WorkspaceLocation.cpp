/*
 * Makes links to a place in the open document and follows them later. A link consists of the
 * document's scope, a page id and an optional object id. Following one first requires the same
 * scope, then searches the current pages for the ids, so a link still finds its page after the
 * page has moved to another position. Both methods refuse while the document is a preview, its
 * owner is busy or a canvas edit is active.
 */
#include <optional>
#include <string>

#include "core/base/Error.h"
#include "core/store/snapshot/AnnotationIndex.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/navigation/NavigationMethods.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

constexpr char kWorkspaceSourceChanged[] = "Workspace source changed";
constexpr char kLinkedNoteRemoved[] = "Linked note removed";
/// A page or object id on the channel: 16 bytes as 32 hexadecimal characters.
constexpr std::size_t kIdUnits = 32;

/// The workspace scope of the open document: account scope, document id and source revision.
FlutterValue scopeOf(const EditorDocument& document) {
  // The order is part of the link format: `sameScope` compares the parts by position, so both
  // functions must change together.
  return FlutterValue(FlutterValue::List{document.member, document.ocrDocument, document.hash});
}

bool sameScope(const FlutterValue& scope, const EditorDocument& document) {
  // The size is checked first because the loop below reads three parts by index.
  if (!scope.isList() || scope.list().size() != 3) return false;
  const std::string* expected[] = {&document.member, &document.ocrDocument, &document.hash};
  for (std::size_t i = 0; i < 3; ++i) {
    const FlutterValue& part = scope.list()[i];
    if (!part.isString() || part.string() != *expected[i]) return false;
  }
  return true;
}

// Checks the length, not the characters: 32 letters "z" pass here and then match no id, which ends
// as a removed page or note.
bool idText(const FlutterValue& value) { return value.isString() && value.utf16Length() == kIdUnits; }

/// The id named by `objectId` on `page`: its first mark of that id, else its text story.
std::optional<drawing::MarkId> linkedObject(const drawing::CatalogPage& page, const std::string& objectId) {
  for (const drawing::Mark& mark : page.marks) {
    if (TPAnnotationId(mark.id) == objectId) return mark.id;
  }
  if (page.story != nullptr && TPAnnotationId(page.story->id) == objectId) return page.story->id;
  return std::nullopt;
}

}  // namespace

void workspaceLocationMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& selected = call.argument();
  const EditorDocument& document = editor.document();
  require(TPBoolean(selected) && !document.preview && !document.owner->busy() && !canvasEditActive(editor),
          "Workspace location unavailable");
  TPGuardedCanvas& canvas = editor.canvas();
  const std::int64_t current = canvas.currentPage();
  // The page is signed, so a negative value is refused before the cast. With 5 pages, 0 to 4 pass.
  require(current >= 0 && static_cast<std::size_t>(current) < call.pages.size(), "Workspace page unavailable");
  const drawing::CatalogPage& page = *call.pages[static_cast<std::size_t>(current)];

  FlutterValue objectId = FlutterValue::null();
  // When the argument is false, the object id stays null and the link names the page alone.
  if (selected.doubleValue() == 1) {
    const std::vector<drawing::MarkId> ids = canvas.drawingSelection().selectedDrawingIds();
    require(ids.size() == 1, "Select one note to link");
    // The selected id must resolve under the current page in this call's catalog; otherwise the
    // link would pair the page with an object not found there.
    require(drawing::AnnotationIndex::resolve(*call.catalog, page.id, ids.front()).has_value(),
            "Selected note changed");
    objectId = TPAnnotationId(ids.front());
  }
  call.result(mapOf({{"scope", scopeOf(document)}, {"pageId", TPAnnotationId(page.id)}, {"objectId", objectId}}));
}

void showWorkspaceLocationMethod(TPDesktopEditor& editor, EditorCall& call) {
  const EditorDocument& document = editor.document();
  const FlutterValue& pageId = call.options["pageId"];
  const FlutterValue& objectId = call.options["objectId"];
  require(call.argument().isMap() && sameScope(call.options["scope"], document) && idText(pageId) &&
              (!objectId.isPresent() || idText(objectId)),
          kWorkspaceSourceChanged);
  require(!document.preview && !document.owner->busy() && !canvasEditActive(editor),
          "Finish the active edit before opening source");

  // Compared as text, so that only the lowercase form that "workspaceLocation" writes is found.
  std::optional<std::size_t> found;
  // The loop ends at the first match, and `found` is the page's position now, whatever it was when
  // the link was made.
  for (std::size_t index = 0; index < call.pages.size() && !found; ++index) {
    if (TPAnnotationId(call.pages[index]->id) == pageId.string()) found = index;
  }
  require(found.has_value(), "Workspace page removed");
  const drawing::CatalogPage& page = *call.pages[*found];
  TPGuardedCanvas& canvas = editor.canvas();

  // A link without an object leads to the page as a whole, so there are no bounds to reveal.
  if (!objectId.isPresent()) {
    canvas.reveal().clearReviewTape();
    canvas.goToPage(static_cast<std::int64_t>(*found));
    call.result(editor.state());
    return;
  }
  // Two steps are needed: the text is matched to an id on this page, then that id is resolved to
  // the entry that carries the bounds. Failure of either gives the same answer.
  std::optional<drawing::MarkId> object = linkedObject(page, objectId.string());
  require(object.has_value(), kLinkedNoteRemoved);
  std::optional<drawing::AnnotationEntry> entry = drawing::AnnotationIndex::resolve(*call.catalog, page.id, object);
  require(entry.has_value(), kLinkedNoteRemoved);
  // The tape preview is cleared after the last check, so a refused link leaves it as it was.
  canvas.reveal().clearReviewTape();
  canvas.reveal().revealAnnotationOnPage(static_cast<std::int64_t>(entry->pageIndex), entry->bounds);
  call.result(editor.state());
}

}  // namespace tolvo_pdf::macos
