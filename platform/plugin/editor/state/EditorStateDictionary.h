#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::macos {

class TPDesktopEditor;

/// The token that names the canvas's current drawing selection: the editor's generation and the canvas's drawing
/// revision in decimal ("G:R"), then each selected id as 32 lowercase hexadecimal characters, without separators.
/// A method that acts on a selection compares the token it is given with this one. Main thread.
std::string TPSelectionToken(TPDesktopEditor& editor);

/// The text box that editing the selected sticky note opens: its own text box when the selection holds exactly
/// one, else a new empty one inset 8 points inside the note; nothing when the marks are not one sticky note with
/// its members, a member is locked, or the note holds two text boxes. Pure.
std::optional<drawing::Mark> TPStickyText(const std::vector<drawing::Mark>& marks);

}  // namespace tolvo_pdf::macos
