/*
 * Checks pencil strokes written as PDF ink annotations, from the page as Poppler paints it down to
 * the objects and operators inside. Input comes from stroke(), while strokeForm() and tileForm()
 * walk from an annotation's appearance to the nested forms under test. Strokes go in through
 * Document::withPencilAnnotations, which shows the limits on style, position and batch size, or
 * through detail::pencilPDF with a page transform per stroke.
 */
#include "StructureFixtures.h"
#include "core/drawing/geometry/PencilTexture.h"
#include "core/pdf/Document.h"
#include "core/pdf/structure/Operations.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf {
namespace {

// The list must not be empty, because the texture frame is computed from its first point.
PencilAnnotation stroke(std::vector<Point> points, double softness = 0, std::uint32_t seed = 7) {
  PencilAnnotation a;
  a.points = std::move(points);
  a.style = StrokeStyle{0.1, 0.1, 0.1, 30, 1};
  a.smoothing = InkSmoothing{0};
  a.pencil.appearance = {{1, seed, 1, 0.25, 0.9}, softness};
  a.pencil.frame = pencilTextureFrame({200, 100}, a.points.front());
  return a;
}

std::string streamText(QPDFObjectHandle stream) {
  std::shared_ptr<Buffer> data = stream.getStreamData();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

QPDFObjectHandle strokeForm(QPDFObjectHandle annotation) {
  return annotation.getKey("/AP").getKey("/N").getDict().getKey("/Resources").getKey("/XObject").getKey("/Stroke");
}

QPDFObjectHandle tileForm(QPDFObjectHandle annotation) {
  QPDFObjectHandle pattern =
      strokeForm(annotation).getDict().getKey("/Resources").getKey("/Pattern").getKey("/Graphite");
  return pattern.getDict().getKey("/Resources").getKey("/XObject").getKey("/Tile");
}

TEST(PencilWriter, PopplerShowsTheGrain) {
  Document source(testing::simpleDocument({{200, 100}}), "");
  auto result = source.withPencilAnnotations({stroke({{0.1, 0.5}, {0.9, 0.5}})});
  EXPECT_EQ(result->annotationCount(0), 1);
  EXPECT_EQ(result->ownedSourceBytes(), nullptr);
  testing::ScratchDirectory scratch;
  result->exportCopy(scratch / "pencil.pdf");
  testing::Raster page = testing::popplerRender(testing::readFile(scratch / "pencil.pdf"), 0, 288);
  // Inside the stroke the grain makes light and dark pixels; outside the page stays white.
  int dark = 0, light = 0;
  // At 288 dpi a point is 4 pixels, so the stroke runs along row 200 from x = 80 to 720 and its
  // 30-point width covers rows 140 to 260. The 400 × 20 window stays clear of edges and ends.
  for (int y = 190; y < 210; ++y)
    for (int x = 200; x < 600; ++x) {
      int v = page.at(x, y)[0];
      dark += v < 90 ? 1 : 0;
      light += v > 150 ? 1 : 0;
    }
  // Each threshold is 5% of the 8000 samples, and a flat colour could meet at most one of them.
  EXPECT_GT(dark, 400);
  EXPECT_GT(light, 400);
  EXPECT_EQ(page.at(400, 20)[0], 255);
}

TEST(PencilWriter, LayersMaterialsAndDots) {
  // Maps page fractions counted from the top left to PDF points counted from the bottom left:
  // {0.1, 0.2} becomes (20, 80).
  pdfium::PageTransform transform{{0, 100}, {200, 0}, {0, -100}};
  std::vector<detail::PencilPDFInput> inputs{{stroke({{0.1, 0.5}, {0.9, 0.5}}, 0.8), transform, 0},
                                             {stroke({{0.2, 0.2}, {0.5, 0.3}}), transform, 0},
                                             {stroke({{0.3, 0.3}, {0.3, 0.3}}, 0, 8), transform, 0},
                                             {stroke({{0.6, 0.6}}), transform, 0}};
  testing::Loaded out = testing::load(detail::pencilPDF(testing::simpleDocument({{200, 100}}), inputs));
  std::vector<QPDFObjectHandle> annots = out.annots(0);
  ASSERT_EQ(annots.size(), 4u);
  std::string soft = streamText(strokeForm(annots[0]));
  // Six layers, widest first: widths 30 × (1, 0.84, 0.68, 0.52, 0.36, 0.2).
  std::vector<double> widths;
  // Parses the text between the preceding newline and each line-width operator, so "25.2 w" yields
  // 25.2. With no newline before it, npos + 1 wraps to 0 and reading starts at the beginning of
  // the stream.
  for (std::size_t at = 0; (at = soft.find(" w\n", at)) != std::string::npos; ++at)
    widths.push_back(std::stod(soft.substr(soft.rfind('\n', at) + 1, at - soft.rfind('\n', at) - 1)));
  ASSERT_EQ(widths.size(), 6u);
  const double factors[] = {1, 0.84, 0.68, 0.52, 0.36, 0.2};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(widths[i], 30 * factors[i], 1e-9);
  EXPECT_NE(soft.find("/Layer5 gs"), std::string::npos);
  QPDFObjectHandle layer0 = strokeForm(annots[0]).getDict().getKey("/Resources").getKey("/ExtGState").getKey("/Layer0");
  // Compares text, not value: this is 0.1 with 17 significant digits, enough to read back the same
  // double.
  EXPECT_EQ(layer0.getKey("/ca").unparse(), "0.10000000000000001");
  // These two strokes differ in softness and starting point but share seed 7, so neither
  // difference may split the tile.
  EXPECT_EQ(tileForm(annots[0]).getObjGen(), tileForm(annots[1]).getObjGen()) << "one material, one tile";
  EXPECT_NE(tileForm(annots[0]).getObjGen(), tileForm(annots[2]).getObjGen()) << "another seed";
  std::string dot = streamText(strokeForm(annots[2]));
  EXPECT_NE(dot.find("c h\nf\n"), std::string::npos) << "coinciding points are drawn as a filled circle";
  EXPECT_EQ(dot.find(" w\n"), std::string::npos);
  EXPECT_EQ(annots[3].getKey("/InkList").getArrayItem(0).getArrayNItems(), 4) << "one point, written twice";
  EXPECT_EQ(annots[0].getKey("/Subtype").getName(), "/Ink");
}

TEST(PencilWriter, ChecksItsEntries) {
  Document source(testing::simpleDocument({{200, 100}}), "");
  PencilAnnotation dashed = stroke({{0.1, 0.5}, {0.9, 0.5}});
  dashed.style.pattern = 1;
  EXPECT_ERROR(source.withPencilAnnotations({dashed}), "Invalid Pencil PDF style");
  PencilAnnotation wide = stroke({{0.1, 0.5}, {0.9, 0.5}});
  wide.style.width = 40.5;
  EXPECT_ERROR(source.withPencilAnnotations({wide}), "Invalid Pencil PDF style");
  wide.style.width = 40;
  EXPECT_EQ(source.withPencilAnnotations({wide})->annotationCount(0), 1);
  PencilAnnotation late = stroke({{0.1, 0.5}, {0.9, 0.5}});
  // The page starts without annotations, so index 1 is past the end.
  late.insertionIndex = 1;
  EXPECT_ERROR(source.withPencilAnnotations({late}), "Pencil insertion index out of range");
  std::vector<Point> many(262'144, Point{0.5, 0.5});
  PencilAnnotation first = stroke({{0.5, 0.5}});
  first.points = std::vector<Point>(many.begin(), many.begin() + 262'000);
  PencilAnnotation second = stroke({{0.5, 0.5}});
  // 262,000 + 145 is one more than 262,144, though each stroke alone stays below it, so samples
  // must be counted over the whole batch.
  second.points = std::vector<Point>(145, Point{0.5, 0.5});
  EXPECT_ERROR(source.withPencilAnnotations({first, second}), "Pencil batch sample budget exceeded");
}

}  // namespace
}  // namespace tolvo_pdf
