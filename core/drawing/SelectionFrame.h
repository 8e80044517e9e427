#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/Error.h"
#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

/// The oriented frame of a selection: a parallelogram in page units. Corner 0 is the origin, corner 1 ends the
/// first edge, corner 3 the second, and corner 2 = corner 1 + corner 3 - corner 0. Frame coordinates (s, t) run
/// 0..1 along the two edges. An unrotated box has the corners top-left, top-right, bottom-right, bottom-left.
/// A frame is usable when its coordinates are finite within 8 and it is a parallelogram with an area; the
/// operations throw "Invalid selection frame" or "Degenerate selection frame" otherwise.
struct SelectionFrame {
  std::array<Point, 4> corners;
};

struct SelectionFrameResizeResult {
  std::vector<Mark> marks;
  SelectionFrame frame;
};

/// A corner drag would move a resized mark's outline off the page; the drag stops where it was.
class SelectionFrameFitError : public Error {
 public:
  SelectionFrameFitError() : Error("Resized selection does not fit this page") {}
};

/// A corner drag reached or crossed the opposite edge of the frame.
class SelectionFrameSizeError : public Error {
 public:
  SelectionFrameSizeError() : Error("Resize would cross or collapse selection frame") {}
};

/// Whether `p` lies in `frame`, edges included. A point that is not finite lies in no frame.
bool selectionFrameContains(const SelectionFrame& frame, Point p);

/// The frame of a single rectangle or ellipse: its box when stored as two corners, or the affine image of the
/// canonical outline when stored as a cubic path. Nothing for any other mark or outline.
std::optional<SelectionFrame> closedShapeFrame(const Mark& mark);

/// The width and height in PDF points of a rectangle or ellipse along its own edges; nothing when it has no
/// frame or is locked.
std::optional<PageSize> closedShapeSize(const Mark& mark, PageSize page);

/// A copy of a single rectangle or ellipse resized about its centre to `size` points along its own edges. A
/// shape that would leave the page is refused, not moved back.
Mark resizedClosedShape(const Mark& mark, PageSize page, PageSize size);

/// The marks stretched along the axes of `frame` so that corner `corner` (0..3) lands on `target` (page units)
/// while the opposite corner stays. Throws `SelectionFrameSizeError` when the frame would be flat or turned
/// inside out, and `SelectionFrameFitError` when a mark would leave the page.
SelectionFrameResizeResult resizedSelectionInFrame(std::span<const Mark> marks, const SelectionFrame& frame,
                                                   std::uint64_t corner, Point target);

}  // namespace tolvo_pdf::drawing
