#pragma once

// Replies that many editor methods share.

namespace tolvo_pdf::macos {

/// The reply to a call that its editor can no longer answer, or to a job whose editor went away meanwhile.
inline constexpr char kEditorDisposed[] = "Editor disposed";

/// The reply to a call whose arguments are of a type that no check names, and to a failure that has no words of
/// its own.
inline constexpr char kInvalidEditorCommand[] = "Invalid editor command";

}  // namespace tolvo_pdf::macos
