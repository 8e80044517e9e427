/*
 * Moves the view between pages and answers questions about page sizes and bookmarks, along with
 * small helpers for errors, integers and tokens. Page numbers are 1-based on the channel and
 * 0-based on the canvas and in the page list, so each crossing shifts by one. Moving the view goes
 * by the canvas's page count, while size and bookmark queries read the list the call began with.
 */
#include "platform/plugin/editor/navigation/NavigationMethods.h"

#include <QUuid>

#include "core/base/Error.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/view/EditorViews.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

constexpr char kInvalidPage[] = "Invalid page";

}  // namespace

FlutterError codedError(std::string_view code, std::string_view message) {
  return FlutterError{std::string(code), std::string(message), FlutterValue()};
}

// Cuts off any fraction and checks no range. The methods here call it only after `TPInteger` has
// accepted the number.
std::int64_t integerOf(const FlutterValue& number) { return static_cast<std::int64_t>(number.doubleValue()); }

// A fresh random UUID in upper case without braces, so tokens compare as plain text.
std::string newResultToken() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

// An open text editor counts as an edit even when nothing is being drawn.
bool canvasEditActive(TPDesktopEditor& editor) {
  TPGuardedCanvas& canvas = editor.canvas();
  return canvas.hasActiveDrawing() || canvas.richTextEditor() != nullptr;
}

void pageMethod(TPDesktopEditor& editor, EditorCall& call) {
  TPGuardedCanvas& canvas = editor.canvas();
  // Cleared first, so that even a refused page leaves no stale selection behind.
  canvas.sourceText().clearSourceTextSelection();
  const FlutterValue& page = call.argument();
  require(TPInteger(page, 1, static_cast<double>(canvas.pageCount())), kInvalidPage);
  // Channel page 1 is canvas page 0.
  canvas.goToPage(integerOf(page) - 1);
  call.result(editor.state());
}

void fitMethod(TPDesktopEditor& editor, EditorCall& call) {
  editor.canvas().fitWidth();
  call.result(editor.state());
}

void pageSizeMethod(TPDesktopEditor&, EditorCall& call) {
  const FlutterValue& page = call.argument();
  require(TPInteger(page, 1, static_cast<double>(call.pages.size())), kInvalidPage);
  const PageSize shown = displayedSize(*call.pages[static_cast<std::size_t>(integerOf(page) - 1)]);
  call.result(FlutterValue(FlutterValue::List{shown.width, shown.height}));
}

void bookmarksMethod(TPDesktopEditor&, EditorCall& call) {
  FlutterValue::List pages;
  for (std::size_t index = 0; index < call.pages.size(); ++index) {
    // Bookmarks at indexes 0 and 3 are answered as 1 and 4, in page order; without bookmarks the
    // answer is an empty list.
    if (call.pages[index]->bookmarked) pages.emplace_back(static_cast<std::int64_t>(index + 1));
  }
  call.result(FlutterValue(std::move(pages)));
}

void clearTapePreviewMethod(TPDesktopEditor& editor, EditorCall& call) {
  editor.canvas().reveal().clearReviewTape();
  call.result(editor.state());
}

}  // namespace tolvo_pdf::macos
