#pragma once

#include <cstdint>
#include <string>

namespace tolvo_pdf::host {

/// What an editor's refusal of "save" means for the notes it holds, to a host about to let the document go.
enum class SaveRefusal : std::uint8_t {
  nothingToSave,  // no writable document (none open, a read-only preview, access suspended), or a close under way
                  // whose own answer tells how its save went
  busy,           // a page edit, another save or a reviewed note is under way: asked again in a moment, it saves
  failed,         // the save failed: the changes since the last good save are not on disk
};

/// How the refusal with the editor's `message` counts.
SaveRefusal classifySaveRefusal(const std::string& message);

/// The exit status of a host that ends with changes it could not save.
constexpr int kUnsavedExitStatus = 1;

/// A save refused as busy is asked again after this many milliseconds, at most this many times.
constexpr int kBusySaveRetryMs = 50;
constexpr int kBusySaveAttempts = 200;

}  // namespace tolvo_pdf::host
