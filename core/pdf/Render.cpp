/*
 * Draws a page, or one tile of it, into an image and turns pages by quarter turns. `render` works
 * in one pass under the engine lock: it hands pending annotations to PDFium, measures the full
 * raster, checks the tile against it and lets PDFium paint into the image's memory. `dimensions`
 * also sizes the device that the coordinate conversions in Text.cpp use, so a change of its
 * rounding moves both together.
 */
#include <cmath>
#include <cstdint>

#include "core/pdf/DocumentImpl.h"
#include "core/pdf/PageGeometry.h"
#include "core/pdf/Runtime.h"

namespace tolvo_pdf {
namespace {

constexpr double kMaxRasterSide = 65536;
// 134,217,728 bytes, which at four bytes a pixel is exactly a tile of 8192 × 4096.
constexpr std::uint64_t kMaxRasterBytes = 128u << 20;
constexpr pdfium::FPDF_DWORD kOpaqueWhite = 0xFFFFFFFF;

/// Throws unless the tile lies inside a full raster of `fullWidth` × `fullHeight`; the differences are formed so
/// that nothing overflows.
void requireInside(const Tile& tile, int fullWidth, int fullHeight) {
  // The size tests come first, so the subtractions cannot go negative: in a raster 100 wide, a
  // tile 30 wide may start at 70 at most.
  bool inside = tile.x >= 0 && tile.y >= 0 && tile.width >= 1 && tile.height >= 1 && tile.width <= fullWidth &&
                tile.height <= fullHeight && tile.x <= fullWidth - tile.width && tile.y <= fullHeight - tile.height;
  require(inside, "Tile outside page raster");
}

}  // namespace

namespace pdfium {

// Sizes are rounded up, so a partly covered last pixel is kept: 595.2 points at scale 1.5 give
// 892.8, hence 893. The display rotation is left to the caller, which swaps the sides.
std::pair<int, int> dimensions(const Api& api, FPDF_PAGE page, double scale) {
  require(std::isfinite(scale) && scale > 0, "Scale must be finite and positive");
  double width = std::ceil(scale * static_cast<double>(api.FPDF_GetPageWidthF(page)));
  double height = std::ceil(scale * static_cast<double>(api.FPDF_GetPageHeightF(page)));
  // Checked while still `double`, because converting an out-of-range value to `int` is undefined.
  require(width >= 1 && width <= kMaxRasterSide && height >= 1 && height <= kMaxRasterSide,
          "Page raster dimensions exceed supported range (1..65536)");
  return {static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace pdfium

Image Document::render(int page, double scale, std::optional<Tile> tile, int rotation) const {
  pdfium::Locked pdf;
  if (pdfium::pendingCount(impl_->pending, page) != 0) {
    // The render draws the page's annotations, so PDFium must hold them all.
    pdfium::EditedPage edited(pdf.api(), *impl_, page);
    edited.flush(pdf.api(), *impl_, page);
  }
  pdfium::FPDF_PAGE loaded = impl_->renderedPages.page(pdf.api(), impl_->document, page);
  require(pdfium::validRotation(rotation), "Invalid display rotation");
  auto [width, height] = pdfium::dimensions(pdf.api(), loaded, scale);
  bool quarter = rotation % 2 == 1;
  // An odd rotation lays the page on its side: 600 × 800 becomes 800 × 600. The tile is given in
  // this turned raster.
  int fullWidth = quarter ? height : width;
  int fullHeight = quarter ? width : height;
  Tile window = tile.value_or(Tile{0, 0, fullWidth, fullHeight});
  requireInside(window, fullWidth, fullHeight);
  // Widened before multiplying: a full raster of 65536 × 65536 needs 2^34 bytes, too many for 32
  // bits.
  std::uint64_t bytes = std::uint64_t(window.height) * 4u * std::uint64_t(window.width);
  require(bytes <= kMaxRasterBytes, "Raster exceeds 128 MiB limit; request a smaller tile");

  Image image{window.width, window.height, MappedBytes(bytes)};
  // PDFium renders straight into the image's own memory: no copy afterwards.
  pdfium::Bitmap bitmap(pdf.api(), pdf->FPDFBitmap_CreateEx(window.width, window.height, pdfium::kBitmapBGRA,
                                                            image.pixels.data(), window.width * 4));
  require(static_cast<bool>(bitmap), "Cannot allocate bitmap");
  require(pdf->FPDFBitmap_FillRect(bitmap.get(), 0, 0, window.width, window.height, kOpaqueWhite) != 0,
          "Cannot initialize bitmap");
  // PDFium is given the whole page's size and a negative offset, so a tile at x = 200 finds raster
  // column 200 in its own column 0.
  pdf->FPDF_RenderPageBitmap(bitmap.get(), loaded, -window.x, -window.y, fullWidth, fullHeight, rotation,
                             pdfium::kRenderAnnotations);
  return image;
}

void Document::rotatePage(int page, int quarterTurns) {
  pdfium::Locked pdf;
  pdfium::EditedPage loaded(pdf.api(), *impl_, page);
  impl_->pendingTransforms.erase(page);
  int current = pdf->FPDFPage_GetRotation(loaded.get());
  require(pdfium::validRotation(current), "Cannot read page rotation");
  // The low two bits of the two's-complement sum: -1 is a quarter turn counter-clockwise.
  int next = static_cast<int>((static_cast<std::uint32_t>(current) + static_cast<std::uint32_t>(quarterTurns)) & 3u);
  // The setter returns nothing, so the rotation is read back to notice a failure.
  pdf->FPDFPage_SetRotation(loaded.get(), next);
  require(pdf->FPDFPage_GetRotation(loaded.get()) == next, "Cannot rotate PDF page");
}

}  // namespace tolvo_pdf
