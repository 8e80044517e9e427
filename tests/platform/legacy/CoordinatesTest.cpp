/*
 * Checks the mapping from PDF points to page units, in which x and y run from 0 to 1 from the top
 * left corner of the page as displayed. Hand-made boxes pin down the accepted sizes, the tolerance
 * at the edges and the four rotations. The last test reads its boxes from a built PDF and compares
 * each mapped point with the one an opened Document gives, so the arithmetic is also held against
 * PDFium.
 */
#include <cmath>

#include "GeometryFixtures.h"
#include "core/pdf/Document.h"
#include "platform/legacy/LegacyCoordinates.h"
#include "platform/legacy/TPPrepareLegacyInk.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::drawing {
namespace {

LegacyPageGeometry letter(std::int32_t rotation = 0) { return {0, 0, 612, 792, rotation}; }

TEST(LegacyCoordinates, GeometryIsCheckedAndItsRotationNormalised) {
  EXPECT_EQ(legacyRotation({0, 0, 1, 1, 0}), 0);
  // The box is given by its corners: 65541 - 5 makes a side of 65536, which is accepted, as is the
  // other side of 1.
  EXPECT_EQ(legacyRotation({5, 5, 65541, 6, 0}), 0);
  EXPECT_EQ(legacyRotation(letter(-90)), 270);
  EXPECT_EQ(legacyRotation(letter(450)), 90);
  EXPECT_EQ(legacyRotation(letter(720)), 0);
  // One added turn would leave -90; it takes two, -450 + 720 = 270.
  EXPECT_EQ(legacyRotation(letter(-450)), 270);
  for (LegacyPageGeometry bad : {LegacyPageGeometry{0, 0, 0.999, 10, 0}, LegacyPageGeometry{0, 0, 65536.5, 10, 0},
                                 LegacyPageGeometry{0, 0, NAN, 10, 0}, LegacyPageGeometry{0, 0, 10, INFINITY, 0},
                                 LegacyPageGeometry{10, 0, 0, 10, 0}, letter(45)}) {
    EXPECT_ERROR(legacyRotation(bad), "Unsupported legacy page geometry");
    // The mapping checks the geometry itself, so even a valid point is refused on a bad page.
    EXPECT_ERROR(legacyPDFPoint({1, 1}, bad), "Unsupported legacy page geometry");
  }
}

TEST(LegacyCoordinates, EdgesAcceptOneSinglePrecisionStepAndNoMore) {
  // Between 512 and 1024 floats lie 2^-14, about 0.000061, apart: an overshoot of 0.00005 is
  // accepted and pulled back to exactly 1, while 0.0001 is refused.
  Point right = legacyPDFPoint({612.00005, 0}, letter());
  EXPECT_EQ(right.x, 1);
  EXPECT_EQ(right.y, 1);
  EXPECT_ERROR(legacyPDFPoint({612.0001, 0}, letter()), "Legacy ink extends outside the visible page");
  EXPECT_ERROR(legacyPDFPoint({0, -0.0002}, letter()), "Legacy ink extends outside the visible page");
  Point topLeft = legacyPDFPoint({0, 792}, letter());
  EXPECT_EQ(topLeft.x, 0);
  EXPECT_EQ(topLeft.y, 0);
  // The cap of a thousandth of a point holds only for large boxes.
  LegacyPageGeometry wide{0, 0, 20000, 100, 0};
  // Floats near 20000 are about 0.00195 apart, so here the cap of 0.001 is the tighter limit.
  EXPECT_EQ(legacyPDFPoint({20000.0009, 50}, wide).x, 1);
  EXPECT_ERROR(legacyPDFPoint({20000.002, 50}, wide), "Legacy ink extends outside the visible page");
  LegacyPageGeometry unit{0, 0, 1, 1, 0};
  EXPECT_EQ(legacyPDFPoint({1 + 1e-7, 0}, unit).x, 1);
  EXPECT_ERROR(legacyPDFPoint({1 + 2e-7, 0}, unit), "Legacy ink extends outside the visible page");
  EXPECT_ERROR(legacyPDFPoint({NAN, 0}, letter()), "Invalid legacy ink coordinate");
  EXPECT_ERROR(legacyPDFPoint({0, -INFINITY}, letter()), "Invalid legacy ink coordinate");
}

TEST(LegacyCoordinates, RotationsTurnThePageClockwise) {
  struct Case {
    std::int32_t rotation;
    Point lowerLeft;
    Point upperLeft;
  };
  // At 90 the lower left corner is shown at the top left, (0, 0), and the upper left at the top
  // right, (1, 0). Two corners are compared because one alone could not tell a turn from a mirror
  // image.
  for (Case c :
       {Case{0, {0, 1}, {0, 0}}, Case{90, {0, 0}, {1, 0}}, Case{180, {1, 0}, {1, 1}}, Case{270, {1, 1}, {0, 1}}}) {
    Point centre = legacyPDFPoint({306, 396}, letter(c.rotation));
    EXPECT_EQ(centre.x, 0.5);
    EXPECT_EQ(centre.y, 0.5);
    Point ll = legacyPDFPoint({0, 0}, letter(c.rotation));
    Point ul = legacyPDFPoint({0, 792}, letter(c.rotation));
    EXPECT_EQ(ll.x, c.lowerLeft.x) << c.rotation;
    EXPECT_EQ(ll.y, c.lowerLeft.y) << c.rotation;
    EXPECT_EQ(ul.x, c.upperLeft.x) << c.rotation;
    EXPECT_EQ(ul.y, c.upperLeft.y) << c.rotation;
  }
}

// The geometry read from a PDF places points exactly where PDFium shows them, whatever the rotation and however
// the boxes are stated; and the sizes recorded are PDFium's own.
TEST(LegacyCoordinates, MappedPointsAgreeWithPdfium) {
  Bytes pdf = macos::testing::geometryDocument();
  macos::LegacySource source = macos::readLegacySource(pdf);
  Document document(pdf, "");
  ASSERT_EQ(source.geometries.size(), 6u);
  // The angles as the PDF states them, page 0 inheriting its 90; -90 and 450 are read
  // unnormalised.
  const std::int32_t stated[] = {90, 180, 270, 0, -90, 450};
  for (int page = 0; page < 6; ++page) {
    const LegacyPageGeometry& g = source.geometries[std::size_t(page)];
    EXPECT_EQ(g.rotation, stated[page]) << page;
    PageSize size = document.pageSize(page);
    EXPECT_EQ(float(source.pageSizes[std::size_t(page)].width), float(size.width));
    EXPECT_EQ(float(source.pageSizes[std::size_t(page)].height), float(size.height));
    PageSize shown = legacyDisplayedSize(g);
    EXPECT_EQ(float(shown.width), float(size.width)) << page;
    EXPECT_EQ(float(shown.height), float(size.height)) << page;

    // Page 3 is 20000 by 30000 points, so half scale keeps it to 10000 by 15000 pixels.
    double scale = page == 3 ? 0.5 : 1.5;
    // Page 0 is shown 760.25 points wide, 1140.375 pixels at 1.5, which rounds up to 1141; without
    // the rounding its far edge would miss by 0.625 pixels, well beyond the tolerance.
    double rasterWidth = std::ceil(scale * size.width), rasterHeight = std::ceil(scale * size.height);
    for (double fx : {0.0, 0.13, 0.5, 0.91, 1.0}) {
      for (double fy : {0.0, 0.37, 1.0}) {
        Point p{g.minX + fx * (g.maxX - g.minX), g.minY + fy * (g.maxY - g.minY)};
        Point ours = legacyPDFPoint(p, g);
        Point device = document.pageToDevice(page, scale, p, 0);
        double tolerance = 1e-5 * std::max(rasterWidth, rasterHeight) + 1e-3;
        EXPECT_NEAR(ours.x * rasterWidth, device.x, tolerance) << "page " << page << " at " << fx << ", " << fy;
        EXPECT_NEAR(ours.y * rasterHeight, device.y, tolerance) << "page " << page << " at " << fx << ", " << fy;
      }
    }
  }
  // The inherited crop box, and a crop box larger than its media box, are bounded as PDFium bounds them.
  EXPECT_EQ(source.geometries[0].minX, 10.5);
  EXPECT_EQ(source.geometries[0].maxY, 780.5);
  EXPECT_EQ(source.geometries[2].minX, 0);
  EXPECT_EQ(source.geometries[2].maxX, 300);
  // Boxes are read in single precision, so the bound is the float nearest -30.3, which differs
  // from the double.
  EXPECT_EQ(source.geometries[1].minX, double(-30.3f));
}

}  // namespace
}  // namespace tolvo_pdf::drawing
