/*
 * Places images on a page as annotations and checks how they are drawn and how they are written.
 * The drawing test goes through Document::withImageAnnotations(), an export and poppler; the tests
 * of sharing, exact numbers and the asset limit call detail::imagePDF() and read its objects with
 * qpdf. Small generated images with known colours let single pixels tell crop, transparency and
 * blending apart.
 */
#include "StructureFixtures.h"
#include "core/pdf/Document.h"
#include "core/pdf/structure/Operations.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf {
namespace {

/// A 16 × 16 image of quadrants: red, green on top; blue, and white or transparent below.
std::shared_ptr<const ImageAsset> quadrants(ImageBlendMode mode = ImageBlendMode::normal, bool transparent = false) {
  Bytes rgba;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Numbers the quadrants row by row from the top left: x = 10, y = 3 gives 0 + 1 = 1, green.
      // Quadrant 3 stays white when transparent, with its alpha alone set to 0.
      int q = (y < 8 ? 0 : 2) + (x < 8 ? 0 : 1);
      const std::uint8_t colors[4][4] = {
          {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, std::uint8_t(transparent ? 0 : 255)}};
      rgba.insert(rgba.end(), colors[q], colors[q] + 4);
    }
  return ImageAsset::fromRGBA(16, 16, rgba, mode);
}

std::shared_ptr<const ImageAsset> solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, ImageBlendMode mode) {
  Bytes rgba;
  for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return ImageAsset::fromRGBA(2, 2, rgba, mode);
}

ImageAnnotation placed(std::shared_ptr<const ImageAsset> image, TextBox box, ImageCrop crop = {}) {
  ImageAnnotation a;
  a.image = std::move(image);
  // The corners run clockwise from the top left, in fractions of the page with y pointing down.
  a.corners = {Point{box.left, box.top}, Point{box.right, box.top}, Point{box.right, box.bottom},
               Point{box.left, box.bottom}};
  a.crop = crop;
  return a;
}

Bytes exported(const Document& document) {
  testing::ScratchDirectory scratch;
  document.exportCopy(scratch / "out.pdf");
  return testing::readFile(scratch / "out.pdf");
}

/// A 200 × 100 page with a black bar across its middle.
Bytes barPage() { return testing::simpleDocument({{200, 100, "0 g 0 45 200 10 re f"}}); }

TEST(ImageWriter, PopplerDrawsCropsMasksAndMultiply) {
  Document source(barPage(), "");
  // The boxes span the page's height and stand side by side, at x = 0 to 40, 50 to 90, 100 to 140
  // and 150 to 190 on a width of 200. The first crop keeps the right half and the top half of its
  // image. The last two hold the same red over the bar and differ in blend mode alone.
  auto result = source.withImageAnnotations({
      placed(quadrants(), {0.0, 0.0, 0.2, 1.0}, {0.5, 0, 1, 0.5}),  // the green quadrant only
      placed(quadrants(ImageBlendMode::normal, true), {0.25, 0.0, 0.45, 1.0}),
      placed(solid(255, 0, 0, ImageBlendMode::multiply), {0.5, 0.0, 0.7, 1.0}),
      placed(solid(255, 0, 0, ImageBlendMode::normal), {0.75, 0.0, 0.95, 1.0}),
  });
  EXPECT_EQ(result->annotationCount(0), 4);
  testing::Raster page = testing::popplerRender(exported(*result), 0);
  auto rgb = [&](int x, int y) {
    const std::uint8_t* p = page.at(x, y);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // Up to 40 of 255 per channel is allowed for interpolation, while the colours told apart here
  // differ by 255 in at least one channel.
  auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(a[i] - b[i]) > 40) return false;
    return true;
  };
  // Interpolated samples blur the crop's edge, so the probes keep away from it.
  EXPECT_TRUE(near(rgb(10, 10), {0, 255, 0}) && near(rgb(30, 60), {0, 255, 0})) << "crop keeps one quadrant";
  EXPECT_TRUE(near(rgb(80, 90), {255, 255, 255})) << "the transparent pixel shows the page";
  EXPECT_TRUE(near(rgb(60, 10), {255, 0, 0}));
  EXPECT_TRUE(near(rgb(120, 50), {0, 0, 0})) << "multiplied over the bar, black stays black";
  EXPECT_TRUE(near(rgb(120, 20), {255, 0, 0}));
  EXPECT_TRUE(near(rgb(170, 50), {255, 0, 0})) << "normal covers the bar";
}

