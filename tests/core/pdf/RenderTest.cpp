/*
 * Checks page rasters for size, orientation, colour and argument limits. A page with a differently
 * coloured square in each crop-box corner is rendered under combinations of its own /Rotate and
 * the display rotation; pageToDevice then says which pixel to inspect, and Poppler gives a second
 * opinion. The same page is rendered in four tiles and compared with the whole, and plain pages
 * serve for the background, the limits and rotation of an open document.
 */
#include <cmath>
#include <cstdlib>

#include "core/pdf/Document.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf {
namespace {

struct Corner {
  const char* name;
  Point center;  ///< in PDF page space
  std::uint8_t red, green, blue;
};

// A 300 × 200 media box whose crop box [40 30 240 150] is offset from the origin, with a coloured 20-point
// square in each corner of the crop box.
constexpr Corner kCorners[] = {{"top-left red", {50, 140}, 255, 0, 0},
                               {"top-right green", {230, 140}, 0, 255, 0},
                               {"bottom-left blue", {50, 40}, 0, 0, 255},
                               {"bottom-right black", {230, 40}, 0, 0, 0}};

// Colour components must be 0 or 255, since the integer division turns anything lower than 255
// into 0. The re operator takes the lower left corner, hence the 10 subtracted from each centre:
// the red square becomes "1 0 0 rg 40 130 20 20 re f".
Bytes cornerDocument(int pageRotation) {
  std::string content;
  for (const Corner& c : kCorners) {
    char square[128];
    std::snprintf(square, sizeof square, "%d %d %d rg %g %g 20 20 re f\n", c.red / 255, c.green / 255, c.blue / 255,
                  c.center.x - 10, c.center.y - 10);
    content += square;
  }
  testing::PageSpec page{300, 200, content, "/CropBox [40 30 240 150] /Rotate " + std::to_string(pageRotation), {}};
  return testing::simpleDocument({page});
}

/// The BGRA pixel of an image.
const std::uint8_t* pixel(const Image& image, int x, int y) {
  // Rows are packed without padding, 4 bytes a pixel. The bounds are not checked, and the pointer
  // is valid only as long as the image's pixels.
  return image.pixels.data() + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
}

bool near(int a, int b, int tolerance = 2) { return std::abs(a - b) <= tolerance; }

TEST(Render, CornersLandWherePageToDeviceSays) {
  for (int pageRotation : {0, 90}) {
    Bytes pdf = cornerDocument(pageRotation);
    Document document(pdf, "");
    testing::Raster poppler = testing::popplerRender(pdf, 0);
    for (int rotation = 0; rotation < 4; ++rotation) {
      Image image = document.render(0, 1.0, std::nullopt, rotation);
      // The page's own turns and the display turns add up, and an odd sum exchanges the sides of
      // the 200 × 120 crop box. With /Rotate 90, display rotation 3 gives 4 quarter turns and
      // keeps 200 × 120.
      bool quarter = (rotation + pageRotation / 90) % 2 == 1;
      EXPECT_EQ(image.width, quarter ? 120 : 200);
      EXPECT_EQ(image.height, quarter ? 200 : 120);
      for (const Corner& c : kCorners) {
        SCOPED_TRACE(std::string(c.name) + " at /Rotate " + std::to_string(pageRotation) + ", display rotation " +
                     std::to_string(rotation));
        Point device = document.pageToDevice(0, 1.0, c.center, rotation);
        // Without rotation the red centre (50, 140) lands at (10, 10), measured from the crop
        // box's top left. The square reaches 10 pixels each way, so a rounding error before the
        // floor cannot move the sample off it.
        int x = int(std::floor(device.x)), y = int(std::floor(device.y));
        // Must stop the test on failure, because pixel() would read outside the buffer.
        ASSERT_TRUE(x >= 0 && x < image.width && y >= 0 && y < image.height);
        const std::uint8_t* bgra = pixel(image, x, y);
        EXPECT_TRUE(near(bgra[2], c.red) && near(bgra[1], c.green) && near(bgra[0], c.blue));
        // Converts the unfloored device point; the floored one could be almost a whole pixel off
        // and miss the 1e-9 tolerance.
        Point back = document.deviceToPage(0, 1.0, device, rotation);
        EXPECT_NEAR(back.x, c.center.x, 1e-9);
        EXPECT_NEAR(back.y, c.center.y, 1e-9);
        // The Poppler raster includes /Rotate but no display rotation, so it is comparable only
        // here. Its samples are in RGB order, unlike the image's BGRA.
        if (rotation == 0) {
          // Poppler, rendering on its own, puts the corner at the same pixel.
          ASSERT_EQ(poppler.width, image.width);
          const std::uint8_t* rgb = poppler.at(x, y);
          EXPECT_TRUE(near(rgb[0], c.red) && near(rgb[1], c.green) && near(rgb[2], c.blue));
        }
      }
    }
  }
}

TEST(Render, TilesStitchIntoTheWholePage) {
  Bytes pdf = cornerDocument(90);
  Document document(pdf, "");
  for (int rotation = 0; rotation < 4; ++rotation) {
    Image whole = document.render(0, 1.5, std::nullopt, rotation);
    int halfWidth = whole.width / 2, halfHeight = whole.height / 2;
    // The right and bottom tiles take the remainder, so the four cover the page without gap or
    // overlap even when a side is odd.
    const Tile tiles[] = {{0, 0, halfWidth, halfHeight},
                          {halfWidth, 0, whole.width - halfWidth, halfHeight},
                          {0, halfHeight, halfWidth, whole.height - halfHeight},
                          {halfWidth, halfHeight, whole.width - halfWidth, whole.height - halfHeight}};
    // Collects the largest channel difference, so a mismatch is reported once per rotation instead
    // of once per byte.
    int worst = 0;
    for (const Tile& tile : tiles) {
      Image part = document.render(0, 1.5, tile, rotation);
      ASSERT_EQ(part.width, tile.width);
      ASSERT_EQ(part.pixels.size(), std::size_t(tile.width) * std::size_t(tile.height) * 4);
      for (int y = 0; y < tile.height; ++y)
        for (int x = 0; x < tile.width; ++x)
          for (int channel = 0; channel < 4; ++channel)
            worst =
                std::max(worst, std::abs(pixel(part, x, y)[channel] - pixel(whole, tile.x + x, tile.y + y)[channel]));
    }
    EXPECT_LE(worst, 2) << "rotation " << rotation;
  }
}

TEST(Render, FillsUnpaintedAreasWithOpaqueWhite) {
  Document document(testing::simpleDocument({{100, 50}}), "");
  Image image = document.render(0, 1, std::nullopt, 0);
  EXPECT_EQ(image.pixels, MappedBytes(100 * 50 * 4, 0xFF));
}

TEST(Render, ChecksItsArguments) {
  Document document(testing::simpleDocument({{612, 792}, {8192, 4097}, {0.2, 10}, {65537, 10}}), "");
  // 612 × 792 pixels at 4 bytes each.
  EXPECT_EQ(document.render(0, 1, std::nullopt, 0).pixels.size(), 1'938'816u);
  EXPECT_EQ(document.render(0, 1, std::nullopt, 1).width, 792);
  // A page 0.2 points wide still gets one pixel column.
  EXPECT_EQ(document.render(2, 1, std::nullopt, 0).width, 1);
  EXPECT_ERROR(document.render(3, 1, std::nullopt, 0), "Page raster dimensions exceed supported range (1..65536)");
  EXPECT_ERROR(document.render(4, 1, std::nullopt, 0), "Page index out of range");
  EXPECT_ERROR(document.render(-1, 1, std::nullopt, 0), "Page index out of range");
  EXPECT_ERROR(document.render(0, 1, std::nullopt, 4), "Invalid display rotation");
  EXPECT_ERROR(document.render(0, 1, std::nullopt, -1), "Invalid display rotation");
  for (double scale : {0.0, -1.0, double(NAN), double(INFINITY)})
    EXPECT_ERROR(document.render(0, scale, std::nullopt, 0), "Scale must be finite and positive");
  // A tile may touch the edge, as 600 + 12 = 612 does, but 601 + 12 is one column too many.
  EXPECT_EQ(document.render(0, 1, Tile{600, 0, 12, 1}, 0).width, 12);
  for (Tile tile : {Tile{601, 0, 12, 1}, Tile{0, 0, 0, 1}, Tile{-1, 0, 1, 1}, Tile{0, 792, 1, 1}})
    EXPECT_ERROR(document.render(0, 1, tile, 0), "Tile outside page raster");
  // 8192 × 4096 pixels is exactly 128 MiB; one row more fails unless asked for in tiles.
  EXPECT_EQ(document.render(1, 1, Tile{0, 0, 8192, 4096}, 0).pixels.size(), 128u << 20);
  EXPECT_ERROR(document.render(1, 1, std::nullopt, 0), "Raster exceeds 128 MiB limit; request a smaller tile");
  // Row 4096 is the last of 4097, so the page that is too large as a whole can be reached
  // completely through tiles.
  EXPECT_EQ(document.render(1, 1, Tile{0, 4096, 8192, 1}, 0).height, 1);
}

TEST(Render, RotatesPagesInTheOpenDocument) {
  Document document(testing::simpleDocument({{200, 100}}), "");
  document.rotatePage(0, 4);
  EXPECT_EQ(document.render(0, 1, std::nullopt, 0).width, 200);
  document.rotatePage(0, -1);
  EXPECT_EQ(document.render(0, 1, std::nullopt, 0).width, 100);
  // Turns add to the current rotation: after -1 this returns to the original 200-point width,
  // whereas setting an absolute quarter turn would leave 100.
  document.rotatePage(0, 1);
  EXPECT_EQ(document.render(0, 1, std::nullopt, 0).width, 200);
  EXPECT_ERROR(document.rotatePage(1, 1), "Page index out of range");
}

}  // namespace
}  // namespace tolvo_pdf
