#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tolvo_pdf::macos {

class DrawingState;
class TilePipeline;

/// What the status line is made of, gathered by the canvas from the collaborators that own it.
struct StatusParts {
  const TilePipeline& tiles;
  const DrawingState& drawing;
  bool document = false;
  /// The PDF text selection's own status (a running copy or highlight), which stands in for "Ready".
  std::optional<std::string> textStatus;
  std::size_t selectedCount = 0;
  bool editingPolygonVertices = false;
  bool importingClipboardImage = false;
};

/// The status line: the render state ("Could not render page: …", "Open a PDF to begin", the text status,
/// "Rendering…", "Ready"), then the number of drawings and the hint of the select or eraser tool, behind the
/// drawing error when there is one, and the clipboard image still being prepared last.
std::string statusLine(const StatusParts& parts);

}  // namespace tolvo_pdf::macos