TEST(ImageWriter, SharesAssetsAndWritesExactNumbers) {
  auto shared = quadrants();
  auto opaque = solid(10, 20, 30, ImageBlendMode::multiply);
  std::vector<detail::ImagePDFInput> inputs;
  // An origin and two axes: (x, y) in page fractions becomes (200x, 100 - 100y) in PDF units,
  // which turns the downward y into PDF's upward one.
  pdfium::PageTransform page{{0, 100}, {200, 0}, {0, -100}};
  for (auto asset : {shared, shared, quadrants(ImageBlendMode::normal, true), opaque})
    inputs.push_back({placed(asset, {0.1, 0.1, 0.6, 0.6}), page, 0});
  testing::Loaded out = testing::load(detail::imagePDF(barPage(), inputs));
  auto image = [&](int i) {
    return out.annots(0)[std::size_t(i)]
        .getKey("/AP")
        .getKey("/N")
        .getDict()
        .getKey("/Resources")
        .getKey("/XObject")
        .getKey("/Image");
  };
  // Compares object numbers: two placements of one asset must point to a single image object, so
  // its pixels are stored once.
  EXPECT_EQ(image(0).getObjGen(), image(1).getObjGen()) << "one image for one shared asset";
  EXPECT_NE(image(0).getObjGen(), image(2).getObjGen()) << "equal pixels, another asset";
  EXPECT_TRUE(image(0).getDict().getKey("/SMask").isNull());
  EXPECT_TRUE(image(2).getDict().getKey("/SMask").isStream());
  QPDFObjectHandle state = out.annots(0)[3]
                               .getKey("/AP")
                               .getKey("/N")
                               .getDict()
                               .getKey("/Resources")
                               .getKey("/ExtGState")
                               .getKey("/Opacity");
  EXPECT_EQ(state.getKey("/BM").getName(), "/Multiply");
  EXPECT_EQ(state.getKey("/ca").unparse(), "1.0000000000000000");
  std::shared_ptr<Buffer> data = out.annots(0)[0].getKey("/AP").getKey("/N").getStreamData();
  std::string content(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  // The box from 0.1 to 0.6 is 0.5 × 200 = 100 wide and 0.5 × 100 = 50 high, and its lower left
  // corner is at (20, 100 - 60 = 40). The clip to the unit square follows that matrix and comes
  // before the crop's own matrix, which for the full image scales by 1. Numbers have 17
  // significant digits, enough to restore a double exactly.
  EXPECT_EQ(content,
            "q /Opacity gs 100.00000000000000 0 0 50.000000000000000 20.000000000000000 "
            "40.000000000000000 cm 0 0 1 1 re W n 1.0000000000000000 0 0 1.0000000000000000 -0 -0 cm "
            "/Image Do Q\n");
}

TEST(ImageWriter, ChecksItsEntries) {
  Document source(barPage(), "");
  EXPECT_ERROR(source.withImageAnnotations({placed(nullptr, {0, 0, 1, 1})}), "Missing image asset");
  EXPECT_ERROR(source.withImageAnnotations({placed(quadrants(), {0, 0, 1, 1}, {0.5, 0, 0.5, 1})}),
               "Image crop is empty");
  ImageAnnotation late = placed(quadrants(), {0, 0, 1, 1});
  // The page has no annotations yet, so 0 is the one valid position.
  late.insertionIndex = 1;
  EXPECT_ERROR(source.withImageAnnotations({late}), "Image insertion index out of range");
  EXPECT_ERROR(source.withImageAnnotations(std::vector<ImageAnnotation>(10'001, placed(quadrants(), {0, 0, 1, 1}))),
               "Image annotation count exceeds 10000");
  EXPECT_EQ(source.withImageAnnotations({})->pageCount(), 1);
  std::vector<detail::ImagePDFInput> many;
  // Each call of quadrants() makes a new asset, and assets count by identity, not by pixels, so
  // 129 equal images exceed the limit. Dropping one leaves exactly 128, which must still pass.
  for (int i = 0; i < 129; ++i) many.push_back({placed(quadrants(), {0, 0, 1, 1}), {{0, 100}, {200, 0}, {0, -100}}, 0});
  EXPECT_ERROR(detail::imagePDF(barPage(), many), "Image PDF exceeds 128 unique assets");
  many.pop_back();
  EXPECT_EQ(testing::load(detail::imagePDF(barPage(), many)).annots(0).size(), 128u);
}

}  // namespace
}  // namespace tolvo_pdf
