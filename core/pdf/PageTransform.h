#pragma once

#include <optional>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

/// A rectangle in PDF page space: points, y upward. Valid rectangles have right > left and top > bottom.
struct Rect {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
};

/// Coordinates taken in or read from PDFium stay within this magnitude.
inline constexpr double kMaxPageCoordinate = 10'000'000;

namespace pdfium {

/// The affine map from a device raster to PDF page space: device pixel (dx, dy) lands on the page point
/// `origin + dx * unitX + dy * unitY`. For a 1 × 1 device without display rotation the device space is normalised
/// page space: (0, 0) the top-left and (1, 1) the bottom-right corner of the page as shown, y downward.
struct PageTransform {
  Point origin;
  Point unitX;
  Point unitY;

  /// The page point of a device point.
  Point toPage(Point device) const;
  /// The device point of a page point; throws "Singular page transform" when the map cannot be inverted.
  Point toDevice(Point page) const;
  /// The determinant of the linear part, formed with a fused multiply-add.
  double determinant() const;
};

/// The normalised box of a PDF rectangle under `transform` (of a 1 × 1 device): the bounding box of its four
/// mapped corners, clipped to the page. Nothing when a coordinate is unusable or the clipped box is empty.
std::optional<TextBox> normalizedBox(const PageTransform& transform, const Rect& rect);

}  // namespace pdfium
}  // namespace tolvo_pdf
