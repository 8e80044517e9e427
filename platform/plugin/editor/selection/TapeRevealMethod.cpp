// Showing or covering the Tape strips of one page or of every page.

#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

/// The canvas's page index meaning every page.
constexpr std::int64_t kEveryPage = -1;

}  // namespace

void tapeRevealMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& page = call.options["page"];
  // "page" is one-based; 0 (like no page) means every page. The canvas refuses an index it has no page for.
  const std::int64_t index = page.isNumber() ? static_cast<std::int64_t>(page.doubleValue()) - 1 : kEveryPage;
  editor.canvas().holds().setTapeRevealed(TPBoolValue(call.options["revealed"]), index);
  call.result(editor.state());
  editor.publish();
}

}  // namespace tolvo_pdf::macos
