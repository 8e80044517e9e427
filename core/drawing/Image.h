#pragma once

#include "core/base/MappedMemory.h"

namespace tolvo_pdf {

/// A rendered raster: `width` × `height` pixels of four bytes in the order blue, green, red, alpha, rows from top
/// to bottom without padding (stride `width` × 4). Shared as `std::shared_ptr<const Image>`.
struct Image {
  int width = 0;
  int height = 0;
  MappedBytes pixels;  ///< mapped on pages of their own when large, so that a dropped tile's pages go back at once
};

}  // namespace tolvo_pdf
