#pragma once

namespace tolvo_pdf {

/// A rectangle of a page's full raster in whole pixels; (x, y) is its top-left corner, measured from the top-left
/// corner of the raster of the whole page at the requested scale and display rotation.
struct Tile {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

}  // namespace tolvo_pdf
