#pragma once

#include <string_view>

#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"
#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

// Converters of editor channel arguments into core values. Pure; they return a whole value or throw
// `tolvo_pdf::Error` with a fixed message before anything changes.

/// The tool of a drawing-tool name: "marker", "tape", "rectangle", "ellipse", "line", "arrow" (exact, case
/// sensitive); any other name is the pen.
drawing::Tool TPTool(std::string_view name);

/// A list of exactly three numbers 0..1 (red, green, blue); else "Invalid paper color".
PaperColor TPPaperColor(const FlutterValue& value);

/// The bounds of a sticky paper: for a new sticky note (`creating`) or for restyling the selected one.
struct StickyPaperBounds {
  double minSpacing, maxSpacing, minSide, maxSide;
};
inline constexpr StickyPaperBounds kNewStickyPaper{12, 200, 24, 720};
inline constexpr StickyPaperBounds kRestyledStickyPaper{2, 720, 24, 4096};

/// A sticky-paper dictionary {"kind", "spacing", "width", "height", "color"} as the appearance of a sticky note:
/// margin 8, line width min(spacing, 4) for dots and 0.65 otherwise, lines at 0.76 of the background. Throws
/// "Invalid sticky paper", "Invalid sticky paper geometry", "Invalid sticky paper color" or "Invalid paper
/// template".
drawing::StickyNoteData TPStickyPaperData(const FlutterValue& paper, bool creating);

}  // namespace tolvo_pdf::macos
