#pragma once

#include <functional>

#include "platform/system/channel/FlutterChannel.h"

namespace tolvo_pdf::macos {

class TPDesktopEditor;

/// The completion that a text commit of "textAction" hands to the canvas: an accepted commit arms the autosave
/// and answers the state; a refused one answers "Text commit rejected"; an editor gone meanwhile answers "Editor
/// disposed". Answers `result` once, on the main thread.
std::function<void(bool accepted)> textCommitCompletion(TPDesktopEditor& editor, FlutterResult result);

}  // namespace tolvo_pdf::macos
