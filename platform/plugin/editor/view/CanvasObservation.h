#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/Identity.h"
#include "core/drawing/Mark.h"

namespace tolvo_pdf::macos {

class TolvoPDFRichTextEditor;

/// The selection revision that means "not taken from the canvas yet".
inline constexpr std::uint64_t kNoSelectionRevision = std::numeric_limits<std::uint64_t>::max();

/// What the editor last saw of its canvas: the revisions that tell a new change from one already recorded, and the
/// copies of the selection that the state publishes. Main thread only.
struct CanvasObservation {
  /// The rich-text editor last seen on the canvas, kept only to compare with the current one. Weak, and compared
  /// by owner: an editor made after it was freed is never taken for it, even at the same address.
  std::weak_ptr<const TolvoPDFRichTextEditor> textEditor;
  std::uint64_t textRevision = 0;
  std::uint64_t catalogRevision = 0;
  std::uint64_t drawingRevision = 0;
  std::uint64_t selectedRevision = kNoSelectionRevision;
  std::vector<drawing::MarkId> selectedIds;
  std::vector<drawing::Mark> selectedMarks;

  /// Whether `editor` is the one last seen: the same object, not merely the same address.
  bool sawTextEditor(const std::weak_ptr<const TolvoPDFRichTextEditor>& editor) const {
    return !textEditor.owner_before(editor) && !editor.owner_before(textEditor);
  }

  /// Forgets everything (at close).
  void reset() { *this = CanvasObservation{}; }
};

/// State of the editor's frame and chrome that is not a widget.
struct ChromeState {
  /// Sent with "workspaceSwitch"; empty disables the Control+Tab shortcut.
  std::optional<std::string> workspaceKeyboardToken;
  /// A frame change runs inside the canvas's viewport preservation; nested changes are applied directly.
  bool preservingViewport = false;
  /// Trackpad magnification events routed to the canvas; only the first few are logged.
  std::uint64_t trackpadSamples = 0;
};

}  // namespace tolvo_pdf::macos
