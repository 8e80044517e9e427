#pragma once

#include <span>
#include <vector>

#include "core/base/Error.h"
#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

// Moving, rotating and rescaling a selection as a whole. Every operation takes the selected marks as
// `Selection::resolve` returns them (copies in list order, on one page) and returns transformed copies in the
// same order, or throws. Rotation works in PDF points so that angles stay true on a page that is not square.

/// The rigid motion that a rotation applied, in PDF points: p -> offset + pivot + R(radians) (p - pivot). With y
/// growing downwards, a positive angle turns clockwise as seen on the page.
struct SelectionRotationTransform {
  Point pivot;
  Point offset;        ///< the shift that brought the rotated selection back onto the page
  double radians = 0;  ///< the angle applied, in (-pi, pi] up to rounding

  /// Carries an overlay point (PDF points), such as a corner of the selection frame, exactly as the marks moved.
  Point apply(Point p) const;
};

struct SelectionRotationResult {
  std::vector<Mark> marks;
  SelectionRotationTransform transform;
};

/// The one failure that a rotate drag expects: the rotated selection is wider or taller than the page.
class RotationFitError : public Error {
 public:
  RotationFitError() : Error("Rotated selection does not fit this page") {}
};

/// The union of the marks' bounds. Throws for no marks or marks on several pages.
TextBox selectionBounds(std::span<const Mark> marks);

/// The marks moved by `offset` (page units), which stops at the page edge instead of failing.
std::vector<Mark> translatedSelection(std::span<const Mark> marks, Point offset);

/// The marks turned by `radians` about `pivot` (PDF points) and shifted back onto the page by the overhang.
/// Rotated marks come back as explicit cubic paths where their stored form would not rotate exactly. Throws
/// `RotationFitError` when they no longer fit the page.
SelectionRotationResult rotateSelection(std::span<const Mark> marks, PageSize page, double radians, Point pivot);
/// The same about the centre of `selectionBounds`.
SelectionRotationResult rotateSelection(std::span<const Mark> marks, PageSize page, double radians);
std::vector<Mark> rotatedSelection(std::span<const Mark> marks, PageSize page, double radians);

/// The marks scaled along the page axes so that their bounding box becomes `target` (page units, on the page).
/// A selection of zero width or height keeps it.
std::vector<Mark> resizedSelection(std::span<const Mark> marks, const TextBox& target);

/// Rewrites `mark` so that its outline is an explicit cubic path, which maps exactly under any affine map:
/// shapes stored as two corners and sampled strokes (with their width factors) become cubic paths; lines,
/// arrows, corner-placed marks and paths already cubic stay. A profiled pen stroke is refused.
void explicitGeometry(Mark& mark);

}  // namespace tolvo_pdf::drawing
