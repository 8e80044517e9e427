#pragma once

// Raster sizes and coordinate maps of loaded pages. Internal to core/pdf; called with the engine lock held.

#include <utility>

#include "core/pdf/PageTransform.h"
#include "core/pdf/Pdfium.h"

namespace tolvo_pdf::pdfium {

/// Display rotations are quarter turns clockwise, 0..3.
inline bool validRotation(int rotation) { return static_cast<unsigned>(rotation) <= 3u; }

/// The full raster size (width, height) of a page at `scale` before display rotation: each side the ceiling of
/// scale × the side in points, within 1..65536.
std::pair<int, int> dimensions(const Api& api, FPDF_PAGE page, double scale);

/// The map from a device of `width` × `height` pixels showing the page at `rotation` to PDF page space.
PageTransform pageTransform(const Api& api, FPDF_PAGE page, int width, int height, int rotation);

/// The transform of normalised page space.
inline PageTransform normalizedTransform(const Api& api, FPDF_PAGE page) { return pageTransform(api, page, 1, 1, 0); }

}  // namespace tolvo_pdf::pdfium
