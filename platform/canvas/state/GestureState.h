#pragma once

// The state of the selection and of the edit gestures that the drawing pass draws and every cancel drops. The
// gestures themselves (select, move, resize, rotate, lasso, erase, polygon vertices) drive it; the canvas reads it
// to draw previews and selection chrome and to answer `hasActiveDrawing`.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/Identity.h"
#include "core/drawing/Mark.h"
#include "core/drawing/Selection.h"
#include "core/drawing/SelectionFrame.h"

namespace tolvo_pdf::macos {

/// The rotation handle of an oriented selection, in view points.
struct RotationOverlay {
  std::array<Point, 4> corners;
  Point stem;    ///< the point on the frame's edge from which the handle stands out
  Point handle;  ///< the centre of the rotation knob
  double radians = 0;
};

/// How a drag on empty page space selects.
enum class SelectionMode : std::int32_t { rectangle = 0, lasso = 1 };

/// The drawing selection and the oriented frame retained for it.
struct SelectionState {
  drawing::Selection selection;
  SelectionMode mode = SelectionMode::rectangle;
  double rotationSnapIncrement = 0.2617993877991494;  ///< π/12
  drawing::MarkId polygonEditId;                      ///< all zero when no polygon's vertices are edited
  std::optional<drawing::SelectionFrame> frame;
  std::set<drawing::MarkId> frameIds;
  std::int32_t framePage = -1;
  std::uint64_t frameRevision = 0;

  void dropFrame() {
    frame.reset();
    frameIds.clear();
    framePage = -1;
  }
  /// Nothing selected, no frame and no polygon's vertices edited; the mode and the snap stay.
  void clearSelection() {
    selection = {};
    polygonEditId = {};
    dropFrame();
  }
};

/// One edit gesture in progress: originals, previews and the eraser's pending fragments. Empty when idle.
struct EditGestureState {
  double inputScale = 1;
  std::int64_t resizeHandle = -1;
  Point start;
  std::uint64_t revision = 0;
  std::optional<drawing::Mark> editOriginal;
  std::optional<drawing::Mark> editPreview;
  std::vector<drawing::Mark> groupOriginal;
  std::vector<drawing::Mark> groupPreview;
  std::optional<drawing::SelectionFrame> frameOriginal;
  std::optional<drawing::SelectionFrame> framePreview;
  bool rotating = false;
  RotationOverlay rotationOverlay;
  bool regionSelecting = false;
  bool regionAdditive = false;
  std::int32_t regionPage = -1;
  std::vector<Point> regionPath;  ///< page units of `regionPage`
  bool polygonVertexDragging = false;
  bool polygonVertexValid = false;
  bool erasing = false;
  Point erasePrevious;
  std::uint64_t eraseRevision = 0;
  /// For every mark the eraser touched, what replaces it at the end: nothing erases it whole.
  std::map<drawing::MarkId, std::vector<drawing::Mark>> erasePending;

  /// Whether a gesture holds something that the release would commit.
  bool active() const { return editPreview.has_value() || !groupOriginal.empty() || regionSelecting || erasing; }
  /// Drops everything without committing.
  void clear() { *this = EditGestureState{}; }
};

}  // namespace tolvo_pdf::macos
